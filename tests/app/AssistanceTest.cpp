// TfrmAssistance made in the test process and driven through its messages, actions and tray icon.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "LogRecorder.h"
#include "UiTestSupport.h"
#include "VornWindows.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;
using vorn::ui::test::Describe;
using vorn::ui::test::Pump;

namespace {

bool ShellHasIcon(HWND AWnd) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = AWnd;
    nid.uID = TTrayIcon::IconId;
    return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

POINT WindowPos(HWND AWnd) {
    RECT r;
    ::GetWindowRect(AWnd, &r);
    return POINT{r.left, r.top};
}

POINT ScreenCentre() {
    return POINT{::GetSystemMetrics(SM_CXSCREEN) / 2 - 400, ::GetSystemMetrics(SM_CYSCREEN) / 2 - 240};
}

TDeploymentValues TestValues() {
    return TDeploymentValues{L"help@orvel.example", L"555 0100", L"https://www.orvel.example/", L"go.orvel.example",
                             L"http://127.0.0.1:1/", L"http://127.0.0.1:1/autoupdate.ini", L""};
}

struct Assistance : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Application().SetTitle(L"Brixom Assistance");
        Services.OpenURL = [this](const std::wstring& U) { Opened.push_back(U); };
        Services.ExecuteFile = [this](const std::wstring& V, const std::wstring& F, const std::wstring& P,
                                      const std::wstring& D, int S) {
            Executed.push_back(V + L"|" + F + L"|" + P + L"|" + D + L"|" + std::to_wstring(S));
        };
    }
    void Make() {
        Form = std::make_unique<TfrmAssistance>(Services, TestValues());
        Form->SetCommandLine({});
        Wnd = Form->Handle();
    }
    // Shown by the message loop and activated, as at start-up.
    void StartUp() {
        if (!Form) Make();
        Application().ShowApplication();
        ::SendMessageW(Wnd, WM_ACTIVATE, WA_ACTIVE, 0);
        Pump();
    }
    void TearDown() override {
        Form.reset();
        Pump();
    }
    std::wstring TrayMenu() {
        Form->ActionList->UpdateActions();
        Form->BuildTrayIconMenu();
        TUniqueHmenu menu = Form->PopupMenuTrayIcon->CreateMenuHandle();
        return Describe(menu.get());
    }

    TAssistanceServices Services;
    std::vector<std::wstring> Opened, Executed;
    orvel::testing::TLogRecorder Log;  // the window logs through the core's routines
    std::vector<std::wstring>& Logged = Log.Exceptions;
    std::unique_ptr<TfrmAssistance> Form;
    HWND Wnd = nullptr;
};

}  // namespace

