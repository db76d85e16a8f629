#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "UiTestSupport.h"
#include "VornApplication.h"
#include "VornControls.h"
#include "VornHtmlLabel.h"
#include "VornSysUtils.h"

#include <commctrl.h>
#include <imm.h>
#include "VornTimer.h"

using namespace vorn;
using namespace vorn::ui;
using namespace vorn::ui::test;

namespace {

constexpr UINT ThrowMessage = WM_APP + 7;

// A control that throws from its window procedure on request.
class TThrowingControl : public TCustomControl {
public:
    explicit TThrowingControl(TControl* AParent) : TCustomControl(AParent) { CreateCustom(L"TTestThrowing"); }
    int Kind = 0;  // 1: framework exception, 2: silent abort, 3: not a std::exception

protected:
    void Paint(HDC, const RECT&) override {}
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
        if (AMsg == ThrowMessage) {
            if (Kind == 1) throw Exception(L"handler failed");
            if (Kind == 2) throw EAbort();
            if (Kind == 3) throw 42;
            return 7;
        }
        return TCustomControl::WndProc(AMsg, AWParam, ALParam);
    }
};

class TTestForm : public TForm {
public:
    TTestForm() : TForm(L"TTestForm", L"Test", 400, 300) {}
};

// A top-level window of the widget layer owned by another window, as a dialog box is.
class TOwnedPopup : public TWindow {
public:
    explicit TOwnedPopup(HWND AOwner) {
        RegisterWindowClass(L"TTestOwnedPopup");
        CreateWnd(0, L"TTestOwnedPopup", L"", WS_POPUP, 0, 0, 40, 40, AOwner);
    }
};

// A control that counts the paints it does itself.
template <class T>
class TCountingPaints : public T {
public:
    using T::T;
    int OwnPaints = 0;

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
        if (AMsg == WM_PAINT) ++OwnPaints;
        return T::WndProc(AMsg, AWParam, ALParam);
    }
};

// The pixels of a window's client area as they are on screen.
std::vector<DWORD> ClientPixels(HWND AWnd) {
    RECT r;
    ::GetClientRect(AWnd, &r);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = ::GetDC(AWnd);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    ::BitBlt(mem, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
    ::GdiFlush();
    std::vector<DWORD> pixels(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + r.right * r.bottom);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    ::ReleaseDC(AWnd, screen);
    return pixels;
}

bool HasInputContext(HWND AWnd) {
    HIMC context = ::ImmGetContext(AWnd);
    if (context) ::ImmReleaseContext(AWnd, context);
    return context != nullptr;
}

struct FormFixture : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Form = std::make_unique<TTestForm>();
        Application().OnException = [this](const std::exception& E) { Reported.push_back(ExceptionMessage(E)); };
    }
    void TearDown() override {
        Application().OnException = nullptr;
        Form.reset();
        Pump();
    }
    std::unique_ptr<TTestForm> Form;
    std::vector<std::wstring> Reported;
};

}  // namespace

// No exception leaves a window procedure: it reaches the application's handler (a silent abort does not), and the
// window keeps working.
TEST_F(FormFixture, ExceptionsStopAtTheWindowProcedure) {
    auto& control = Form->Add<TThrowingControl>();
    struct Case {
        int Kind;
        std::vector<std::wstring> Reported;
    };
    const Case cases[] = {{1, {L"handler failed"}}, {2, {}}, {3, {L"An unknown error occurred."}}};
    for (const Case& c : cases) {
        Reported.clear();
        control.Kind = c.Kind;
        EXPECT_EQ(::SendMessageW(control.Handle(), ThrowMessage, 0, 0), 0) << c.Kind;
        EXPECT_EQ(Reported, c.Reported) << c.Kind;
    }
    control.Kind = 0;
    EXPECT_EQ(::SendMessageW(control.Handle(), ThrowMessage, 0, 0), 7);
    EXPECT_EQ(TWindow::FromHandle(control.Handle()), &control);
}

// The object and its window part when either goes: destroying the window detaches the object, destroying the
// object destroys the window.
TEST_F(FormFixture, ObjectAndWindowPartCleanly) {
    auto& panel = Form->Add<TPanel>();
    HWND wnd = panel.Handle();
    ::DestroyWindow(wnd);
    EXPECT_EQ(panel.Handle(), nullptr);
    EXPECT_EQ(TWindow::FromHandle(wnd), nullptr);
    Form->RemoveControl(panel);  // the object goes without a window

    auto& bar = Form->Add<TProgressBar>();
    HWND barWnd = bar.Handle();
    Form->RemoveControl(bar);
    EXPECT_FALSE(::IsWindow(barWnd));
    EXPECT_EQ(TWindow::FromHandle(barWnd), nullptr);
    EXPECT_EQ(Form->ControlCount(), 0);

    // A subclassed system control is forgotten with its window too; a window the widget layer did not make (or
    // subclass) has no object.
    auto& button = Form->Add<TButton>(L"b");
    HWND buttonWnd = button.Handle();
    EXPECT_EQ(TWindow::FromHandle(buttonWnd), &button);
    ::DestroyWindow(buttonWnd);
    EXPECT_EQ(button.Handle(), nullptr);
    EXPECT_EQ(TWindow::FromHandle(buttonWnd), nullptr);
    Form->RemoveControl(button);
    HWND plain = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, Form->Handle(), nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(TWindow::FromHandle(plain), nullptr);
    ::DestroyWindow(plain);
}

