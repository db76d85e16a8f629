// The update's seams on Windows: the user's temporary folder and its name generator, the program's own file
// version from its version resource.
#include <windows.h>

#include "VornAutoUpdate.h"
#include "VornFileVersionInformation.h"
#include "VornWindows.h"

namespace vorn::platform {

std::wstring UpdateTempFolder() { return GetTempDirectory(); }

std::wstring UpdateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension) {
    return GenerateTempFileName(APrefix, AExtension, L"");
}

std::wstring ProgramFileVersion() {
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return L"0.0.0.0";
    TVornFileVersionInformation information;
    information.SetFileName(path);
    return information.FileVersion();
}

}  // namespace vorn::platform
