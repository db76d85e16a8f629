#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "VornActions.h"
#include "VornApplication.h"

using namespace vorn;
using namespace vorn::ui;
using vorn::ui::test::Describe;

namespace {

// Timer procedures that act inside a menu's modal loop.
// The window that owns the menu under test; the menu's loop takes the keys posted to its thread.
HWND GMenuOwner = nullptr;

// Down, Enter, as the menu's loop would read them from the keyboard. Posted to the thread's queue rather than sent
// through the input system, so that where the display puts its keyboard focus does not matter.
void CALLBACK ChooseFirstItem(HWND, UINT, UINT_PTR AId, DWORD) noexcept {
    ::KillTimer(nullptr, AId);
    for (WPARAM key : {VK_DOWN, VK_RETURN}) {
        ::PostMessageW(GMenuOwner, WM_KEYDOWN, key, 1);
        ::PostMessageW(GMenuOwner, WM_KEYUP, key, 0xC0000001);
    }
}

void CALLBACK CloseMenu(HWND, UINT, UINT_PTR AId, DWORD) noexcept {
    ::KillTimer(nullptr, AId);
    ::EndMenu();
}

}  // namespace

TEST(Menus, StripHotkeyAndFindIgnoreMarksAndCase) {
    struct Case {
        const wchar_t* In;
        const wchar_t* Out;
    };
    const Case cases[] = {{L"E&xit", L"Exit"}, {L"&&Co", L"&Co"}, {L"Plain", L"Plain"}, {L"End&", L"End"},
                          {L"", L""}};
    for (const Case& c : cases) EXPECT_EQ(StripHotkey(c.In), c.Out) << c.In;

    TMenuItem root;
    root.Add().Caption = L"&Assistance";
    root.Add().Caption = L"Other";
    EXPECT_EQ(root.Find(L"assistance"), &root.Items(0));
    EXPECT_EQ(root.Find(L"OTH&ER"), &root.Items(1));
    EXPECT_EQ(root.Find(L"Missing"), nullptr);
}

// Items bound to actions take the action's caption and state; a submenu, the default item and separators are
// built as given; hidden actions are left out; a command id leads back to its item, and building again gives
// the same menu.
TEST(Menus, SystemMenuFromActions) {
    TActionList list;
    TAction& first = list.Add(L"First", 1, L"Tools", L"First");
    TAction& second = list.Add(L"Second", 1, L"Tools", L"Second");
    TAction& hidden = list.Add(L"Hidden", 1, L"Tools", L"Hidden");
    TAction& show = list.Add(L"Show", -1, L"", L"Show");
    TAction& exitAction = list.Add(L"Exit", -1, L"", L"Exit");
    hidden.SetVisible(false);
    second.SetEnabled(false);

    TPopupMenu menu;
    TMenuItem& tools = menu.Items.Add();
    tools.Caption = L"Tools";
    tools.Add().SetAction(&first);
    tools.Add().SetAction(&second);
    tools.Add().SetAction(&hidden);
    menu.Items.Add().Caption = L"-";
    TMenuItem& showItem = menu.Items.Add();
    showItem.SetAction(&show);
    showItem.Default = true;
    menu.Items.Add().Caption = L"-";
    menu.Items.Add().SetAction(&exitAction);

    const std::wstring expected = L"Tools\n  First\n  Second (grayed)\n-\nShow (default)\n-\nExit\n";
    std::wstring firstBuild, secondBuild;
    {
        TUniqueHmenu h = menu.CreateMenuHandle();
        firstBuild = Describe(h.get());
    }
    show.SetCaption(L"Hide");
    {
        TUniqueHmenu h = menu.CreateMenuHandle();
        secondBuild = Describe(h.get());
        // Command ids lead back to the items.
        const UINT def = ::GetMenuDefaultItem(h.get(), FALSE, 0);
        ASSERT_NE(menu.Command(def), nullptr);
        EXPECT_EQ(menu.Command(def)->Action(), &show);
        EXPECT_EQ(menu.Command(0), nullptr);
        EXPECT_EQ(menu.Command(99), nullptr);
    }
    EXPECT_EQ(firstBuild, expected);
    EXPECT_EQ(secondBuild, L"Tools\n  First\n  Second (grayed)\n-\nHide (default)\n-\nExit\n");
}

// Popup runs OnPopup first, shows the menu and runs the chosen item's action; a dismissed menu runs nothing.
TEST(Menus, PopupRunsTheChosenAction) {
    Application().Initialize();
    TActionList list;
    int ran = 0, popups = 0;
    TAction& action = list.Add(L"Run", 0, L"", L"Run");
    action.OnExecute = [&](TObject*) { ++ran; };
    TPopupMenu menu;
    menu.OnPopup = [&](TObject*) {
        ++popups;
        menu.Items.Clear();
        menu.Items.Add().SetAction(&action);
    };
    HWND owner = Application().Handle();
    GMenuOwner = owner;
    // While the menu's own loop runs, a timer either picks the first item (Down, Enter) or closes the menu.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, &ChooseFirstItem);
    ASSERT_NE(timer, 0u);
    // Should the keys go astray, the menu is closed after a while: the test then fails instead of hanging.
    const UINT_PTR watchdog = ::SetTimer(nullptr, 0, 20000, &CloseMenu);
    EXPECT_TRUE(menu.Popup(10, 10, owner));
    ::KillTimer(nullptr, watchdog);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(ran, 1);

    ::SetTimer(nullptr, 0, 200, &CloseMenu);
    EXPECT_FALSE(menu.Popup(10, 10, owner));
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(ran, 1);
    test::Pump();
}

// The application's idle processing updates the actions of every list.
TEST(Actions, IdleUpdatesActions) {
    TActionList list;
    TAction& action = list.Add(L"A", 0, L"", L"A");
    int updates = 0;
    action.OnUpdate = [&](TObject*) { ++updates; };
    Application().Idle();
    EXPECT_EQ(updates, 1);
}
