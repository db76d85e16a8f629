// The update's seams on POSIX, where the framework's portable parts are built and tested: the temporary folder of
// TMPDIR (or /tmp), names made the way the Windows helper makes them, and no version resource.
#include <random>
#include <sys/stat.h>

#include "VornAutoUpdate.h"

namespace vorn::platform {

std::wstring UpdateTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::wstring folder = Utf8ToWide(dir && *dir ? dir : "/tmp");
    if (folder.back() != L'/') folder += L'/';
    return folder;
}

std::wstring UpdateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension) {
    static const wchar_t chars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    const std::wstring folder = UpdateTempFolder();
    for (;;) {
        std::wstring name = folder + APrefix.substr(0, 3);
        for (int i = 0; i < 5; ++i) name += chars[random() % 36];
        name += AExtension;
        struct stat st;
        if (::lstat(WideToUtf8(name).c_str(), &st) != 0) return name;
    }
}

std::wstring ProgramFileVersion() { return L"0.0.0.0"; }

}  // namespace vorn::platform
