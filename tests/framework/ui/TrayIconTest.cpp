#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "VornApplication.h"
#include "VornTrayIcon.h"

using namespace vorn;
using namespace vorn::ui;

namespace {

// Asks the shell directly whether it holds the icon: a modify of an icon it does not know fails.
bool ShellHasIcon(const TTrayIcon& AIcon) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = AIcon.Handle();
    nid.uID = TTrayIcon::IconId;
    return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool ShellDelete(HWND AWnd) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = AWnd;
    nid.uID = TTrayIcon::IconId;
    return ::Shell_NotifyIconW(NIM_DELETE, &nid) != FALSE;
}

}  // namespace

// Active adds the icon, inactive removes it, destruction removes it; the hint is cut to what the shell holds.
TEST(TrayIcon, AddModifyRemove) {
    Application().Initialize();
    HWND wnd = nullptr;
    {
        TTrayIcon icon;
        wnd = icon.Handle();
        icon.SetIcon(::LoadIconW(nullptr, IDI_APPLICATION));
        EXPECT_FALSE(ShellHasIcon(icon));
        icon.SetActive(true);
        EXPECT_TRUE(icon.Shown());
        EXPECT_TRUE(ShellHasIcon(icon));
        icon.SetHint(std::wstring(200, L'x'));
        EXPECT_TRUE(icon.Shown());  // the modify was accepted
        icon.SetActive(false);
        EXPECT_FALSE(ShellHasIcon(icon));
        icon.SetActive(true);
        EXPECT_TRUE(ShellHasIcon(icon));
    }
    EXPECT_FALSE(ShellDelete(wnd));  // already removed by the destructor
}

// SetIcon keeps a copy and leaves the caller's icon alone; TakeIcon keeps the icon itself and destroys it with the
// tray icon.
TEST(TrayIcon, SetIconCopiesAndTakeIconOwns) {
    const auto alive = [](HICON AIcon) {
        ICONINFO info{};
        if (!::GetIconInfo(AIcon, &info)) return false;
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        return true;
    };
    HICON kept = ::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION));
    HICON taken = ::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION));
    ASSERT_TRUE(alive(kept) && alive(taken));
    {
        TTrayIcon icon;
        icon.SetIcon(kept);
        icon.TakeIcon(TUniqueHicon(taken));  // in place of the copy
        icon.SetActive(true);
        EXPECT_TRUE(ShellHasIcon(icon));
        EXPECT_TRUE(alive(taken));
    }
    EXPECT_TRUE(alive(kept));
    EXPECT_FALSE(alive(taken));
    ::DestroyIcon(kept);
}

// When the task bar is re-created ("TaskbarCreated"), an active icon adds itself again; an inactive one does not.
TEST(TrayIcon, ReaddedWhenTheTaskbarIsCreated) {
    TTrayIcon icon;
    icon.SetIcon(::LoadIconW(nullptr, IDI_APPLICATION));
    icon.SetActive(true);
    ASSERT_TRUE(ShellDelete(icon.Handle()));  // as if Explorer had restarted and lost it
    EXPECT_FALSE(ShellHasIcon(icon));
    ASSERT_NE(TTrayIcon::TaskbarCreatedMessage(), 0u);
    ::SendMessageW(icon.Handle(), TTrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(ShellHasIcon(icon));

    icon.SetActive(false);
    ::SendMessageW(icon.Handle(), TTrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_FALSE(ShellHasIcon(icon));
}

// Version-4 notifications: a double click of either button raises OnDblClick with that button; other events do
// not.
// Enter or Space on the icon (a keyboard select) does what a left double click does; a mouse select does not.
TEST(TrayIcon, KeyboardSelectActsAsDoubleClick) {
    TTrayIcon icon;
    std::vector<TMouseButton> clicks;
    icon.OnDblClick = [&](TObject*, TMouseButton B) { clicks.push_back(B); };
    for (UINT event : {UINT(NIN_SELECT), UINT(NIN_KEYSELECT)})
        ::SendMessageW(icon.Handle(), TTrayIcon::CallbackMessage, MAKEWPARAM(5, 5),
                       MAKELPARAM(event, TTrayIcon::IconId));
    EXPECT_EQ(clicks, std::vector<TMouseButton>{TMouseButton::mbLeft});
}

TEST(TrayIcon, DoubleClickNotifications) {
    TTrayIcon icon;
    std::vector<TMouseButton> clicks;
    icon.OnDblClick = [&](TObject*, TMouseButton B) { clicks.push_back(B); };
    auto notify = [&](UINT AEvent) {
        ::SendMessageW(icon.Handle(), TTrayIcon::CallbackMessage, MAKEWPARAM(5, 5),
                       MAKELPARAM(AEvent, TTrayIcon::IconId));
    };
    notify(WM_LBUTTONDOWN);
    notify(WM_LBUTTONUP);
    notify(WM_LBUTTONDBLCLK);
    notify(WM_MOUSEMOVE);
    notify(WM_RBUTTONDBLCLK);
    EXPECT_EQ(clicks, (std::vector<TMouseButton>{TMouseButton::mbLeft, TMouseButton::mbRight}));
}

// The application's window carries the notifications of one tray icon at a time; an icon made while it is taken
// has a window of its own. Each hears only its own, and once the first is gone the application's window passes
// nothing on to it (a hook left behind would call a destroyed object) and is free for the next icon.
TEST(TrayIcon, TheApplicationWindowCarriesOneIconAtATime) {
    Application().Initialize();
    std::vector<int> heard;
    const auto doubleClick = [](HWND AWnd) {
        ::SendMessageW(AWnd, TTrayIcon::CallbackMessage, MAKEWPARAM(5, 5),
                       MAKELPARAM(WM_LBUTTONDBLCLK, TTrayIcon::IconId));
    };
    auto first = std::make_unique<TTrayIcon>();
    first->OnDblClick = [&](TObject*, TMouseButton) { heard.push_back(1); };
    TTrayIcon second;
    second.OnDblClick = [&](TObject*, TMouseButton) { heard.push_back(2); };
    ASSERT_EQ(first->Handle(), Application().Handle());
    ASSERT_NE(second.Handle(), nullptr);
    ASSERT_NE(second.Handle(), Application().Handle());
    doubleClick(first->Handle());
    doubleClick(second.Handle());
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));

    first.reset();
    doubleClick(Application().Handle());
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
    TTrayIcon third;
    third.OnDblClick = [&](TObject*, TMouseButton) { heard.push_back(3); };
    EXPECT_EQ(third.Handle(), Application().Handle());
    doubleClick(third.Handle());
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3}));
}
