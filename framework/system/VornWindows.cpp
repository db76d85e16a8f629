/*
 * Wraps shell, session, token, temporary-file, clipboard and registry calls of Windows behind
 * functions that take and return standard strings. The window stored by SetApplicationWindow is
 * shared state: the shell starts and the clipboard code read it at each call, so it takes effect
 * only for calls made after it is set. Elevation is decided from the process token first, and only
 * then from group membership and the UAC policy. Temporary names combine a folder, a prefix and
 * text from one locked random generator, and are checked against the disk and a short list of
 * names already handed out. Failures come back as empty text or False in the query functions,
 * while the folder, clipboard and registry-string functions raise.
 */
#include "VornWindows.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "VornCom.h"
#include "VornScopeExit.h"
#include "VornSystemHandles.h"

namespace vorn {

namespace {

// Atomic because the setter and the readers may run on different threads. The handle is only
// stored here, never destroyed.
std::atomic<HWND> GApplicationWindow{nullptr};

// Empty text becomes a lone backslash, which the folder functions below pass on when a folder is
// unknown.
std::wstring WithTrailingDelimiter(std::wstring S) {
    if (S.empty() || S.back() != L'\\') S += L'\\';
    return S;
}

// compare clips the range to the length of S, so a text shorter than the prefix is simply unequal.
// The test is case-sensitive.
bool StartsWith(const std::wstring& S, const wchar_t* APrefix) {
    return S.compare(0, wcslen(APrefix), APrefix) == 0;
}

}  // namespace

void SetApplicationWindow(HWND AWindow) { GApplicationWindow = AWindow; }
HWND ApplicationWindow() { return GApplicationWindow; }

std::wstring GetTempDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, buffer);
    return WithTrailingDelimiter(buffer);
}

std::wstring GetEnvironmentString(const std::wstring& AName) {
    // With no buffer the call returns the size including the closing null, or 0 when the variable
    // does not exist. A value of 9 characters gives 10 here, and the second call then returns 9.
    DWORD size = GetEnvironmentVariableW(AName.c_str(), nullptr, 0);
    if (size < 1) return {};
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(AName.c_str(), value.data(), size);
    // A result below size is the length without the null. Otherwise the variable grew between the
    // two calls, and the length is held within the buffer.
    value.resize(got < size ? got : size - 1);
    return value;
}

bool IsRemoteDesktopSession() {
    try {
        return GetSystemMetrics(SM_REMOTESESSION) != 0;
    } catch (...) {
        return false;
    }
}

bool IsCitrixSession() {
    try {
        std::wstring name = GetEnvironmentString(L"SESSIONNAME");
        return name.size() >= 4 && name.compare(0, 4, L"ICA-") == 0;
    } catch (...) {
        return false;
    }
}

// The policy lives in the system's native registry view; a 32-bit process reads that view too.
bool IsUACEnabled() {
    try {
        TUniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                          KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
            return false;
        DWORD type = 0, value = 0, size = sizeof(value);
        if (RegQueryValueExW(key.get(), L"EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            return false;
        // A value of another type or size counts as UAC being off, as does a missing one above.
        return type == REG_DWORD && size == sizeof(DWORD) && value == 1;
    } catch (...) {
        return false;
    }
}

std::vector<std::uint64_t> CurrentTokenInformation(TOKEN_INFORMATION_CLASS AClass) {
    TUniqueKernelHandle token;
    // TRUE makes the access check use the process's identity, since an impersonated user may lack
    // the right to open the token. Only ERROR_NO_TOKEN, meaning the thread impersonates nobody,
    // leads on to the process token; any other error gives an empty answer instead of one about
    // the wrong identity.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
        if (GetLastError() != ERROR_NO_TOKEN) return {};
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    }
    DWORD size = 0;
    // This call only asks for the size, so failing with ERROR_INSUFFICIENT_BUFFER is the expected
    // outcome.
    if (GetTokenInformation(token.get(), AClass, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    // Rounds up to whole 64-bit words: 44 bytes become (44 + 7) / 8 = 6 words, which is 48 bytes.
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!GetTokenInformation(token.get(), AClass, buffer.data(), size, &size)) return {};
    return buffer;
}

bool IsLocalAdministrator() {
    try {
        OSVERSIONINFOW version = {};
        version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExW(&version) && version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
#pragma GCC diagnostic pop
        const std::vector<std::uint64_t> buffer = CurrentTokenInformation(TokenGroups);
        if (buffer.empty()) return false;
        SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
        TUniqueSid admins;
        // The group is identified by its SID (S-1-5-32-544) because its display name differs
        // between Windows languages. The 2 says that only the first two sub-authorities count.
        if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                      0, 0, 0, admins.put()))
            return false;
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i)
            if (EqualSid(groups->Groups[i].Sid, admins.get())) return true;
        return false;
    } catch (...) {
        return false;
    }
}

