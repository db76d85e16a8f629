// Helpers of the system tests (and of the program's tests under Wine): registry values that are put back as they
// were, a file read as text, waiting, host paths, the recorder program's log and a test service.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "VornSysUtils.h"

namespace vorn::test {

// Sets a registry value for the life of the object and then restores what was there (the old value, or no value).
class TScopedRegistryValue {
public:
    TScopedRegistryValue(HKEY ARoot, std::wstring AKey, std::wstring AName, REGSAM AView = KEY_WOW64_64KEY)
        : FRoot(ARoot), FKey(std::move(AKey)), FName(std::move(AName)), FView(AView) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(FRoot, FKey.c_str(), 0, KEY_READ | FView, &key) == ERROR_SUCCESS) {
            DWORD type = 0, size = 0;
            if (RegQueryValueExW(key, FName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
                std::vector<BYTE> data(size);
                if (RegQueryValueExW(key, FName.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
                    FOldType = type;
                    FOldData = std::move(data);
                }
            }
            RegCloseKey(key);
        }
    }
    ~TScopedRegistryValue() {
        if (FOldType)
            Write(*FOldType, FOldData.data(), static_cast<DWORD>(FOldData.size()));
        else
            Delete();
    }
    TScopedRegistryValue(const TScopedRegistryValue&) = delete;
    TScopedRegistryValue& operator=(const TScopedRegistryValue&) = delete;

    void SetString(const std::wstring& AValue, DWORD AType = REG_SZ) {
        Write(AType, reinterpret_cast<const BYTE*>(AValue.c_str()),
              static_cast<DWORD>((AValue.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(DWORD AValue) { Write(REG_DWORD, reinterpret_cast<const BYTE*>(&AValue), sizeof(AValue)); }
    void SetBinary(const std::vector<BYTE>& AValue) {
        Write(REG_BINARY, AValue.data(), static_cast<DWORD>(AValue.size()));
    }
    void Delete() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(FRoot, FKey.c_str(), 0, KEY_SET_VALUE | FView, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, FName.c_str());
            RegCloseKey(key);
        }
    }

private:
    void Write(DWORD AType, const BYTE* AData, DWORD ASize) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(FRoot, FKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | FView, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            throw Exception(L"cannot create test key " + FKey);
        LONG rc = RegSetValueExW(key, FName.c_str(), 0, AType, AData, ASize);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) throw Exception(L"cannot write test value " + FName);
    }

    HKEY FRoot;
    std::wstring FKey, FName;
    REGSAM FView;
    std::optional<DWORD> FOldType;
    std::vector<BYTE> FOldData;
};

// A registry key that only the test uses: created empty, deleted with its subkeys at the end.
class TScratchKey {
public:
    TScratchKey(HKEY ARoot, std::wstring AKey, REGSAM AView = KEY_WOW64_64KEY)
        : FRoot(ARoot), FKey(std::move(AKey)), FView(AView) {
        Remove();
        HKEY key = nullptr;
        if (RegCreateKeyExW(FRoot, FKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | FView, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            throw Exception(L"cannot create test key " + FKey);
        RegCloseKey(key);
    }
    ~TScratchKey() { Remove(); }
    TScratchKey(const TScratchKey&) = delete;
    TScratchKey& operator=(const TScratchKey&) = delete;
    const std::wstring& Path() const { return FKey; }
    void SetString(const std::wstring& AName, const std::wstring& AValue) {
        WriteValue(FRoot, FKey, FView, AName, REG_SZ, reinterpret_cast<const BYTE*>(AValue.c_str()),
                     static_cast<DWORD>((AValue.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(const std::wstring& AName, DWORD AValue) {
        WriteValue(FRoot, FKey, FView, AName, REG_DWORD, reinterpret_cast<const BYTE*>(&AValue), sizeof(AValue));
    }

private:
    static void WriteValue(HKEY ARoot, const std::wstring& AKey, REGSAM AView, const std::wstring& AName,
                             DWORD AType, const BYTE* AData, DWORD ASize) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(ARoot, AKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | AView, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            throw Exception(L"cannot open test key " + AKey);
        RegSetValueExW(key, AName.c_str(), 0, AType, AData, ASize);
        RegCloseKey(key);
    }
    void Remove() { RegDeleteTreeW(FRoot, FKey.c_str()); }

    HKEY FRoot;
    std::wstring FKey;
    REGSAM FView;
};

inline std::wstring ReadTextFile(const std::wstring& APath) {
    std::ifstream in(std::filesystem::path(APath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return Utf8ToWide(bytes);
}

// Polls until APredicate holds or ATimeoutMs pass; the predicate's last answer.
inline bool WaitUntil(const std::function<bool()>& APredicate, int ATimeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (APredicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return APredicate();
}

// The top-level window of class AClass that belongs to process APid, or nullptr.
inline HWND FindProcessWindow(const wchar_t* AClass, DWORD APid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, AClass, nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == APid) return window;
    }
    return nullptr;
}

// A path of the build machine as the programs under Wine see it (the host's / is drive Z:).
inline std::wstring HostPath(std::string_view APath) {
    std::wstring path = L"Z:";
    for (char c : APath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

// A fresh log for the recorder program (tests/framework/system/TestRecorder.cpp), which appends its arguments and
// working folder to the file that VORN_RECORDER_LOG names; this process's children inherit the variable.
class TRecorderLog {
public:
    TRecorderLog() {
        wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"rec", 0, name);
        FPath = name;
        DeleteFileW(FPath.c_str());
        SetEnvironmentVariableW(L"VORN_RECORDER_LOG", FPath.c_str());
    }
    ~TRecorderLog() {
        SetEnvironmentVariableW(L"VORN_RECORDER_LOG", nullptr);
        DeleteFileW(FPath.c_str());
    }
    TRecorderLog(const TRecorderLog&) = delete;
    TRecorderLog& operator=(const TRecorderLog&) = delete;

    std::wstring Text() const { return ReadTextFile(FPath); }
    // The recorded text once ACount lines are there (bounded wait).
    std::wstring WaitForLines(size_t ACount) const {
        std::wstring text;
        WaitUntil([&] {
            text = Text();
            return static_cast<size_t>(std::count(text.begin(), text.end(), L'\n')) >= ACount;
        });
        return text;
    }

private:
    std::wstring FPath;
};

// Installs the test service program AProgram (tests/framework/system/TestService.cpp) under AName on construction,
// through the raw API so that dependencies can be given; at the end stops its process if it still runs and deletes
// it. A service of that name left by an interrupted run is removed first.
class TTestService {
public:
    TTestService(std::wstring AName, const std::wstring& AProgram, const std::wstring& AArguments = L"",
                 const std::wstring& ADependsOn = L"")
        : FName(std::move(AName)) {
        Remove(FName);
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        std::wstring dependencies = ADependsOn;
        dependencies.push_back(L'\0');
        std::wstring command = L"\"" + AProgram + L"\"" + (AArguments.empty() ? L"" : L" " + AArguments);
        SC_HANDLE service = CreateServiceW(manager, FName.c_str(), (L"Display " + FName).c_str(), SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           command.c_str(), nullptr, nullptr,
                                           ADependsOn.empty() ? nullptr : dependencies.c_str(), nullptr, nullptr);
        if (!service) throw Exception(L"cannot install test service " + FName);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    ~TTestService() { Remove(FName); }
    TTestService(const TTestService&) = delete;
    TTestService& operator=(const TTestService&) = delete;
    const std::wstring& Name() const { return FName; }

    // Ends the service's process by its id (it was started by this test) and deletes the service.
    static void Remove(const std::wstring& AName) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceW(manager, AName.c_str(), SERVICE_ALL_ACCESS);
        if (service) {
            SERVICE_STATUS_PROCESS status = {};
            DWORD needed = 0;
            if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                     sizeof(status), &needed) &&
                status.dwCurrentState != SERVICE_STOPPED) {
                SERVICE_STATUS ignored;
                if (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_PAUSED)
                    ControlService(service, SERVICE_CONTROL_STOP, &ignored);
                if (status.dwProcessId != 0) {
                    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                                 FALSE, status.dwProcessId);
                    // The id may already belong to another process when the service's own has ended: only a
                    // process that runs the service's program is ended.
                    if (process && !RunsProgramOf(service, process)) {
                        CloseHandle(process);
                        process = nullptr;
                    }
                    if (process && WaitForSingleObject(process, 3000) == WAIT_TIMEOUT) {
                        TerminateProcess(process, 1);
                        WaitForSingleObject(process, 3000);
                    }
                    if (process) CloseHandle(process);
                }
            }
            DeleteService(service);
            CloseServiceHandle(service);
        }
        if (manager) CloseServiceHandle(manager);
    }

private:
    // True when AProcess runs the program that the service's command line names.
    static bool RunsProgramOf(SC_HANDLE AService, HANDLE AProcess) {
        DWORD needed = 0;
        QueryServiceConfigW(AService, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (needed == 0 || !QueryServiceConfigW(AService, config, needed, &needed) || !config->lpBinaryPathName)
            return false;
        std::wstring command = config->lpBinaryPathName;
        std::wstring program = command.rfind(L'"', 0) == 0 ? command.substr(1, command.find(L'"', 1) - 1)
                                                            : command.substr(0, command.find(L' '));
        wchar_t image[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (!QueryFullProcessImageNameW(AProcess, 0, image, &size)) return false;
        auto name = [](const std::wstring& APath) { return APath.substr(APath.find_last_of(L"\\/") + 1); };
        return _wcsicmp(name(image).c_str(), name(program).c_str()) == 0;
    }

    std::wstring FName;
};

}  // namespace vorn::test