// The window as it is laid out: borderless 800 x 480, centred, class "TfrmAssistance", the panels' sizes, captions
// and fonts, the telephone and mailbox of the deployment in the side panel, and the tray icon present.
TEST_F(Assistance, WindowAsDesigned) {
    Make();
    wchar_t cls[64] = {};
    ::GetClassNameW(Wnd, cls, 64);
    EXPECT_STREQ(cls, L"TfrmAssistance");
    EXPECT_EQ(Form->Caption(), L"Assistance");
    EXPECT_EQ(Form->ClientWidth(), 800);
    EXPECT_EQ(Form->ClientHeight(), 480);
    const LONG_PTR style = ::GetWindowLongPtrW(Wnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
    EXPECT_EQ(WindowPos(Wnd).x, ScreenCentre().x);
    EXPECT_EQ(WindowPos(Wnd).y, ScreenCentre().y);
    EXPECT_FALSE(::IsWindowVisible(Wnd));

    struct Size {
        const char* Name;
        TControl* Control;
        int Width, Height;  // -1: not fixed by the design
    };
    const Size sizes[] = {
        {"pnlLogo", Form->pnlLogo, 222, 474},          // left, margins
        {"HTMLabel1", Form->HTMLabel1, 218, 36},       // bottom, inside the tile bevel
        {"Panel3", Form->Panel3, -1, 41},              //
        {"btnClose", Form->btnClose, 22, 31},          // 41 less bevel and margins
        {"pnlSystemInformation", Form->pnlSystemInformation, -1, 157},
        {"memoSystemInformation", Form->memoSystemInformation, -1, 71},
        {"VornPanel1", Form->VornPanel1, -1, 32},
        {"pnlVNCServer", Form->pnlVNCServer, 101, 32},
        {"pnlInternetStatus", Form->pnlInternetStatus, 101, 32},
    };
    for (const Size& s : sizes) {
        const RECT r = vorn::ui::test::ScreenRect(*s.Control);
        if (s.Width >= 0) {
            EXPECT_EQ(r.right - r.left, s.Width) << s.Name;
        }
        if (s.Height >= 0) {
            EXPECT_EQ(r.bottom - r.top, s.Height) << s.Name;
        }
    }
    // The memo sits directly on the indicator bar (no bottom margin), the bar at the panel's bottom.
    const RECT memo = vorn::ui::test::ScreenRect(*Form->memoSystemInformation);
    const RECT bar = vorn::ui::test::ScreenRect(*Form->VornPanel1);
    const RECT panel = vorn::ui::test::ScreenRect(*Form->pnlSystemInformation);
    EXPECT_EQ(memo.bottom, bar.top);
    EXPECT_EQ(bar.bottom, panel.bottom - 2);

    EXPECT_EQ(Form->lblTitle->Caption(), L"How can I help?");
    EXPECT_EQ(Form->btnClose->Caption(), L"X");
    EXPECT_EQ(::GetWindowLongPtrW(Form->btnClose->Handle(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(Form->lblVNCServer->Caption(), L"VNC Server");
    EXPECT_EQ(Form->lblInternetStatus->Caption(), L"Internet");
    EXPECT_EQ(Form->Font(), (TFontSpec{L"Tahoma", 8, false}));
    EXPECT_EQ(Form->lblTitle->Font().Size, 16);  // doubled at creation
    EXPECT_EQ(Form->lblIPAddress->Font().Size, 16);
    EXPECT_EQ(Form->lblVNCServer->Font().Size, 8);
    EXPECT_EQ(Form->HTMLabel1->PlainText(), L"Phone: 555 0100\r\nEmail: help@orvel.example");

    EXPECT_TRUE(Form->AppCanClose());
    EXPECT_FALSE(Form->AppActive());
    EXPECT_FALSE(Form->Timer->Enabled());
    EXPECT_TRUE(ShellHasIcon(Form->TrayIcon->Handle()));
    HWND tray = Form->TrayIcon->Handle();
    Form.reset();
    EXPECT_FALSE(ShellHasIcon(tray));  // removed with the window
}

// The action list: order, Tag, Category, Caption and ImageIndex; the images exist.
TEST_F(Assistance, ActionList) {
    Make();
    struct Row {
        const wchar_t* Name;
        int Tag;
        const wchar_t* Category;
        const wchar_t* Caption;
        int ImageIndex;
    };
    const Row rows[] = {
        {L"ActionShowHide", -1, L"", L"Show", -1},
        {L"ActionExit", -1, L"", L"Exit", -1},
        {L"ActionEmailSupport", 1, L"Assistance", L"Help me Email Support", 5},
        {L"ActionWebsite", 1, L"Assistance", L"Show me the Brixom Consulting website", 3},
        {L"ActionBrixomTeamviewer", 1, L"Assistance", L"Download the Brixom Teamviewer Quick Connect", 3},
        {L"ActionBrixomAnyDesk", 1, L"Assistance", L"Download AnyDesk for Remote Support", 3},
        {L"ActionCommandPrompt", 1, L"Assistance", L"Show the command prompt", 2},
    };
    ASSERT_EQ(Form->ActionList->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        const TAction& a = Form->ActionList->Actions(i);
        EXPECT_EQ(a.Name(), rows[i].Name);
        EXPECT_EQ(a.Tag, rows[i].Tag) << i;
        EXPECT_EQ(a.Category, rows[i].Category) << i;
        EXPECT_EQ(a.Caption(), rows[i].Caption) << i;
        EXPECT_EQ(a.ImageIndex(), rows[i].ImageIndex) << i;
    }
    EXPECT_GE(Form->ImageList->Count(), 6);
}

// The first activation builds the button menu from the Tag 1 actions in list order, each button as high as
// btnClose, the menu as high as the buttons with their margins; it ends the "close really closes" period and
// starts the timer. Later activations build nothing again.
TEST_F(Assistance, FirstActivationBuildsTheButtonMenu) {
    StartUp();
    EXPECT_TRUE(Form->AppActive());
    EXPECT_FALSE(Form->AppCanClose());
    EXPECT_TRUE(Form->Timer->Enabled());
    const std::vector<std::wstring> expected = {
        L"Help me Email Support", L"Show me the Brixom Consulting website",
        L"Download the Brixom Teamviewer Quick Connect", L"Download AnyDesk for Remote Support",
        L"Show the command prompt"};
    auto check = [&] {
        auto& box = *Form->ScrollBoxMenu;
        ASSERT_EQ(box.ControlCount(), 5);
        const int h = Form->btnClose->Height();
        int previousTop = -1;
        for (int i = 0; i < 5; ++i) {
            auto& button = dynamic_cast<TButton&>(box.Controls(i));
            EXPECT_EQ(button.Caption(), expected[static_cast<size_t>(i)]);
            RECT r;
            ::GetWindowRect(button.Handle(), &r);
            EXPECT_EQ(r.bottom - r.top, h);
            EXPECT_GT(r.top, previousTop);  // in list order, top to bottom
            previousTop = r.top;
        }
        EXPECT_EQ(box.Height(), 5 * (h + 6));
    };
    check();
    // The keyboard is on the first button, the e-mail action.
    EXPECT_EQ(::GetFocus(), Form->ScrollBoxMenu->Controls(0).Handle());
    ::SendMessageW(Wnd, WM_ACTIVATE, WA_INACTIVE, 0);
    ::SendMessageW(Wnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    check();
    Form->ActionList->UpdateActions();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(::IsWindowEnabled(Form->ScrollBoxMenu->Controls(i).Handle())) << i;
}

// Tab walks the menu's buttons in order and comes round again; Shift+Tab goes back; the painted controls (labels,
// picture, indicators) take no keyboard focus.
TEST_F(Assistance, TabWalksTheMenuButtons) {
    StartUp();
    auto key = [&](bool AShift) {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_SHIFT] = AShift ? 0x80 : 0;
        ::SetKeyboardState(keys);
        MSG msg{::GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        EXPECT_TRUE(::IsDialogMessageW(Wnd, &msg));
        keys[VK_SHIFT] = 0;
        ::SetKeyboardState(keys);
        return ::GetFocus();
    };
    auto& box = *Form->ScrollBoxMenu;
    ASSERT_EQ(::GetFocus(), box.Controls(0).Handle());
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(key(false), box.Controls(i % 5).Handle()) << i;
    EXPECT_EQ(key(true), box.Controls(4).Handle());
}

// Keys go through the application's message loop, as the user's do: Enter and Space press the button that has the
// keyboard, with no Tab pressed first; Esc sends the window to the tray, as its close button does.
TEST_F(Assistance, EnterSpaceAndEscAnswerAsInADialog) {
    StartUp();
    const auto press = [&](HWND ATarget, WPARAM AKey) {
        ::PostMessageW(ATarget, WM_KEYDOWN, AKey, 1);
        ::PostMessageW(ATarget, WM_KEYUP, AKey, 0xC0000001);
        Application().ProcessMessages();
    };
    HWND website = nullptr, anyDesk = nullptr;
    for (int i = 0; i < Form->ScrollBoxMenu->ControlCount(); ++i) {
        auto& b = dynamic_cast<TButton&>(Form->ScrollBoxMenu->Controls(i));
        if (b.Action() == Form->ActionWebsite) website = b.Handle();
        if (b.Action() == Form->ActionBrixomAnyDesk) anyDesk = b.Handle();
    }
    ASSERT_TRUE(website && anyDesk);
    for (const auto& [button, key, url] : {std::tuple{website, VK_RETURN, L"https://www.orvel.example/"},
                                           std::tuple{anyDesk, VK_SPACE, L"http://go.orvel.example/anydesk"}}) {
        Opened.clear();
        Form->ShowAssistance();
        ::SetFocus(button);  // as code sets it, not as Tab moves it
        press(button, key);
        EXPECT_EQ(Opened, std::vector<std::wstring>{url}) << key;
    }
    Form->ShowAssistance();
    ASSERT_TRUE(Form->IsAssistanceVisible());
    press(::GetFocus(), VK_ESCAPE);
    EXPECT_FALSE(Form->IsAssistanceVisible());
}

// The tray menu is rebuilt each time: the same menu twice, categories as submenus (new categories on top), the
// Show/Hide item as the bold default, separators, Exit last. Tag -1 actions are never in a category; Tag 1 ones
// are buttons and menu items; other tags are menu items only.
TEST_F(Assistance, TrayMenuFromTheActions) {
    StartUp();
    const std::wstring shown =
        L"Assistance\n  Help me Email Support\n  Show me the Brixom Consulting website\n"
        L"  Download the Brixom Teamviewer Quick Connect\n  Download AnyDesk for Remote Support\n"
        L"  Show the command prompt\n-\nHide (default)\n-\nExit\n";
    EXPECT_EQ(TrayMenu(), shown);
    EXPECT_EQ(TrayMenu(), shown);
    Form->HideAssistance();
    EXPECT_EQ(TrayMenu().substr(TrayMenu().find(L"-\n")), L"-\nShow (default)\n-\nExit\n");

    TAction& zero = Form->ActionList->Add(L"ActionZero", 0, L"Extra", L"Zero");
    TAction& two = Form->ActionList->Add(L"ActionTwo", 2, L"assistance", L"Two");
    Form->BuildMenuButtons(*Form->ActionList);
    EXPECT_EQ(Form->ScrollBoxMenu->ControlCount(), 5);
    // The category lookup ignores case, and the submenu takes the spelling of the last action that joined it.
    EXPECT_EQ(TrayMenu(),
              L"Extra\n  Zero\nassistance\n  Help me Email Support\n  Show me the Brixom Consulting website\n"
              L"  Download the Brixom Teamviewer Quick Connect\n  Download AnyDesk for Remote Support\n"
              L"  Show the command prompt\n  Two\n-\nShow (default)\n-\nExit\n");
    (void)zero;
    (void)two;
}

// "/HIDE" anywhere in any argument, in any letter case, hides the window; the first activation reads the switch.
TEST_F(Assistance, HideSwitch) {
    Make();
    Form->SetCommandLine({L"/hide"});
    StartUp();
    EXPECT_FALSE(Form->IsAssistanceVisible());
    // Hidden from the start, the tray icon and the timer are there.
    EXPECT_TRUE(ShellHasIcon(Form->TrayIcon->Handle()));
    EXPECT_TRUE(Form->Timer->Enabled());

    struct Case {
        std::vector<std::wstring> Arguments;
        bool Hidden;
    };
    const Case cases[] = {
        {{}, false},
        {{L"/HIDE"}, true},
        {{L"-x/HIDEy"}, true},
        {{L"/HIDEME"}, true},
        {{L"/HIDDEN"}, false},  // "/HIDD..." does not contain "/HIDE"
        {{L"other", L"/Hide"}, true},
        {{L"/HIDE", L"/hide"}, true},
        {{L"HIDE"}, false},
        {{L"/HID"}, false},
        {{L"/ hide"}, false},
    };
    for (const Case& c : cases) {
        if (!Form->IsAssistanceVisible()) Form->ShowAssistance();
        Form->SetCommandLine(c.Arguments);
        EXPECT_TRUE(Form->ProcessCommandLine());
        EXPECT_EQ(!Form->IsAssistanceVisible(), c.Hidden) << (c.Arguments.empty() ? L"" : c.Arguments.back());
    }
}

// WM_USER: 1 shows, 2 hides, 3 exits (the application's loop ends), other values do nothing.
TEST_F(Assistance, UserMessages) {
    StartUp();
    struct Step {
        WPARAM W;
        bool Visible, Quit;
    };
    const Step steps[] = {{2, false, false}, {4, false, false}, {1, true, false}, {0, true, false},
                          {1, true, false},  {2, false, false}, {3, false, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(::SendMessageW(Wnd, WM_USER, s.W, 0), 0);
        EXPECT_EQ(Pump(), s.Quit) << s.W;
        EXPECT_EQ(Form->IsAssistanceVisible(), s.Visible) << s.W;
    }
    EXPECT_TRUE(Form->AppCanClose());
    EXPECT_FALSE(Form->Timer->Enabled());
}

// Showing re-centres the window, whoever shows it: WM_USER 1, the tray's double click (left button only), the
// Show item.
TEST_F(Assistance, ShowingRecentres) {
    StartUp();
    auto moveAwayAndHide = [&] {
        Form->SetBounds(10, 20, Form->Width(), Form->Height());
        Form->HideAssistance();
    };
    moveAwayAndHide();
    ::SendMessageW(Wnd, WM_USER, 1, 0);
    EXPECT_EQ(WindowPos(Wnd).x, ScreenCentre().x);
    EXPECT_EQ(WindowPos(Wnd).y, ScreenCentre().y);

    moveAwayAndHide();
    HWND tray = Form->TrayIcon->Handle();
    ::SendMessageW(tray, TTrayIcon::CallbackMessage, 0, MAKELPARAM(WM_RBUTTONDBLCLK, TTrayIcon::IconId));
    EXPECT_FALSE(Form->IsAssistanceVisible());
    ::SendMessageW(tray, TTrayIcon::CallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, TTrayIcon::IconId));
    EXPECT_TRUE(Form->IsAssistanceVisible());
    EXPECT_EQ(WindowPos(Wnd).x, ScreenCentre().x);

    moveAwayAndHide();
    Form->ActionShowHide->Execute();
    EXPECT_TRUE(Form->IsAssistanceVisible());
    EXPECT_EQ(WindowPos(Wnd).y, ScreenCentre().y);
    Application().Idle();  // actions update when the application is idle
    EXPECT_EQ(Form->ActionShowHide->Caption(), L"Hide");
}

// Before the first activation a close really closes; after it, every close (WM_CLOSE, Alt+F4's SC_CLOSE, the X
// button) only hides; session end closes for real.
TEST_F(Assistance, CloseRules) {
    Make();
    ::SendMessageW(Wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump()) << "a close before the first activation ends the program";
    Form.reset();

    StartUp();
    ::SendMessageW(Wnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(Form->IsAssistanceVisible());
    EXPECT_EQ(TrayMenu().find(L"Show (default)") != std::wstring::npos, true);

    ::SendMessageW(Wnd, WM_USER, 1, 0);
    ::SendMessageW(Wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(Form->IsAssistanceVisible());

    ::SendMessageW(Wnd, WM_USER, 1, 0);
    ::SendMessageW(Form->btnClose->Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(Pump());
    EXPECT_FALSE(Form->IsAssistanceVisible());
    EXPECT_TRUE(Form->Timer->Enabled());  // keeps running in the tray

    // WM_ENDSESSION agrees and stops the timer but does not close the window.
    ::SendMessageW(Wnd, WM_USER, 1, 0);
    EXPECT_EQ(::SendMessageW(Wnd, WM_ENDSESSION, TRUE, 0), 1);
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(Form->IsAssistanceVisible());
    EXPECT_FALSE(Form->Timer->Enabled());

    // WM_QUERYENDSESSION answers 1 and closes.
    EXPECT_EQ(::SendMessageW(Wnd, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_TRUE(Pump());
    EXPECT_FALSE(Form->IsAssistanceVisible());
}

// The link and command-prompt actions hide the window and hand the address or program to the shell.
TEST_F(Assistance, ShellActions) {
    StartUp();
    wchar_t profile[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile);
    struct Case {
        TAction* Action;
        std::vector<std::wstring> Opened, Executed;
    };
    const Case cases[] = {
        {Form->ActionWebsite, {L"https://www.orvel.example/"}, {}},
        {Form->ActionBrixomTeamviewer, {L"http://go.orvel.example/tv"}, {}},
        {Form->ActionBrixomAnyDesk, {L"http://go.orvel.example/anydesk"}, {}},
        // The profile folder with its trailing delimiter, as the framework's helper gives it.
        {Form->ActionCommandPrompt, {}, {std::wstring(L"open|cmd.exe||") + profile + L"\\|1"}},
    };
    for (const Case& c : cases) {
        Opened.clear();
        Executed.clear();
        Form->ShowAssistance();
        // Clicked as its button in the menu.
        for (int i = 0; i < Form->ScrollBoxMenu->ControlCount(); ++i) {
            auto& b = dynamic_cast<TButton&>(Form->ScrollBoxMenu->Controls(i));
            if (b.Action() == c.Action) ::SendMessageW(b.Handle(), BM_CLICK, 0, 0);
        }
        EXPECT_EQ(Opened, c.Opened) << c.Action->Name();
        EXPECT_EQ(Executed, c.Executed) << c.Action->Name();
        EXPECT_FALSE(Form->IsAssistanceVisible()) << c.Action->Name();
    }
    EXPECT_STRNE(profile, L"");
    // The shell helpers' windows are owned by the application's window while the assistant exists.
    EXPECT_EQ(vorn::ApplicationWindow(), Application().Handle());
    Form.reset();
    EXPECT_EQ(vorn::ApplicationWindow(), nullptr);
}

namespace {

// A status source with fixed answers, counting its reads; it can be told to fail.
class TFakeStatus : public IAssistanceStatus {
public:
    explicit TFakeStatus(int& AReads, bool& AFail) : FReads(AReads), FFail(AFail) {}
    std::wstring NetworkIPAddress() override { return Read(L"10.0.0.5"); }
    std::wstring NetworkComputerName() override { return Read(L"PC01"); }
    std::wstring NetworkDomain() override { return Read(L""); }
    std::wstring NetworkUserName() override { return Read(L"jdoe"); }
    std::wstring OSVersion() override { return Read(L"Windows 10"); }
    std::wstring OSUptime() override { return Read(L"1 day"); }
    std::wstring SessionType() override { return Read(L"Local"); }
    std::wstring RemoteIPAddress() override { return Read(L""); }
    bool InternetConnected() override { return !Read(L"x").empty(); }
    std::vector<std::wstring> NetworkIPList() override {
        Read(L"");
        return {L"10.0.0.5", L"192.168.1.2"};
    }
    bool IsServiceRunning(const std::wstring& AName) override { return Read(AName) == L"tvnserver"; }

private:
    std::wstring Read(const std::wstring& AValue) {
        if (FFail) throw std::runtime_error("status unavailable");
        ++FReads;
        return AValue;
    }
    int& FReads;
    bool& FFail;
};

}  // namespace

// With a status source: the panel, the indicators and the tray hint are filled on the first activation; a second
// activation within 15 seconds renews only the hint; failures are logged and leave the hint the bare title.
TEST_F(Assistance, StatusThroughItsSource) {
    int reads = 0;
    bool fail = false;
    Services.CreateStatus = [&] { return std::make_unique<TFakeStatus>(reads, fail); };
    StartUp();
    EXPECT_EQ(Form->lblIPAddress->Caption(), L"IP Address: 10.0.0.5");
    EXPECT_EQ(Form->lblIPAddress->Hint(), L"PC01");
    EXPECT_EQ(Form->memoSystemInformation->Lines(),
              (std::vector<std::wstring>{L"\\jdoe", L"Windows 10", L"1 day", L"Local (Remote IP: )"}));
    EXPECT_TRUE(Form->ledInternetStatus->Status());
    EXPECT_TRUE(Form->ledVNCServer->Status());
    EXPECT_EQ(Form->TrayIcon->Hint(), L"Brixom Assistance\r\n10.0.0.5\r\n192.168.1.2\r\n");

    const int afterFirst = reads;
    ::SendMessageW(Wnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(reads, afterFirst + 1);  // the hint's IP list only

    fail = true;
    Form->RefreshTrayIconHint();
    Form->RefreshSystemInformation();
    EXPECT_EQ(Form->TrayIcon->Hint(), L"Brixom Assistance");
    EXPECT_EQ(Logged, (std::vector<std::wstring>{L"status unavailable", L"status unavailable"}));
    EXPECT_EQ(Form->lblIPAddress->Caption(), L"IP Address: 10.0.0.5");  // what was shown stays
}

// Without a status source the tray hint is the application title.
TEST_F(Assistance, TrayHintWithoutStatus) {
    StartUp();
    EXPECT_EQ(Form->TrayIcon->Hint(), L"Brixom Assistance");
    EXPECT_TRUE(Logged.empty());
}

namespace {

// The window on a clock that the test moves.
class TClockedAssistance : public TfrmAssistance {
public:
    using TfrmAssistance::TfrmAssistance;
    TDateTime Clock = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    void Advance(int AMilliseconds) { Clock += AMilliseconds / 86400000.0; }

protected:
    TDateTime CurrentTime() const override { return Clock; }
};

// The window on a screen whose size the test sets (under Wine the display keeps one resolution).
class TScreenedAssistance : public TfrmAssistance {
public:
    using TfrmAssistance::TfrmAssistance;
    RECT Screen{0, 0, 1280, 800};

protected:
    RECT ScreenArea() const override { return Screen; }
};

}  // namespace

// The panel is refreshed when 15 whole seconds or more lie between now and the last refresh, in either direction;
// the tray hint on every tick. A failed refresh still counts as one.
TEST_F(Assistance, RefreshCycleFifteenSecondRule) {
    int reads = 0;
    bool fail = false;
    Services.CreateStatus = [&] { return std::make_unique<TFakeStatus>(reads, fail); };
    auto form = std::make_unique<TClockedAssistance>(Services, TestValues());
    TClockedAssistance& clocked = *form;
    Form = std::move(form);
    Form->SetCommandLine({});
    Wnd = Form->Handle();
    StartUp();
    const int panel = 10;  // reads of a panel and VNC refresh
    const int hint = 1;    // the IP list of the tray hint
    // The first activation refreshed the panel once and the hint at least twice (the window may also have been
    // activated by being shown).
    ASSERT_GE(reads, panel + 2 * hint);
    ASSERT_LT(reads, 2 * panel);
    const TDateTime first = Form->LastRefresh();
    EXPECT_EQ(first, clocked.Clock);

    struct Step {
        int AdvanceMs;
        bool Panel;
    };
    const Step steps[] = {
        {5000, false},    // activation 5 s later
        {9999, false},    // 14.999 s after the refresh: 14 whole seconds
        {1, true},        // 15 s
        {14000, false},   // 14 s
        {-29000, true},   // the clock went back: 15 s before the last refresh
        {0, false},
        {3600000, true},   // an hour forward: at once, and then on the new time
        {1000, false},
        {-3600000, true},  // an hour back: once, not at every tick until the clock has caught up
        {1000, false},
        {14000, true},
    };
    for (const Step& step : steps) {
        clocked.Advance(step.AdvanceMs);
        const int before = reads;
        ::SendMessageW(Wnd, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(reads - before, (step.Panel ? panel : 0) + hint) << step.AdvanceMs;
    }

    // A failing refresh moves the time on all the same.
    clocked.Advance(20000);
    fail = true;
    Form->Timer->OnTimer(Form->Timer.get());
    EXPECT_EQ(Form->LastRefresh(), clocked.Clock);
    EXPECT_EQ(Logged.size(), 3u);  // panel, VNC indicator, tray hint
}

// Explorer starts again ("TaskbarCreated" to every top-level window): the icon is back, with the hint it had,
// and its callbacks and menu work as before.
TEST_F(Assistance, TheTrayIconComesBackWhenExplorerRestarts) {
    StartUp();
    HWND tray = Form->TrayIcon->Handle();
    ASSERT_TRUE(ShellHasIcon(tray));
    const std::wstring hint = Form->TrayIcon->Hint();
    ASSERT_EQ(hint.rfind(L"Brixom Assistance", 0), 0u) << vorn::WideToUtf8(hint);
    // The old task bar is gone, and its icons with it.
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = tray;
    nid.uID = TTrayIcon::IconId;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_FALSE(ShellHasIcon(tray));

    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, TTrayIcon::TaskbarCreatedMessage(), 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Pump();
    EXPECT_TRUE(ShellHasIcon(tray));
    EXPECT_EQ(Form->TrayIcon->Hint(), hint);
    Form->HideAssistance();
    ::SendMessageW(tray, TTrayIcon::CallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, TTrayIcon::IconId));
    EXPECT_TRUE(Form->IsAssistanceVisible());
    EXPECT_NE(TrayMenu().find(L"Hide (default)\n-\nExit\n"), std::wstring::npos) << TrayMenu();
}

// The display changes size or resolution while the window is hidden and while it is shown: it comes back centred
// on the new screen, and on a screen smaller than itself its top left corner stays in view.
TEST_F(Assistance, ADisplayChangeKeepsTheWindowCentredAndInView) {
    auto form = std::make_unique<TScreenedAssistance>(Services, TestValues());
    TScreenedAssistance& screened = *form;
    Form = std::move(form);
    Form->SetCommandLine({});
    Wnd = Form->Handle();
    StartUp();
    const auto change = [&](int AWidth, int AHeight) {
        screened.Screen = RECT{0, 0, AWidth, AHeight};
        ::SendMessageW(Wnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(AWidth, AHeight));
    };

    // Hidden: it stays hidden, and shows centred on the new screen.
    Form->HideAssistance();
    change(1024, 768);
    EXPECT_FALSE(Form->IsAssistanceVisible());
    Form->ShowAssistance();
    EXPECT_EQ(WindowPos(Wnd).x, 512 - 400);
    EXPECT_EQ(WindowPos(Wnd).y, 384 - 240);

    // Shown: centred again at once, larger and smaller, and never with its top left corner off the screen.
    const struct {
        int Width, Height;
        POINT Expected;
    } cases[] = {{1920, 1080, {560, 300}}, {800, 600, {0, 60}}, {640, 480, {0, 0}}, {1280, 400, {240, 0}}};
    for (const auto& c : cases) {
        change(c.Width, c.Height);
        EXPECT_TRUE(Form->IsAssistanceVisible());
        EXPECT_EQ(WindowPos(Wnd).x, c.Expected.x) << c.Width << "x" << c.Height;
        EXPECT_EQ(WindowPos(Wnd).y, c.Expected.y) << c.Width << "x" << c.Height;
    }
}