// The order matters: an elevated token is reported first, then a limited one, which has a full
// counterpart to elevate to. Only a token that is neither reaches the administrator and UAC checks
// at the end.
TVornElevation ProcessElevation() {
    TUniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return TVornElevation::CannotElevate;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
        elevation.TokenIsElevated)
        return TVornElevation::Elevated;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    if (GetTokenInformation(token.get(), TokenElevationType, &type, sizeof(type), &size) &&
        type == TokenElevationTypeLimited)
        return TVornElevation::CanElevate;
    // Without UAC every token is a full one: an administrator's can install.
    return IsLocalAdministrator() && !IsUACEnabled() ? TVornElevation::Elevated : TVornElevation::CannotElevate;
}

// One generator for the process, seeded once from the system's entropy, the high-resolution clock and the process
// id. Seeding from the clock on every call would give two calls in the same clock tick the same sequence.
std::wstring RandomString(int ALength) {
    // 36 characters, matching the 0..35 range of the distribution below; change both together.
    static const wchar_t Chars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Guards the generator, whose state changes with each draw. Its one-time seeding needs no
    // lock, as the language makes the initialization of a local static thread-safe.
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        LARGE_INTEGER counter = {};
        QueryPerformanceCounter(&counter);
        std::random_device device;
        // seed_seq works with 32-bit values, so the 64-bit clock counter is given as two halves.
        std::seed_seq seed{static_cast<unsigned>(device()), static_cast<unsigned>(device()),
                           static_cast<unsigned>(counter.QuadPart), static_cast<unsigned>(counter.QuadPart >> 32),
                           static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(GetTickCount())};
        return std::mt19937_64(seed);
    }();
    std::uniform_int_distribution<int> pick(0, 35);
    std::wstring result;
    std::lock_guard<std::mutex> guard(lock);
    while (static_cast<int>(result.size()) < ALength) result += Chars[pick(generator)];
    return result;
}

std::wstring GenerateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension,
                                  const std::wstring& AFolder) {
    // Names handed out recently by this process: a caller may not have created its file yet.
    static std::mutex lock;
    static std::deque<std::wstring> recent;
    const std::wstring folder = WithTrailingDelimiter(IsBlank(AFolder) ? GetTempDirectory() : AFolder);
    const std::wstring prefix = APrefix.substr(0, 3);
    std::uint32_t attempts = 0;
    for (;;) {
        // For example, folder C:\Temp, prefix "report" and extension ".tmp" can give
        // C:\Temp\rep7KQ2M.tmp. The extension must bring its own dot.
        std::wstring candidate = folder + prefix + RandomString(5) + AExtension;
        ++attempts;
        // Anything under that name (a file, a folder, a link even when its target is missing) makes it taken.
        bool taken = GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!taken) {
            std::lock_guard<std::mutex> guard(lock);
            // Search and insertion happen under one lock, so two threads that drew the same name
            // cannot both receive it.
            if (std::find(recent.begin(), recent.end(), candidate) == recent.end()) {
                recent.push_back(candidate);
                // Bounds the memory used: after 256 newer names the oldest is forgotten, and from
                // then on only the disk check protects it.
                if (recent.size() > 256) recent.pop_front();
                return candidate;
            }
        }
        if (attempts == 0xFFFFFFFFu) throw Exception(L"Failed to generate temporary file.");
    }
}

std::wstring GetSpecialFolder(int ACSIDL) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, ACSIDL, nullptr, SHGFP_TYPE_CURRENT, buffer))) return buffer;
    return {};
}

