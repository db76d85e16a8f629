/*
 * Splits INI text once into sections of key and value pairs kept in file order, which the lookups
 * then scan from the front.
 */
#include "VornIniFiles.h"

#include "VornClasses.h"
#include "VornSysUtils.h"

namespace vorn {

TIniFile::TIniFile(std::wstring_view AText) {
    TSection* section = nullptr;
    std::size_t start = 0;
    while (start <= AText.size()) {
        std::size_t end = AText.find_first_of(L"\r\n", start);
        if (end == std::wstring_view::npos) end = AText.size();
        const std::wstring line = Trim(AText.substr(start, end - start));
        // After the last line this passes the text's size and ends the loop; CR LF yields an empty
        // line, skipped below.
        start = end + 1;
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            // Without a closing bracket, the rest of the line is the name.
            const std::size_t close = line.find(L']');
            FSections.push_back({Trim(std::wstring_view(line).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)), {}});
            // Taken again after each push_back, which may move the sections.
            section = &FSections.back();
            continue;
        }
        const std::size_t eq = line.find(L'=');
        // Keys ahead of the first section header are dropped.
        if (!section || eq == std::wstring::npos) continue;
        std::wstring value = Trim(std::wstring_view(line).substr(eq + 1));
        // Blanks inside the quotes survive, and a lone quote stays.
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        section->Values.emplace_back(Trim(std::wstring_view(line).substr(0, eq)), std::move(value));
    }
}

bool TIniFile::SectionExists(std::wstring_view ASection) const {
    for (const TSection& s : FSections)
        if (SameText(s.Name, ASection) && !s.Values.empty()) return true;
    return false;
}

std::wstring TIniFile::ReadString(std::wstring_view ASection, std::wstring_view AKey, const std::wstring& ADefault) const {
    // A key missing from one section is still found in a later one of the same name.
    for (const TSection& s : FSections) {
        if (!SameText(s.Name, ASection)) continue;
        for (const auto& [key, value] : s.Values)
            if (SameText(key, AKey)) return value;
    }
    return ADefault;
}

}  // namespace vorn
