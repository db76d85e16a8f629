// libFuzzer target of the INI reader as the updater reads its manifest: any bytes are decoded as the manifest is
// (UTF-8 or the ANSI code page, byte-order marks), read as an INI document and asked for the updater's keys and for
// the sections and keys that the text's own lines name. Never a crash, a hang or a quadratic slowdown (libFuzzer's
// -timeout catches those), and a value never holds a line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VornClasses.h"
#include "VornIniFiles.h"
#include "VornTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const std::wstring text = vorn::DecodeTextBytes(std::string_view(reinterpret_cast<const char*>(AData), ASize), true);
    const vorn::TIniFile ini(text);

    // Section and key names as the lines give them (at most 16 of each, so that the lookups stay linear in the text).
    std::vector<std::wstring> sections{L"OrvelAssistance"}, keys{L"Version", L"URL", L"Params", L"SHA256", L"Size"};
    std::size_t start = 0;
    while (start <= text.size() && (sections.size() < 16 || keys.size() < 16)) {
        std::size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = vorn::Trim(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        if (line.size() > 1 && line[0] == L'[') {
            const std::size_t close = line.find(L']');
            if (sections.size() < 16) sections.push_back(vorn::Trim(std::wstring_view(line).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)));
        } else if (const std::size_t eq = line.find(L'='); eq != std::wstring::npos && line[0] != L';' && keys.size() < 16) {
            keys.push_back(vorn::Trim(std::wstring_view(line).substr(0, eq)));
        }
    }
    for (const std::wstring& section : sections) {
        (void)ini.SectionExists(section);
        for (const std::wstring& key : keys) {
            const std::wstring value = ini.ReadString(section, key, L"\x1F");
            if (value.find_first_of(L"\r\n") != std::wstring::npos) __builtin_trap();
        }
    }
    // The updater's reading of its keys.
    if (ini.SectionExists(L"OrvelAssistance")) {
        vorn::TApplicationVersionDetails offered;
        offered.SetVersion(ini.ReadString(L"OrvelAssistance", L"Version", L"0.0.0.0"));
        (void)offered.IsCurrent(L"1.0.0.0");
        long long size = 0;
        (void)vorn::TryStrToInt64(vorn::Trim(ini.ReadString(L"OrvelAssistance", L"Size", L"")), size);
    }
    return 0;
}
