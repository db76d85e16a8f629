// Helpers of the support e-mail's tests under Wine: the test mail provider registered as the default mail program,
// its record of each message, a watcher that reads and closes the message boxes the program shows, and the
// dimensions of a JPEG file.
#pragma once

#include <windows.h>
#include <objidl.h>  // before GDI+, which needs it and the lean Windows headers leave it out
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SystemTestSupport.h"
#include "VornSysUtils.h"

namespace orvel::test {

// One MAPISendMail call as the provider recorded it: texts as the exact bytes it received.
struct TMapiCall {
    unsigned long Flags = 0;
    bool Parent = false;
    int ProgressShown = -1;       // 1 when a framework progress window was on screen at the call
    unsigned long long Time = 0;  // FILETIME of the call
    std::string Subject, Body;
    struct TRecipient {
        unsigned long Class;
        std::string Name, Address;
    };
    std::vector<TRecipient> Recipients;
    struct TFile {
        std::string Path, Name;
    };
    std::vector<TFile> Files;
    unsigned long Answer = 0;
};

inline std::string FromHex(const std::string& AHex) {
    if (AHex == "-") return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < AHex.size(); i += 2) out += static_cast<char>(std::stoi(AHex.substr(i, 2), nullptr, 16));
    return out;
}

// The test provider (a DLL of the tests) registered as the process's default mail program, in the registry view
// of this process's bitness (the one its mapi32 reads), with a fresh log; both put back at the end. Wine's mapi32
// loads the provider when it is itself loaded, so this must exist before the first message of the process.
class TTestMailProvider {
public:
    explicit TTestMailProvider(const std::wstring& ADllPath)
        : FDefault(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail", L"", 0),
          FDllPath(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail\\VornTestMail", L"DLLPath", 0) {
        FDllPath.SetString(ADllPath);
        FDefault.SetString(L"VornTestMail");
        wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        ::GetTempFileNameW(folder, L"mapi", 0, name);
        FLog = name;
        ::DeleteFileW(FLog.c_str());
        ::SetEnvironmentVariableW(L"VORN_TEST_MAPI_LOG", FLog.c_str());
        Answer("success");
    }
    ~TTestMailProvider() {
        ::SetEnvironmentVariableW(L"VORN_TEST_MAPI_LOG", nullptr);
        ::SetEnvironmentVariableW(L"VORN_TEST_MAPI_ANSWER", nullptr);
        ::DeleteFileW(FLog.c_str());
    }
    TTestMailProvider(const TTestMailProvider&) = delete;
    TTestMailProvider& operator=(const TTestMailProvider&) = delete;

    // "success", "cancel", "failure" or "attachment".
    void Answer(const char* AAnswer) { ::SetEnvironmentVariableA("VORN_TEST_MAPI_ANSWER", AAnswer); }
    // No default mail program while the object lives.
    void Unregister() { FDefault.Delete(); }
    void Register() { FDefault.SetString(L"VornTestMail"); }
    const std::wstring& LogPath() const { return FLog; }

    std::vector<TMapiCall> Calls() const {
        std::vector<TMapiCall> calls;
        std::ifstream in(std::filesystem::path(FLog), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            if (line.rfind("call ", 0) == 0) {
                TMapiCall c;
                std::string word;
                while (words >> word) {
                    const std::size_t eq = word.find('=');
                    if (eq == std::string::npos) continue;
                    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
                    if (key == "flags") c.Flags = std::stoul(value);
                    if (key == "parent") c.Parent = value == "1";
                    if (key == "progress") c.ProgressShown = std::stoi(value);
                    if (key == "time") c.Time = std::stoull(value);
                }
                calls.push_back(c);
                continue;
            }
            if (calls.empty()) continue;
            TMapiCall& c = calls.back();
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            std::vector<std::string> parts;
            std::stringstream split(value);
            for (std::string part; std::getline(split, part, ',');) parts.push_back(part);
            if (key == "subject") c.Subject = FromHex(value);
            if (key == "body") c.Body = FromHex(value);
            if (key == "recipient" && parts.size() == 3)
                c.Recipients.push_back({std::stoul(parts[0]), FromHex(parts[1]), FromHex(parts[2])});
            if (key == "file" && parts.size() == 2) c.Files.push_back({FromHex(parts[0]), FromHex(parts[1])});
            if (key == "answer") c.Answer = std::stoul(value);
        }
        return calls;
    }

private:
    vorn::test::TScopedRegistryValue FDefault;
    vorn::test::TScopedRegistryValue FDllPath;
    std::wstring FLog;
};

// Reads the text of every message box and exception dialog this process shows and answers it, from a thread of
// its own, while the main thread sits in the dialog's modal loop: a message box with AButton (OK unless given),
// the exception dialog with Esc (its Close when there is no error report). Texts are "title|text" for a message
// box and "Exception|" and the dialog's boxes for the exception dialog.
class TMessageBoxWatcher {
public:
    explicit TMessageBoxWatcher(int AButton = IDOK, bool AAnswerExceptionDialogs = true)
        : FButton(AButton), FExceptionDialogs(AAnswerExceptionDialogs), FThread([this]() noexcept { Run(); }) {}
    ~TMessageBoxWatcher() {
        FStop = true;
        FThread.join();
    }
    TMessageBoxWatcher(const TMessageBoxWatcher&) = delete;
    TMessageBoxWatcher& operator=(const TMessageBoxWatcher&) = delete;