std::wstring GetUserProfileFolder() { return WithTrailingDelimiter(GetSpecialFolder(CSIDL_PROFILE)); }

std::wstring GetApplicationFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut, so the buffer doubles (260,
        // 520, 1040 and so on) until the result is smaller.
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    return WithTrailingDelimiter(ExtractFilePath(path));
}

int ExecuteFile(const std::wstring& AOperation, const std::wstring& AFileName, const std::wstring& AParameters,
                int AShowCmd, const std::wstring& ADirectory) {
    HINSTANCE result = ShellExecuteW(ApplicationWindow(), AOperation.c_str(), AFileName.c_str(), AParameters.c_str(),
                                     ADirectory.c_str(), AShowCmd);
    // ShellExecuteW returns a number dressed as a handle; going through INT_PTR makes the
    // narrowing to int explicit on 64-bit builds.
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

bool ExecuteFileEx(const std::wstring& AFileName, const std::wstring& AParameters, const std::wstring& ADirectory,
                   int AShowCmd, DWORD& AProcessId, const std::wstring& AOperation, bool AWait, bool AErrorUI) {
    AProcessId = 0;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOCLOSEPROCESS asks the shell for the process handle, which the id and the wait
    // below depend on and which this function must then close.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | (AErrorUI ? 0 : SEE_MASK_FLAG_NO_UI);
    info.hwnd = ApplicationWindow();
    info.lpVerb = AOperation.c_str();
    info.lpFile = AFileName.c_str();
    info.lpParameters = AParameters.c_str();
    info.lpDirectory = ADirectory.c_str();
    info.nShow = AShowCmd;
    if (!ShellExecuteExW(&info)) return false;
    // Closes the handle on return. It can be null after a successful start, for instance when a
    // running program takes over the document; then there is no id and nothing to wait for.
    TUniqueKernelHandle process(info.hProcess);
    if (process) AProcessId = GetProcessId(process.get());
    if (AWait && process) {
        for (;;) {
            // Any result other than a timeout ends the wait, a failed wait included. Dispatching
            // messages keeps the thread's windows responsive, but their handlers can run, and call
            // back into the caller's code, before this function returns.
            DWORD wait = WaitForSingleObject(process.get(), 50);
            if (wait != WAIT_TIMEOUT) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    return true;
}

std::wstring ShellURLFor(const std::wstring& AURL) {
    if (Trim(AURL).empty()) return {};
    std::wstring url = AURL;
    // Leading blanks are skipped for the scheme test only; the address itself keeps them.
    const std::wstring start = TrimLeft(url);
    static const wchar_t* const Schemes[] = {L"http://", L"https://", L"mailto:", L"ftp://", L"ftps://"};
    bool isAddress = std::any_of(std::begin(Schemes), std::end(Schemes),
                                 [&](const wchar_t* s) { return StartsWith(start, s); });
    if (!isAddress) url = L"http://" + url;
    if (url.size() > 259) url.resize(259);
    return url;
}

void ShellOpenURL(const std::wstring& AURL) {
    std::wstring url = ShellURLFor(AURL);
    if (url.empty()) return;
    ExecuteFile(L"open", url, L"", SW_SHOWNORMAL, GetApplicationFolder());
}

void ShellOpenFolderAndSelect(const std::wstring& AFolder, const std::vector<std::wstring>& AFileNames) {
    // Declared first so that it is destroyed last, after the item lists and the shell call that
    // need COM.
    const TComInitialization com;
    if (!com.Usable()) RaiseLastOSError(static_cast<DWORD>(com.Result()));
    const TUniquePidl folder(::ILCreateFromPathW(AFolder.c_str()));
    if (!folder) RaiseLastOSError(ERROR_PATH_NOT_FOUND);
    // Owns the full item lists. The entries of children point into those lists, so items must live
    // until the shell call is done. Growing the vector moves only the owners, not the lists, and
    // the pointers stay valid.
    std::vector<TUniquePidl> items;
    std::vector<PCUITEMID_CHILD> children;
    const std::wstring base = WithTrailingDelimiter(AFolder);
    for (const std::wstring& name : AFileNames) {
        TUniquePidl item(::ILCreateFromPathW((base + name).c_str()));
        if (!item) RaiseLastOSError(ERROR_FILE_NOT_FOUND);
        children.push_back(::ILFindLastID(item.get()));
        items.push_back(std::move(item));
    }
    // With no names the shell opens the parent folder and selects AFolder itself.
    const HRESULT result = ::SHOpenFolderAndSelectItems(folder.get(), static_cast<UINT>(children.size()),
                                                        children.empty() ? nullptr : children.data(), 0);
    if (FAILED(result)) RaiseLastOSError(static_cast<DWORD>(result));
}

void SetClipboardText(const std::wstring& AText) {
    // Includes the closing null that CF_UNICODETEXT requires: "abc" takes 4 * 2 = 8 bytes.
    const std::size_t bytes = (AText.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory. It is filled before the clipboard is opened, so a
    // failed allocation leaves the old contents in place and other programs are locked out only
    // briefly.
    TUniqueHGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) RaiseLastOSError();
    {
        void* target = ::GlobalLock(memory.get());
        if (!target) RaiseLastOSError();
        std::memcpy(target, AText.c_str(), bytes);
        ::GlobalUnlock(memory.get());
    }
    // Another program may hold the clipboard open for a moment (a clipboard manager reading what changed).
    bool opened = false;
    // The attempt count is tested first, so there are at most ten tries, each failure followed by
    // a 50 ms pause.
    for (int attempt = 0; attempt < 10 && !(opened = ::OpenClipboard(ApplicationWindow())); ++attempt) ::Sleep(50);
    if (!opened) RaiseLastOSError();
    const auto close = ScopeExit([] { ::CloseClipboard(); });
    // Emptying also makes the window that opened the clipboard its owner, so it has to come before
    // the data is set.
    if (!::EmptyClipboard()) RaiseLastOSError();
    // On failure the memory still belongs to this function and is freed; ownership passes on only
    // after success.
    if (!::SetClipboardData(CF_UNICODETEXT, memory.get())) RaiseLastOSError();
    memory.release();  // the clipboard owns it now
}

std::wstring ReadRegistryString(HKEY AKey, const std::wstring& AName) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(AKey, AName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(Format(L"Invalid data type for '%s'", {AName}));
    // One character more than stored, because registry strings need not end in a null. A value of
    // 8 bytes gets 5 characters, and the last stays zero if the data brings no terminator.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LONG rc = RegQueryValueExW(AKey, AName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    if (rc != ERROR_SUCCESS) RaiseLastOSError(static_cast<std::uint32_t>(rc));
    // Cuts at the first null, dropping the stored terminator and the spare character.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

void SplitText(TStringList& AList, const std::wstring& AText, const std::wstring& ASeparator) {
    AList.Clear();
    if (ASeparator.empty()) {
        AList.Add(AText);
        return;
    }
    // The added separator closes the last part too: "a;b" is split as "a;b;" into "a" and "b". An
    // empty text gives one empty part, and "a;" gives "a" and an empty part.
    std::wstring work = AText + ASeparator;
    size_t start = 0;
    while (start < work.size()) {
        size_t p = work.find(ASeparator, start);
        AList.Add(work.substr(start, p - start));
        start = p + ASeparator.size();
    }
}

std::wstring FormatByteSize(std::int64_t ABytes, wchar_t ADecimalSeparator) {
    const double n = static_cast<double>(ABytes);
    // The comparisons are strict, so a size exactly at a limit keeps the smaller unit: 1048576 is
    // shown as 1024 KB, while 1572864 is 1.5 MB. Negative sizes fall through to bytes.
    if (ABytes > 1073741824LL) return FormatFloat(L"#.##", n / 1073741824.0, ADecimalSeparator) + L" GB";
    if (ABytes > 1048576LL) return FormatFloat(L"#.##", n / 1048576.0, ADecimalSeparator) + L" MB";
    if (ABytes > 1024LL) return FormatFloat(L"#.##", n / 1024.0, ADecimalSeparator) + L" KB";
    return FormatFloat(L"#.##", n, ADecimalSeparator) + L" bytes";
}

std::wstring FormatByteSize(std::int64_t ABytes) { return FormatByteSize(ABytes, FormatSettings().DecimalSeparator); }

}  // namespace vorn
