// The package tests' hands and eyes inside the Wine prefix (package_test.py drives it). One command per run:
//
//   PackageProbe state <ProductCode>      what an installation left behind, one "name<TAB>value" line each
//   PackageProbe watch <exe> [args...]    starts the program, prints "started <pid>", then "window" once its
//                                         window exists, and "exited <code>" when it ends; runs until it ends
//   PackageProbe stop <pid>               asks that program to end (WM_USER 3 to its window) and waits for it;
//                                         a program that does not end in time is terminated, by its process id
//   PackageProbe count <image name>       how many processes of that image name run
//
// It runs at the bitness of its build, so it reads the registry view and the Program Files folder that the
// package of the same build writes to.
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "SystemTestSupport.h"
#include "VornFileVersionInformation.h"

namespace {

const wchar_t InstallFolder[] = L"Orvel Assistance";
const wchar_t ProgramName[] = L"OrvelAssistance.exe";
const wchar_t ShortcutName[] = L"Orvel Assistance.lnk";
const wchar_t RunValue[] = L"Orvel Assistance";
const wchar_t WindowClass[] = L"TfrmAssistance";

void Print(const wchar_t* AName, const std::wstring& AValue) {
    std::wprintf(L"%ls\t%ls\n", AName, AValue.c_str());
    std::fflush(stdout);
}

std::wstring Folder(int ACsidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, ACsidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

bool FileExists(const std::wstring& APath) {
    const DWORD attributes = ::GetFileAttributesW(APath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& APath) {
    const DWORD attributes = ::GetFileAttributesW(APath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A string value of HKLM in this program's registry view; false when the key or the value is absent.
bool ReadMachineString(const std::wstring& AKey, const wchar_t* AName, std::wstring& AValue) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, AKey.c_str(), AName, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, data, &size) != ERROR_SUCCESS)
        return false;
    AValue = data;
    return true;
}

// The target of a shell link, or empty text.
std::wstring ShortcutTarget(const std::wstring& ALink) {
    std::wstring target;
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(ALink.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        file->Release();
    }
    link->Release();
    return target;
}

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

int State(const std::wstring& AProductCode) {
    const std::wstring folder = Folder(CSIDL_PROGRAM_FILES) + L"\\" + InstallFolder;
    const std::wstring program = folder + L"\\" + ProgramName;
    Print(L"folder_exists", FolderExists(folder) ? L"1" : L"0");
    Print(L"program", program);
    if (FileExists(program)) {
        vorn::TVornFileVersionInformation version;
        version.SetFileName(program);
        Print(L"program_version", version.FileVersion());
    }

    // A per-machine package's Start-menu shortcut goes to the common Programs folder; Wine's installer puts it
    // into the user's own (it resolves ProgramMenuFolder to the user's folder whatever ALLUSERS says).
    const std::wstring shortcut = Folder(UnderWine() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS) + L"\\" + ShortcutName;
    Print(L"shortcut", shortcut);
    if (FileExists(shortcut)) Print(L"shortcut_target", ShortcutTarget(shortcut));

    std::wstring value;
    if (ReadMachineString(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", RunValue, value)) Print(L"run", value);
    const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + AProductCode;
    for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"Publisher", L"UninstallString"})
        if (ReadMachineString(uninstall, name, value)) Print((std::wstring(L"uninstall_") + name).c_str(), value);

    // The installer's record of the product, and the icon it keeps for the uninstall entry.
    Print(L"product_state", std::to_wstring(static_cast<int>(::MsiQueryProductStateW(AProductCode.c_str()))));
    wchar_t icon[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (::MsiGetProductInfoW(AProductCode.c_str(), INSTALLPROPERTY_PRODUCTICON, icon, &length) == ERROR_SUCCESS) {
        Print(L"product_icon", icon);
        Print(L"product_icon_exists", FileExists(icon) ? L"1" : L"0");
    }
    return 0;
}

HWND ProgramWindow(DWORD APid) { return vorn::test::FindProcessWindow(WindowClass, APid); }

int Watch(int AArgc, wchar_t** AArgv) {
    std::wstring commandLine = L"\"" + std::wstring(AArgv[2]) + L"\"";
    for (int i = 3; i < AArgc; ++i) commandLine += L" " + std::wstring(AArgv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        Print(L"failed", std::to_wstring(::GetLastError()));
        return 1;
    }
    ::CloseHandle(process.hThread);
    Print(L"started", std::to_wstring(process.dwProcessId));
    // The window appears within a minute or never; the program's end is waited for as long as it runs.
    bool windowSeen = false;
    for (int waited = 0; waited < 60000; waited += 50) {
        if (ProgramWindow(process.dwProcessId)) {
            windowSeen = true;
            Print(L"window", L"");
            break;
        }
        if (::WaitForSingleObject(process.hProcess, 50) != WAIT_TIMEOUT) break;
    }
    if (!windowSeen && ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) Print(L"no_window", L"");
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    Print(L"exited", std::to_wstring(code));
    return 0;
}

int Stop(DWORD APid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, APid);
    if (!process) {
        Print(L"gone", L"");
        return 0;
    }
    if (HWND window = ProgramWindow(APid)) ::PostMessageW(window, WM_USER, 3, 0);
    int result = 0;
    if (::WaitForSingleObject(process, 30000) == WAIT_TIMEOUT) {
        ::TerminateProcess(process, 99);
        ::WaitForSingleObject(process, 10000);
        Print(L"terminated", L"");
        result = 1;
    } else {
        Print(L"ended", L"");
    }
    ::CloseHandle(process);
    return result;
}

// How many processes run the program AImage (a file name), their ids and their programs' full paths (each list
// separated by "|").
int Count(const std::wstring& AImage) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    std::wstring pids, paths;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, AImage.c_str()) != 0) continue;
        ++count;
        wchar_t path[MAX_PATH * 2] = {};
        DWORD length = MAX_PATH * 2;
        if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            if (!::QueryFullProcessImageNameW(process, 0, path, &length)) path[0] = L'\0';
            ::CloseHandle(process);
        }
        pids += (pids.empty() ? L"" : L"|") + std::to_wstring(entry.th32ProcessID);
        paths += (paths.empty() ? L"" : L"|") + std::wstring(path);
    }
    ::CloseHandle(snapshot);
    Print(L"count", std::to_wstring(count));
    Print(L"pids", pids);
    Print(L"paths", paths);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"state" && argc == 3) {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const int result = State(argv[2]);
        ::CoUninitialize();
        return result;
    }
    if (command == L"watch" && argc >= 3) return Watch(argc, argv);
    if (command == L"stop" && argc == 3) return Stop(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (command == L"count" && argc == 3) return Count(argv[2]);
    std::fwprintf(stderr, L"usage: PackageProbe state <ProductCode> | watch <exe> [args] | stop <pid> | count <image>\n");
    return 2;
}