// Aligned children share the parent's area in the order top, bottom, left, right, client, each side in creation
// order, and keep their margins; a tile bevel takes two pixels on each side.
TEST_F(FormFixture, AlignmentWithMarginsAndBevel) {
    auto& outer = Form->Add<TPanel>(TBevelKind::bkTile);
    outer.SetAlign(TAlign::alClient);  // 400 x 300, inner area 2..398 x 2..298
    auto make = [&](TAlign AAlign, int AWidth, int AHeight, bool AMargins) -> TPanel& {
        auto& p = outer.Add<TPanel>();
        p.SetBounds(0, 0, AWidth, AHeight);
        p.SetAlignWithMargins(AMargins);
        p.SetAlign(AAlign);
        return p;
    };
    TPanel& top1 = make(TAlign::alTop, 10, 40, true);
    TPanel& top2 = make(TAlign::alTop, 10, 20, false);
    TPanel& bottom = make(TAlign::alBottom, 10, 30, true);
    TPanel& left = make(TAlign::alLeft, 50, 10, true);
    TPanel& right = make(TAlign::alRight, 60, 10, false);
    TPanel& client = make(TAlign::alClient, 10, 10, true);
    struct Case {
        TPanel* Control;
        RECT Expected;
    };
    const Case cases[] = {
        {&top1, {5, 5, 395, 45}},       // margins 3 inside the bevel
        {&top2, {2, 48, 398, 68}},      // below top1 and its bottom margin
        {&bottom, {5, 265, 395, 295}},  //
        {&left, {5, 71, 55, 259}},      // between the top and bottom groups
        {&right, {338, 68, 398, 262}},  //
        {&client, {61, 71, 335, 259}},  // what is left, less its margins
    };
    for (const Case& c : cases) {
        const RECT r = BoundsIn(*c.Control);
        EXPECT_EQ(r.left, c.Expected.left);
        EXPECT_EQ(r.top, c.Expected.top);
        EXPECT_EQ(r.right, c.Expected.right);
        EXPECT_EQ(r.bottom, c.Expected.bottom);
    }
    // Hiding a control gives its room to the others.
    top1.SetVisible(false);
    EXPECT_EQ(BoundsIn(top2).top, 2);
}

// While a lock holds the layout back nothing is placed, however many controls are added and aligned; releasing
// the outermost lock lays out the whole subtree, grandchildren included, as if no lock had been there.
TEST_F(FormFixture, LayoutHeldBackUntilTheOutermostLockEnds) {
    TPanel* outer = nullptr;
    TPanel* top = nullptr;
    TPanel* client = nullptr;
    // Not laid out: the control keeps the bounds it was given, and its window has not gone to the layout's place.
    auto unplaced = [](const TPanel& P) {
        const RECT r = BoundsIn(P);
        return P.Left() == 0 && P.Top() == 0 && P.Width() == 10 && P.Height() == 40 && r.left == 0 && r.top == 0;
    };
    {
        TAlignLock formLock(*Form);
        outer = &Form->Add<TPanel>(TBevelKind::bkTile);
        outer->SetAlign(TAlign::alClient);
        {
            TAlignLock panelLock(*outer);
            top = &outer->Add<TPanel>();
            top->SetBounds(0, 0, 10, 40);
            top->SetAlignWithMargins(true);
            top->SetAlign(TAlign::alTop);
            client = &outer->Add<TPanel>();
            client->SetBounds(0, 0, 10, 40);
            client->SetAlign(TAlign::alClient);
        }
        EXPECT_TRUE(unplaced(*top));  // the form's lock still holds
        EXPECT_TRUE(unplaced(*client));
    }
    const RECT t = BoundsIn(*top), c = BoundsIn(*client);
    EXPECT_EQ(t.left, 5);
    EXPECT_EQ(t.top, 5);
    EXPECT_EQ(t.right, 395);
    EXPECT_EQ(t.bottom, 45);
    EXPECT_EQ(c.top, 48);
    EXPECT_EQ(c.right, 398);
    EXPECT_EQ(c.bottom, 298);
    // Without a lock, changes take effect at once again.
    top->SetHeight(20);
    EXPECT_EQ(BoundsIn(*client).top, 28);
}

namespace {

// A control that counts how often its window is moved or sized.
class TMoveCounter : public TCustomControl {
public:
    explicit TMoveCounter(TControl* AParent) : TCustomControl(AParent) { CreateCustom(L"TTestMoveCounter"); }
    int Moves = 0;

protected:
    void Paint(HDC, const RECT&) override {}
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
        if (AMsg == WM_WINDOWPOSCHANGED &&
            (reinterpret_cast<const WINDOWPOS*>(ALParam)->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            ++Moves;
        return TCustomControl::WndProc(AMsg, AWParam, ALParam);
    }
};

}  // namespace

// While the layout is held back, a control given new bounds several times moves its window once, to the last
// bounds, when the lock ends; without a lock every change moves it at once.
TEST_F(FormFixture, WindowsMoveOnceWhenTheLockEnds) {
    auto& control = Form->Add<TMoveCounter>();
    control.SetBounds(1, 2, 30, 40);
    EXPECT_EQ(control.Moves, 1);
    {
        TAlignLock lock(*Form);
        control.SetTop(10);
        control.SetHeight(50);
        control.SetBounds(5, 10, 60, 50);
        EXPECT_EQ(control.Moves, 1);
        const RECT r = BoundsIn(control);
        EXPECT_EQ(r.left, 1);
        EXPECT_EQ(r.bottom, 42);
    }
    EXPECT_EQ(control.Moves, 2);
    const RECT r = BoundsIn(control);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 65);
    EXPECT_EQ(r.bottom, 60);
}

