// A read-only INI document (the format of Windows' profile files): "[section]" lines, "key=value" lines and ";"
// comments. Section and key names are matched without regard to ASCII letter case; values are trimmed, and a value
// wholly between double or single quotes loses them, as the profile reader does. Where a key appears twice in a
// section, the first one counts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(std::wstring_view AText);

    // Whether a section of that name holds at least one key (an empty section counts as absent).
    bool SectionExists(std::wstring_view ASection) const;
    std::wstring ReadString(std::wstring_view ASection, std::wstring_view AKey, const std::wstring& ADefault) const;

private:
    struct TSection {
        std::wstring Name;
        std::vector<std::pair<std::wstring, std::wstring>> Values;
    };
    std::vector<TSection> FSections;
};

}  // namespace vorn