    std::vector<std::wstring> Texts() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FTexts;
    }

private:
    // Callbacks of EnumChildWindows and EnumWindows: nothing leaves them (an allocation that fails ends the
    // enumeration, and the texts come back short).
    static BOOL CALLBACK AddEditText(HWND AChild, LPARAM AParam) noexcept {
        wchar_t cls[16] = {};
        ::GetClassNameW(AChild, cls, 16);
        if (::lstrcmpiW(cls, L"Edit") != 0) return TRUE;
        try {
            std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(AChild)) + 1, L'\0');
            text.resize(static_cast<std::size_t>(::GetWindowTextW(AChild, text.data(), static_cast<int>(text.size()))));
            *reinterpret_cast<std::wstring*>(AParam) += text + L"|";
        } catch (...) {
            return FALSE;
        }
        return TRUE;
    }
    static std::wstring EditTexts(HWND ADialog) {
        std::wstring texts;
        ::EnumChildWindows(ADialog, AddEditText, reinterpret_cast<LPARAM>(&texts));
        return texts;
    }
    static BOOL CALLBACK Found(HWND AWnd, LPARAM AParam) noexcept {
        try {
            return Answer(AWnd, reinterpret_cast<TMessageBoxWatcher*>(AParam));
        } catch (...) {
            return FALSE;
        }
    }
    static BOOL Answer(HWND AWnd, TMessageBoxWatcher* self) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(AWnd, &pid);
        wchar_t cls[64] = {};
        ::GetClassNameW(AWnd, cls, 64);
        if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(AWnd) || !::IsWindowEnabled(AWnd)) return TRUE;
        // Each window is answered once, however long it takes to go.
        if (std::find(self->FAnswered.begin(), self->FAnswered.end(), AWnd) != self->FAnswered.end()) return TRUE;
        std::wstring record;
        if (std::wstring(cls) == L"#32770") {
            wchar_t text[1024] = {}, title[256] = {};
            // The message box's text: one still being made (or already ending) has none yet and waits a round.
            if (::GetDlgItemTextW(AWnd, 0xFFFF, text, 1024) == 0) return TRUE;
            ::GetWindowTextW(AWnd, title, 256);
            record = std::wstring(title) + L"|" + text;
            ::PostMessageW(AWnd, WM_COMMAND, static_cast<WPARAM>(self->FButton), 0);
        } else if (std::wstring(cls) == L"TVornExceptionDialog" && self->FExceptionDialogs) {
            record = L"Exception|" + EditTexts(AWnd);
            ::PostMessageW(AWnd, WM_COMMAND, IDCANCEL, 0);
        } else {
            return TRUE;
        }
        self->FAnswered.push_back(AWnd);
        std::lock_guard<std::mutex> lock(self->FLock);
        self->FTexts.push_back(record);
        return TRUE;
    }
    void Run() {
        while (!FStop) {
            ::EnumWindows(Found, reinterpret_cast<LPARAM>(this));
            ::Sleep(100);
        }
    }

    int FButton;
    bool FExceptionDialogs;
    std::vector<HWND> FAnswered;  // the watcher's thread only
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::wstring> FTexts;
    std::thread FThread;
};

// Width and height of a JPEG file from its frame header; zero when the file is not a JPEG.
struct TJpegSize {
    int Width = 0, Height = 0;
};
inline TJpegSize JpegSize(const std::wstring& AFile) {
    std::ifstream in(std::filesystem::path(AFile), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return {};
    std::size_t i = 2;
    while (i + 9 < bytes.size()) {
        if (at(i) != 0xFF) return {};
        const unsigned char marker = at(i + 1);
        const std::size_t length = (at(i + 2) << 8) | at(i + 3);
        if (marker >= 0xC0 && marker <= 0xC3) return {(at(i + 7) << 8) | at(i + 8), (at(i + 5) << 8) | at(i + 6)};
        i += 2 + length;
    }
    return {};
}

// How many of the sampled pixels (every 8th in each direction) inside ARect of a picture file (JPEG here) are
// brighter than black: the screen's empty background is black under the virtual display, so a window that was on
// screen shows as bright pixels. -1 when the file cannot be read. Decoded by GDI+.
inline int BrightPixelsIn(const std::wstring& AFile, const RECT& ARect) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return -1;
    int bright = -1;
    {
        Gdiplus::Bitmap picture(AFile.c_str());
        if (picture.GetLastStatus() == Gdiplus::Ok) {
            bright = 0;
            const int width = static_cast<int>(picture.GetWidth()), height = static_cast<int>(picture.GetHeight());
            for (int y = std::max(0, static_cast<int>(ARect.top)); y < std::min(height, static_cast<int>(ARect.bottom));
                 y += 8)
                for (int x = std::max(0, static_cast<int>(ARect.left));
                     x < std::min(width, static_cast<int>(ARect.right)); x += 8) {
                    Gdiplus::Color c;
                    picture.GetPixel(x, y, &c);
                    // JPEG's ringing around edges stays well below this.
                    if (c.GetR() + c.GetG() + c.GetB() > 3 * 48) ++bright;
                }
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return bright;
}

}  // namespace orvel::test