namespace {

class TCentredForm : public TForm {
public:
    TCentredForm()
        : TForm(L"TTestCentredForm", L"Centred", 401, 301, WS_POPUP, 0, TFormPosition::poScreenCenter) {}
    int Moves = 0;

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
        if (AMsg == WM_WINDOWPOSCHANGED && !(reinterpret_cast<const WINDOWPOS*>(ALParam)->flags & SWP_NOMOVE))
            ++Moves;
        return TForm::WndProc(AMsg, AWParam, ALParam);
    }
};

}  // namespace

// A form made at the screen's centre is there from its first moment, by the centring's own arithmetic (the halves
// truncated), so that placing it there again moves nothing; another place still moves it.
TEST_F(FormFixture, AFormMadeCentredNeedsNoMoveToTheCentre) {
    TCentredForm form;
    const int left = ::GetSystemMetrics(SM_CXSCREEN) / 2 - 401 / 2;
    const int top = ::GetSystemMetrics(SM_CYSCREEN) / 2 - 301 / 2;
    RECT r;
    ::GetWindowRect(form.Handle(), &r);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(form.Left(), left);
    EXPECT_EQ(form.Top(), top);
    form.SetBounds(left, top, form.Width(), form.Height());
    EXPECT_EQ(form.Moves, 0);
    form.SetBounds(left + 10, top, form.Width(), form.Height());
    EXPECT_EQ(form.Moves, 1);
    // The default place is still the top left.
    ::GetWindowRect(Form->Handle(), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
}

// While a redraw lock holds, a shown control and what is made in it are not drawn; when the outermost lock ends it
// is shown again and everything in it is to be drawn. A control that was not shown stays so.
TEST_F(FormFixture, ARedrawLockDrawsOnceAtItsEnd) {
    auto& panel = Form->Add<TPanel>();
    panel.SetBounds(0, 0, 200, 100);
    auto& hidden = Form->Add<TPanel>();
    hidden.SetBounds(0, 120, 50, 50);
    hidden.SetVisible(false);
    Form->Show();
    Pump();
    TButton* button = nullptr;
    {
        TRedrawLock lock(panel);
        TRedrawLock hiddenLock(hidden);
        { TRedrawLock inner(panel); }
        EXPECT_FALSE(::IsWindowVisible(panel.Handle()));  // the outer lock still holds
        button = &panel.Add<TButton>(L"b");
        button->SetBounds(10, 10, 80, 25);
        EXPECT_FALSE(::IsWindowVisible(button->Handle()));
    }
    EXPECT_TRUE(::IsWindowVisible(panel.Handle()));
    EXPECT_TRUE(::IsWindowVisible(button->Handle()));
    EXPECT_FALSE(::IsWindowVisible(hidden.Handle()));
    RECT update{};
    EXPECT_TRUE(::GetUpdateRect(button->Handle(), &update, FALSE));
    EXPECT_EQ(update.right - update.left, 80);
}

// A font set on a control goes to its children that do not have their own; the system controls get it too.
TEST_F(FormFixture, FontsFollowTheParent) {
    auto& panel = Form->Add<TPanel>();
    auto& inner = panel.Add<TLabel>(L"inner");
    auto& own = panel.Add<TLabel>(L"own");
    auto& button = panel.Add<TButton>(L"b");
    own.SetFont(TFontSpec{L"Tahoma", 20, true});
    panel.SetFont(TFontSpec{L"Tahoma", 12, false});
    EXPECT_EQ(inner.Font().Size, 12);
    EXPECT_EQ(own.Font().Size, 20);
    EXPECT_EQ(Form->Font().Size, 8);
    LOGFONTW lf{};
    HFONT sent = reinterpret_cast<HFONT>(::SendMessageW(button.Handle(), WM_GETFONT, 0, 0));
    ASSERT_NE(sent, nullptr);
    ::GetObjectW(sent, sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, FontHeightFromPoints(12, button.PixelsPerInch()));
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
}

// A system control on screen that takes a new font is drawn again, all of it.
TEST_F(FormFixture, AControlOnScreenIsDrawnAgainWithANewFont) {
    auto& button = Form->Add<TButton>(L"b");
    button.SetBounds(10, 10, 80, 25);
    Form->Show();
    ::RedrawWindow(Form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ASSERT_FALSE(::GetUpdateRect(button.Handle(), nullptr, FALSE));
    button.SetFont(TFontSpec{L"Tahoma", 12, false});
    RECT update{};
    ASSERT_TRUE(::GetUpdateRect(button.Handle(), &update, FALSE));
    EXPECT_EQ(update.right - update.left, 80);
    EXPECT_EQ(update.bottom - update.top, 25);
}

// A button bound to an action shows the action's state and runs it; without an action it runs OnClick.
TEST_F(FormFixture, ButtonsFollowTheirAction) {
    TActionList list;
    TAction& action = list.Add(L"ActionTest", 1, L"Cat", L"Do it");
    int runs = 0;
    action.OnExecute = [&](TObject*) { ++runs; };
    auto& button = Form->Add<TButton>(L"");
    button.SetAction(&action);
    EXPECT_EQ(button.Caption(), L"Do it");
    ::SendMessageW(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(runs, 1);

    action.SetCaption(L"Changed");
    action.SetEnabled(false);
    EXPECT_EQ(button.Caption(), L"Changed");
    EXPECT_FALSE(::IsWindowEnabled(button.Handle()));
    button.Click();  // a disabled action does not run
    EXPECT_EQ(runs, 1);

    // OnUpdate runs before Execute and may enable the action.
    action.OnUpdate = [&](TObject*) { action.SetEnabled(true); };
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(::IsWindowEnabled(button.Handle()));

    int clicks = 0;
    auto& plain = Form->Add<TButton>(L"Plain");
    plain.OnClick = [&](TObject*) { ++clicks; };
    ::SendMessageW(plain.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
}

// Either may go first: a button outliving its action keeps working as a plain button, and an action outliving
// its button forgets it.
TEST_F(FormFixture, ActionAndButtonLifetimes) {
    auto list = std::make_unique<TActionList>();
    TAction& action = list->Add(L"A", 1, L"", L"A");
    auto& button = Form->Add<TButton>(L"");
    button.SetAction(&action);
    list.reset();
    EXPECT_EQ(button.Action(), nullptr);
    button.Click();  // nothing to run, nothing breaks

    TActionList list2;
    TAction& action2 = list2.Add(L"B", 1, L"", L"B");
    auto& button2 = Form->Add<TButton>(L"");
    button2.SetAction(&action2);
    Form->RemoveControl(button2);
    action2.SetCaption(L"after");  // no link left to notify
    EXPECT_EQ(action2.Caption(), L"after");
}

// The link label finds its link where it is drawn, reports a click on it, and ignores clicks beside it.
TEST_F(FormFixture, HtmlLabelLinks) {
    auto& label = Form->Add<THtmlLabel>(
        L"<P align=\"center\"><B>Phone:</B> 555 0100</P><P align=\"center\"><B>Email:</B> "
        L"<A href=\"mailto:help@orvel.example\">help@orvel.example</A> &amp; more</P>");
    label.SetBounds(0, 0, 300, 40);
    EXPECT_EQ(label.PlainText(), L"Phone: 555 0100\r\nEmail: help@orvel.example & more");
    std::vector<std::wstring> clicked;
    label.OnAnchorClick = [&](TObject*, const std::wstring& A) { clicked.push_back(A); };

    POINT onLink{-1, -1};
    for (int y = 0; y < 40 && onLink.x < 0; ++y)
        for (int x = 0; x < 300; ++x)
            if (!label.AnchorAt(x, y).empty()) {
                onLink = POINT{x, y};
                break;
            }
    ASSERT_GE(onLink.x, 0) << "no link found in the label";
    EXPECT_EQ(label.AnchorAt(onLink.x, onLink.y), L"mailto:help@orvel.example");
    EXPECT_GE(onLink.y, 20);  // the second paragraph: the lower half
    EXPECT_TRUE(label.AnchorAt(1, 1).empty());

    ::SendMessageW(label.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_TRUE(clicked.empty());
    ::SendMessageW(label.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(onLink.x, onLink.y));
    EXPECT_EQ(clicked, std::vector<std::wstring>{L"mailto:help@orvel.example"});
}

// The LED paints its state: the centre pixel is the on colour when lit and the off colour when not.
TEST_F(FormFixture, LedPaintsItsState) {
    auto& led = Form->Add<TLed>();
    led.SetBounds(0, 0, 30, 30);
    Form->Show();
    auto centre = [&] {
        // The LED has no window: its parent draws it.
        ::RedrawWindow(Form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        TWindowDC dc(Form->Handle());
        return ::GetPixel(dc.get(), 20, 20);
    };
    led.SetStatus(true);
    EXPECT_EQ(centre(), led.ColorOn);
    led.SetStatus(false);
    EXPECT_EQ(centre(), led.ColorOff);
}

namespace {

// A control that paints with odd device-context state and leaves it behind: colours, background mode, a brush.
class TStateLeaker : public TCustomControl {
public:
    explicit TStateLeaker(TControl* AParent) : TCustomControl(AParent) { CreateCustom(L"TTestStateLeaker"); }

protected:
    void Paint(HDC ADC, const RECT& AClient) override {
        ::SetTextColor(ADC, RGB(255, 0, 0));
        ::SetBkColor(ADC, RGB(0, 255, 0));
        ::SetBkMode(ADC, OPAQUE);
        ::SelectObject(ADC, ::GetStockObject(BLACK_BRUSH));
        ::TextOutW(ADC, 0, 0, L"leak", 4);
        ::Rectangle(ADC, 0, 0, AClient.right, AClient.bottom);
    }
};

// A control that draws with whatever the device context holds: a rectangle in its brush and pen, and text in its
// colours.
class TDefaultsUser : public TCustomControl {
public:
    explicit TDefaultsUser(TControl* AParent) : TCustomControl(AParent) { CreateCustom(L"TTestDefaultsUser"); }

protected:
    void Paint(HDC ADC, const RECT&) override {
        ::Rectangle(ADC, 2, 2, 60, 20);
        ::TextOutW(ADC, 2, 24, L"Plain", 5);
    }
};

std::vector<COLORREF> PaintedPixels(const TControl& AControl) {
    ::RedrawWindow(AControl.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    TWindowDC dc(AControl.Handle());
    std::vector<COLORREF> pixels;
    for (int y = 0; y < AControl.Height(); ++y)
        for (int x = 0; x < AControl.Width(); ++x) pixels.push_back(::GetPixel(dc.get(), x, y));
    return pixels;
}

}  // namespace

// The paints of one burst share their memory bitmap, and none inherits what another left in it: a control painted
// right after one that changed colours, modes and objects looks as when it is painted alone.
TEST_F(FormFixture, PaintsOfOneBurstLeaveNothingToTheNext) {
    auto& leaker = Form->Add<TStateLeaker>();
    leaker.SetBounds(0, 0, 200, 60);
    auto& label = Form->Add<TDefaultsUser>();
    label.SetBounds(0, 80, 120, 44);
    Form->Show();
    Pump();
    const auto alone = PaintedPixels(label);
    ::RedrawWindow(leaker.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const auto after = PaintedPixels(label);  // no idle in between: the same shared bitmap
    ASSERT_EQ(after.size(), alone.size());
    EXPECT_TRUE(after == alone);
    EXPECT_NE(std::count(alone.begin(), alone.end(), RGB(0, 0, 0)), 0);         // the frame and the words
    EXPECT_NE(std::count(alone.begin(), alone.end(), RGB(255, 255, 255)), 0);  // the white inside
}

// The painted controls keep what a screen reader reads as their names (a window text, or a part of the parent's
// accessible object for a windowless control) in step with what they show.
TEST_F(FormFixture, PaintedControlsKeepTheirWindowTextInStep) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto text = [](const TControl& AControl) { return AccessibleText(AControl); };
    auto& label = Form->Add<TLabel>(L"IP Address: ");
    auto& led = Form->Add<TLed>();
    auto& html = Form->Add<THtmlLabel>(L"<P><B>Phone:</B> 1</P>");
    auto& panel = Form->Add<TPanel>();
    const struct {
        std::function<void()> Change;
        const TControl& Control;
        const wchar_t* Text;
    } steps[] = {
        {[] {}, label, L"IP Address: "},
        {[&] { label.SetCaption(L"IP Address: 192.0.2.2"); }, label, L"IP Address: 192.0.2.2"},
        {[] {}, led, L"off"},
        {[&] { led.SetCaption(L"Internet"); }, led, L"Internet: off"},
        {[&] { led.SetStatusTexts(L"connected", L"not connected"); }, led, L"Internet: not connected"},
        {[&] { led.SetStatus(true); }, led, L"Internet: connected"},
        {[&] { led.SetStatus(false); }, led, L"Internet: not connected"},
        {[] {}, html, L"Phone: 1"},
        {[&] { html.SetHtml(L"<P>a &amp; b</P><P><A href=\"x\">link</A></P>"); }, html, L"a & b\r\nlink"},
        {[&] { panel.SetCaption(L"Status"); }, panel, L"Status"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].Change();
        EXPECT_EQ(text(steps[i].Control), steps[i].Text) << "step " << i;
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
}

namespace {

BOOL WINAPI CollectToolTip(HWND AWnd, LPARAM AFound) noexcept {
    wchar_t name[32] = {};
    ::GetClassNameW(AWnd, name, 32);
    if (std::wstring(name) == TOOLTIPS_CLASSW) reinterpret_cast<std::vector<HWND>*>(AFound)->push_back(AWnd);
    return TRUE;
}

// The tool tips of this thread that AOwner owns.
std::vector<HWND> ToolTipsOf(HWND AOwner) {
    std::vector<HWND> found;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectToolTip, reinterpret_cast<LPARAM>(&found));
    std::erase_if(found, [&](HWND W) { return ::GetWindow(W, GW_OWNER) != AOwner; });
    return found;
}

std::wstring ToolText(HWND ATip, HWND AParent, const void* ATool) {
    wchar_t text[80] = {};
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = AParent;
    ti.uId = reinterpret_cast<UINT_PTR>(ATool);
    ti.lpszText = text;
    ::SendMessageW(ATip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&ti));
    return text;
}

}  // namespace

// A label's hint makes no window of its own until the mouse first comes onto the label (a move elsewhere over its
// parent makes none): then one tool tip for it, with the hint of that moment, and the later hints in it.
// A form without the input method: it and its child windows, made before and after, have no input context; a
// window it owns (a dialog box) and another form keep theirs, and the keyboard focus moves as before.
TEST_F(FormFixture, AFormWithoutInputMethodLeavesItsChildWindowsNoInputContext) {
    auto& before = Form->Add<TButton>(L"before");
    TTestForm other;
    ASSERT_TRUE(HasInputContext(Form->Handle())) << "a window has the thread's context by default";
    Form->DisableInputMethod();
    auto& after = Form->Add<TButton>(L"after");
    TOwnedPopup owned(Form->Handle());
    EXPECT_FALSE(HasInputContext(Form->Handle()));
    EXPECT_FALSE(HasInputContext(before.Handle()));
    EXPECT_FALSE(HasInputContext(after.Handle()));
    EXPECT_TRUE(before.InputMethodDisabled());
    EXPECT_TRUE(after.InputMethodDisabled());
    EXPECT_TRUE(HasInputContext(owned.Handle()));
    EXPECT_FALSE(owned.InputMethodDisabled());
    EXPECT_TRUE(HasInputContext(other.Handle()));

    ::ShowWindow(Form->Handle(), SW_SHOW);
    ::SetForegroundWindow(Form->Handle());
    Pump();
    for (TButton* button : {&after, &before}) {
        ::SetFocus(button->Handle());
        Pump();
        EXPECT_EQ(::GetFocus(), button->Handle()) << WideToUtf8(button->Caption());
    }
    ::ShowWindow(Form->Handle(), SW_HIDE);
}

TEST_F(FormFixture, LabelToolTipIsMadeWhenTheMouseFirstComesBy) {
    auto& panel = Form->Add<TPanel>();
    panel.SetBounds(0, 0, 200, 100);
    auto& plain = panel.Add<TLabel>(L"no hint");
    plain.SetBounds(10, 40, 80, 20);
    auto& label = panel.Add<TLabel>(L"name");
    label.SetBounds(10, 10, 80, 20);
    label.SetHint(L"first");
    label.SetHint(L"PC01");
    Form->Show();
    EXPECT_TRUE(ToolTipsOf(Form->Handle()).empty());

    ::SendMessageW(panel.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(150, 80));
    EXPECT_TRUE(ToolTipsOf(Form->Handle()).empty()) << "the mouse is not on the label";
    ::SendMessageW(panel.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
    const std::vector<HWND> tips = ToolTipsOf(Form->Handle());
    ASSERT_EQ(tips.size(), 1u) << "one tip, for the label with a hint";
    EXPECT_EQ(::SendMessageW(tips[0], TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(ToolText(tips[0], panel.Handle(), &label), L"PC01");

    label.SetHint(L"PC02");
    ::SendMessageW(panel.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 15));
    EXPECT_EQ(ToolTipsOf(Form->Handle()), tips);
    EXPECT_EQ(ToolText(tips[0], panel.Handle(), &label), L"PC02");
}

// A windowless panel groups controls in the window of its parent: the windowless ones are drawn there, take the
// mouse and answer screen readers and tool tips at their places in it; a windowed one is a window of that window.
// All move and hide with the panel.
TEST_F(FormFixture, WindowlessPanelGroupsWindowlessControlsInItsParentsWindow) {
    auto& host = Form->Add<TPanel>();
    host.SetBounds(0, 0, 300, 200);
    auto& group = host.Add<TWindowlessPanel>();
    group.SetBounds(50, 60, 150, 100);
    auto& led = group.Add<TLed>();
    led.SetBounds(10, 20, 30, 30);
    auto& label = group.Add<TLabel>(L"inside");
    label.SetBounds(60, 20, 60, 20);
    auto& button = group.Add<TButton>(L"window");
    button.SetBounds(10, 60, 80, 25);
    EXPECT_EQ(group.Handle(), nullptr);
    EXPECT_EQ(::GetParent(button.Handle()), host.Handle());
    const auto edges = [](const RECT& R) { return std::vector<LONG>{R.left, R.top, R.right, R.bottom}; };
    EXPECT_EQ(edges(BoundsIn(button)), (std::vector<LONG>{60, 120, 140, 145}));

    std::vector<std::tuple<TObject*, int, int>> downs;
    const auto record = [&](TObject* S, TMouseButton, int X, int Y) { downs.emplace_back(S, X, Y); };
    host.OnMouseDown = record;
    label.OnMouseDown = record;
    ::SendMessageW(host.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(115, 85));  // on the label
    ::SendMessageW(host.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(55, 65));   // on the panel alone
    const std::vector<std::tuple<TObject*, int, int>> expected{{&label, 5, 5}, {&host, 55, 65}};
    EXPECT_EQ(downs, expected);

    Form->Show();
    led.SetStatus(true);
    const auto pixel = [&](int AX, int AY) {
        ::RedrawWindow(host.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        TWindowDC dc(host.Handle());
        return ::GetPixel(dc.get(), AX, AY);
    };
    const auto toolRect = [&] {
        const std::vector<HWND> tips = ToolTipsOf(Form->Handle());
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = host.Handle();
        ti.uId = reinterpret_cast<UINT_PTR>(&label);
        if (tips.size() == 1) ::SendMessageW(tips[0], TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
        return std::vector<LONG>{ti.rect.left, ti.rect.top, ti.rect.right, ti.rect.bottom};
    };
    label.SetHint(L"tip");
    ::SendMessageW(host.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(115, 85));  // on the label: its tip is made
    EXPECT_EQ(pixel(80, 100), led.ColorOn);  // the LED's 20, 20 in its parent's window
    EXPECT_EQ(toolRect(), (std::vector<LONG>{110, 80, 170, 100}));
    EXPECT_EQ(AccessibleText(label), L"inside");

    group.SetBounds(100, 60, 150, 100);
    EXPECT_EQ(pixel(130, 100), led.ColorOn);
    EXPECT_EQ(toolRect(), (std::vector<LONG>{160, 80, 220, 100}));
    EXPECT_EQ(AccessibleText(label), L"inside");
    EXPECT_EQ(edges(BoundsIn(button)), (std::vector<LONG>{110, 120, 190, 145}));

    group.SetVisible(false);
    EXPECT_NE(pixel(130, 100), led.ColorOn);
    EXPECT_EQ(toolRect(), (std::vector<LONG>{0, 0, 0, 0}));
    EXPECT_FALSE(::IsWindowVisible(button.Handle()));
    EXPECT_TRUE(button.Visible()) << "its own visibility stays";
    group.SetVisible(true);
    EXPECT_TRUE(::IsWindowVisible(button.Handle()));
    button.SetVisible(false);
    group.SetVisible(false);
    group.SetVisible(true);
    EXPECT_FALSE(::IsWindowVisible(button.Handle())) << "hidden by itself, it stays hidden";
}

// Windowless controls through their parent's window: the mouse goes to the one under it that handles it (at its
// own coordinates) and through the others; a screen reader finds each by the point, with its name, its hint as
// the description, and its state once it is hidden.
TEST_F(FormFixture, WindowlessControlsTakeTheMouseAndAnswerScreenReadersThroughTheirParent) {
    auto& panel = Form->Add<TPanel>();
    panel.SetBounds(0, 0, 200, 100);
    auto& through = panel.Add<TLabel>(L"through");
    through.SetBounds(10, 10, 80, 20);
    auto& clicked = panel.Add<TLabel>(L"clicked");
    clicked.SetBounds(10, 40, 80, 20);
    std::vector<std::tuple<TObject*, int, int>> downs;
    const auto record = [&](TObject* S, TMouseButton, int X, int Y) { downs.emplace_back(S, X, Y); };
    panel.OnMouseDown = record;
    clicked.OnMouseDown = record;
    ::SendMessageW(panel.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 15));
    ::SendMessageW(panel.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 45));
    const std::vector<std::tuple<TObject*, int, int>> expected{{&panel, 15, 15}, {&clicked, 10, 5}};
    EXPECT_EQ(downs, expected);

    clicked.SetHint(L"the computer's name");
    Form->Show();
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* object = nullptr;
    ASSERT_EQ(::AccessibleObjectFromWindow(panel.Handle(), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                           reinterpret_cast<void**>(&object)),
              S_OK);
    POINT at{20, 45};
    ::ClientToScreen(panel.Handle(), &at);
    VARIANT hit{};
    ASSERT_EQ(object->accHitTest(at.x, at.y, &hit), S_OK);
    ASSERT_EQ(hit.vt, VT_I4);
    BSTR text = nullptr;
    EXPECT_EQ(object->get_accName(hit, &text), S_OK);
    EXPECT_EQ(std::wstring(text ? text : L""), L"clicked");
    ::SysFreeString(text);
    text = nullptr;
    EXPECT_EQ(object->get_accDescription(hit, &text), S_OK);
    EXPECT_EQ(std::wstring(text ? text : L""), L"the computer's name");
    ::SysFreeString(text);
    VARIANT state{};
    EXPECT_EQ(object->get_accState(hit, &state), S_OK);
    EXPECT_EQ(state.lVal & STATE_SYSTEM_INVISIBLE, 0);
    clicked.SetVisible(false);
    EXPECT_EQ(object->get_accState(hit, &state), S_OK);
    EXPECT_NE(state.lVal & STATE_SYSTEM_INVISIBLE, 0);
    VARIANT after{};
    EXPECT_EQ(object->accHitTest(at.x, at.y, &after), S_OK);
    EXPECT_FALSE(after.vt == VT_I4 && after.lVal == hit.lVal) << "a hidden control is not found by its place";
    ::VariantClear(&after);
    object->Release();
    if (SUCCEEDED(com)) ::CoUninitialize();
}

// The memo shows its lines once an update bracket closes.
TEST_F(FormFixture, MemoLines) {
    auto& memo = Form->Add<TMemo>();
    memo.Add(L"one");
    memo.BeginUpdate();
    memo.Add(L"two");
    wchar_t text[64] = {};
    ::GetWindowTextW(memo.Handle(), text, 64);
    EXPECT_STREQ(text, L"one");
    memo.EndUpdate();
    ::GetWindowTextW(memo.Handle(), text, 64);
    EXPECT_STREQ(text, L"one\r\ntwo");
    EXPECT_NE(::GetWindowLongPtrW(memo.Handle(), GWL_STYLE) & ES_READONLY, 0);
}

// Closing the main form asks OnCloseQuery; a refusal keeps the application running, consent ends it.
TEST_F(FormFixture, CloseQueryDecides) {
    Application().SetMainForm(Form.get());
    bool allow = false;
    int asked = 0;
    Form->OnCloseQuery = [&](TObject*, bool& C) {
        ++asked;
        C = allow;
    };
    Form->Show();
    ::SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(::IsWindow(Form->Handle()));
    allow = true;
    ::SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump());  // WM_QUIT
    EXPECT_FALSE(::IsWindowVisible(Form->Handle()));
}

// The timer raises OnTimer while enabled and stops when disabled.
TEST(Timer, TicksWhileEnabled) {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        if (++ticks == 2) timer.SetEnabled(false);
    };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    ::Sleep(100);
    Pump();
    EXPECT_EQ(ticks, 2);
}

// The application object: title on its window, show and hide of the main form with its task-bar window,
// minimise and restore.
TEST_F(FormFixture, ApplicationShowsHidesMinimisesAndRestores) {
    Application().SetMainForm(Form.get());
    Application().SetTitle(L"Test Title");
    wchar_t title[64] = {};
    ::GetWindowTextW(Application().Handle(), title, 64);
    EXPECT_STREQ(title, L"Test Title");
    EXPECT_EQ(::GetWindow(Form->Handle(), GW_OWNER), Application().Handle());

    Application().ShowApplication();
    EXPECT_TRUE(Application().ApplicationVisible());
    EXPECT_TRUE(::IsWindowVisible(Application().Handle()));
    Application().Minimize();
    EXPECT_TRUE(Application().Minimized());
    Application().Restore();
    EXPECT_FALSE(Application().Minimized());
    EXPECT_TRUE(::IsWindowVisible(Form->Handle()));
    Application().HideApplication();
    EXPECT_FALSE(Application().ApplicationVisible());
    EXPECT_FALSE(::IsWindowVisible(Application().Handle()));
    Pump();
}

// A change on screen is marked for drawing; a change while the form is hidden is drawn when the form is shown
// again (the hidden window is not marked, the showing redraws it whole).
// A form that draws windowless controls draws a push button and a link label waiting to be drawn into its own
// paint, as each would draw itself; a child outside the part the form draws again draws itself.
TEST_F(FormFixture, AFormDrawsItsWaitingChildWindowsInItsOwnPaint) {
    auto& label = Form->Add<TLabel>(L"label");
    label.SetBounds(0, 0, 80, 20);
    auto& button = Form->Add<TCountingPaints<TButton>>(L"Press me");
    button.SetBounds(20, 40, 120, 30);
    auto& link = Form->Add<TCountingPaints<THtmlLabel>>(
        L"<P><B>Phone:</B> 555</P><P><A href=\"mailto:help@orvel.example\">help@orvel.example</A></P>");
    link.SetBounds(20, 90, 200, 36);
    struct Child {
        const char* Name;
        HWND Wnd;
        const int& OwnPaints;
        std::vector<DWORD> DrawnByForm;
    };
    Child children[] = {{"button", button.Handle(), button.OwnPaints, {}}, {"link", link.Handle(), link.OwnPaints, {}}};

    ::ShowWindow(Form->Handle(), SW_SHOWNA);
    ::UpdateWindow(Form->Handle());
    for (Child& c : children) {
        EXPECT_EQ(c.OwnPaints, 0) << c.Name;
        EXPECT_FALSE(::GetUpdateRect(c.Wnd, nullptr, FALSE)) << c.Name;
        c.DrawnByForm = ClientPixels(c.Wnd);
        ASSERT_GT(std::set<DWORD>(c.DrawnByForm.begin(), c.DrawnByForm.end()).size(), 2u) << c.Name << " drawn";
    }
    for (Child& c : children) {
        ::InvalidateRect(c.Wnd, nullptr, TRUE);
        ::UpdateWindow(c.Wnd);
        EXPECT_EQ(c.OwnPaints, 1) << c.Name;
        EXPECT_EQ(ClientPixels(c.Wnd), c.DrawnByForm) << c.Name;
    }
    // The form draws its label's corner again; the children, waiting too, are outside that part.
    const RECT corner{0, 0, 10, 10};
    ::InvalidateRect(Form->Handle(), &corner, FALSE);
    for (Child& c : children) ::InvalidateRect(c.Wnd, nullptr, TRUE);
    ::UpdateWindow(Form->Handle());
    for (Child& c : children) {
        EXPECT_EQ(c.OwnPaints, 2) << c.Name;
        EXPECT_EQ(ClientPixels(c.Wnd), c.DrawnByForm) << c.Name;
    }
    ::ShowWindow(Form->Handle(), SW_HIDE);
}

TEST_F(FormFixture, ChangesAreDrawnWhenOnScreen) {
    auto& label = Form->Add<TLabel>(L"first");
    label.SetBounds(0, 0, 80, 20);
    for (bool shown : {true, false}) {
        ::ShowWindow(Form->Handle(), SW_SHOWNA);
        ::UpdateWindow(Form->Handle());
        Pump();
        ASSERT_FALSE(DrawPending(label));
        if (!shown) ::ShowWindow(Form->Handle(), SW_HIDE);
        label.SetCaption(shown ? L"second" : L"third");
        if (!shown) ::ShowWindow(Form->Handle(), SW_SHOWNA);
        EXPECT_TRUE(DrawPending(label)) << shown;
    }
    ::ShowWindow(Form->Handle(), SW_HIDE);
}
