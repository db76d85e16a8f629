// Helpers of the system tests: registry values that are put back as they were, a file read as text, waiting.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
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

}  // namespace vorn::test
