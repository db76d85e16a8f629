// The smallest program of the assistant's kind: one empty 800 x 480 window, centred and shown, and a tray icon,
// with nothing else. assistance_bench starts it beside OrvelAssistance.exe as the yardstick for start time and
// memory. Plain Win32: RegisterClass, CreateWindow, Shell_NotifyIcon and a message loop.
// WM_USER with wParam 3 ends it (as it ends the assistant); so does WM_CLOSE.
// Built a second time as minimal_tray_cc6 (MINIMAL_COMMON_CONTROLS): with the assistant's manifest, so that it loads
// common controls 6 (visual styles) at start as the assistant does, and initialises them; nothing else changes.
// Built a third time as minimal_tray_waiting (MINIMAL_COMMON_CONTROLS and MINIMAL_WAITING_THREAD): the same, and one
// background thread that waits all its life, woken once a minute, as the assistant's updater thread does between
// its checks.
#include <windows.h>
#include <shellapi.h>
#ifdef MINIMAL_COMMON_CONTROLS
#include <commctrl.h>
#endif

namespace {

#ifdef MINIMAL_WAITING_THREAD
HANDLE gStop = nullptr;

DWORD WINAPI WaitingThread(LPVOID) noexcept {
    while (::WaitForSingleObject(gStop, 60000) == WAIT_TIMEOUT) {
    }
    return 0;
}
#endif

constexpr const wchar_t* WindowClassName = L"TMinimalTray";
constexpr UINT TrayIconId = 1;
constexpr UINT TrayMessage = WM_APP + 1;

LRESULT CALLBACK MinimalWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept {
    switch (AMsg) {
        case WM_USER:
            if (AWParam == 3) ::DestroyWindow(AWnd);
            return 0;
        case WM_DESTROY: {
            NOTIFYICONDATAW nid{};
            nid.cbSize = sizeof(nid);
            nid.hWnd = AWnd;
            nid.uID = TrayIconId;
            ::Shell_NotifyIconW(NIM_DELETE, &nid);
            ::PostQuitMessage(0);
            return 0;
        }
        default: break;
    }
    return ::DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, LPWSTR, int) noexcept {
#ifdef MINIMAL_COMMON_CONTROLS
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
#endif
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MinimalWndProc;
    wc.hInstance = AInstance;
    wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WindowClassName;
    if (!::RegisterClassW(&wc)) return 1;

    const int width = 800, height = 480;
    HWND wnd = ::CreateWindowExW(0, WindowClassName, L"Minimal Tray", WS_POPUP | WS_BORDER,
                                 ::GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2,
                                 ::GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, width, height, nullptr, nullptr,
                                 AInstance, nullptr);
    if (!wnd) return 1;

    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = wnd;
    nid.uID = TrayIconId;
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = TrayMessage;
    nid.hIcon = wc.hIcon;
    ::lstrcpynW(nid.szTip, L"Minimal Tray", ARRAYSIZE(nid.szTip));
    ::Shell_NotifyIconW(NIM_ADD, &nid);

    ::ShowWindow(wnd, SW_SHOW);
    ::UpdateWindow(wnd);
#ifdef MINIMAL_WAITING_THREAD
    // Started where the assistant starts its updater: when its window is shown, at its first activation.
    gStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = gStop ? ::CreateThread(nullptr, 0, &WaitingThread, nullptr, 0, nullptr) : nullptr;
    if (!thread) return 1;
#endif

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
#ifdef MINIMAL_WAITING_THREAD
    ::SetEvent(gStop);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    ::CloseHandle(gStop);
#endif
    return static_cast<int>(msg.wParam);
}
