// Orvel Assistance: the program's entry. For now it shows its main window and runs the message loop.
#include <windows.h>

#include "VornSysUtils.h"

namespace {

LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(AWnd, &ps);
            RECT r;
            ::GetClientRect(AWnd, &r);
            ::DrawTextW(dc, L"Orvel Assistance", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            ::EndPaint(AWnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, LPWSTR, int AShow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = AInstance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"TfrmAssistance";
    if (!::RegisterClassW(&wc)) return 1;
    const int w = 400, h = 300;
    HWND wnd = ::CreateWindowExW(0, wc.lpszClassName, L"Brixom Assistance", WS_OVERLAPPEDWINDOW,
                                 (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
                                 nullptr, nullptr, AInstance, nullptr);
    if (!wnd) return 1;
    ::ShowWindow(wnd, AShow);
    ::UpdateWindow(wnd);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
