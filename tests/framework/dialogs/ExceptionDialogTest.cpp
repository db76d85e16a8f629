// The exception dialog under Wine, driven through its actions and keys while its modal loop runs: a thread timer
// on the test's thread runs each step of a script inside the loop; message boxes are answered from another thread.
#include "VornExceptionDialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

#include "MailTestSupport.h"

using namespace vorn;
using namespace vorn::ui;
using orvel::test::TMessageBoxWatcher;

namespace {

// A dialog on the test's clock.
class TTestDialog : public TVornExceptionDialog {
public:
    std::atomic<double> Clock{45000.0};
    void Pass(double ASeconds) { Clock = Clock.load() + ASeconds / 86400.0; }

protected:
    TDateTime CurrentTime() const override { return Clock.load(); }
};

// The steps of a script, one per tick of a thread timer, while the dialog's modal loop runs. Should the dialog
// still be open five seconds after the last step, the script closes it (and says so), so that a failing test
// ends instead of waiting for ever.
class TScript {
public:
    TScript(TForm& ADialog, std::vector<std::function<void()>> ASteps) : FDialog(ADialog), FSteps(std::move(ASteps)) {
        Current = this;
        FTimer = ::SetTimer(nullptr, 0, 100, Tick);
    }
    ~TScript() {
        ::KillTimer(nullptr, FTimer);
        Current = nullptr;
    }
    bool Done() const { return FNext >= FSteps.size(); }
    bool GaveUp() const { return FGaveUp; }

private:
    // A TIMERPROC: nothing leaves it. A step that raises is a failure of the test, and the script goes on.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
        // A step may sit in a modal loop (a message box) that lets the timer through: the next waits for it.
        if (!Current || Current->FRunning) return;
        if (Current->Done()) {
            if (++Current->FIdleTicks == 50 && Current->FDialog.Modal()) {
                Current->FGaveUp = true;
                Current->FDialog.ModalResult = mrAbort;
            }
            return;
        }
        Current->FRunning = true;
        try {
            Current->FSteps[Current->FNext++]();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "step " << Current->FNext << " raised: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "step " << Current->FNext << " raised";
        }
        Current->FRunning = false;
    }
    static inline TScript* Current = nullptr;
    TForm& FDialog;
    std::vector<std::function<void()>> FSteps;
    std::size_t FNext = 0;
    bool FRunning = false;
    bool FGaveUp = false;
    int FIdleTicks = 0;
    UINT_PTR FTimer = 0;
};

// A key as the user presses it on AControl of the dialog: the dialog made this thread's active window (another
// program on the test display may hold the foreground) and the control given the keyboard first.
void Press(TForm& ADialog, TControl& AControl, WPARAM AKey) {
    ::SetActiveWindow(ADialog.Handle());
    ::SetFocus(AControl.Handle());
    ::PostMessageW(AControl.Handle(), WM_KEYDOWN, AKey, 0);
    ::PostMessageW(AControl.Handle(), WM_KEYUP, AKey, 0);
}

class TSender : public TObject {};

struct ExceptionDialog : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Application().SetTitle(L"Brixom Assistance");
    }
};

}  // namespace

// As the window uses it: no error report; "Close" closes at once (Esc presses it); the boxes name the exception,
// the sender and the trace; Terminate waits five seconds on the dialog's clock.
TEST_F(ExceptionDialog, WithoutErrorReport) {
    TTestDialog dialog;
    dialog.AllowErrorReport = false;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> captions;
    bool sendVisible = true, waitEnabled = true, terminateEnabled = false;
    TScript script(dialog, {
        [&] {
            lines = dialog.memoException->Lines();
            sendVisible = ::IsWindowVisible(dialog.btnSend->Handle()) != FALSE;
            captions.push_back(dialog.btnCancel->Caption());
            captions.push_back(dialog.BitBtn1->Caption());
            waitEnabled = ::IsWindowEnabled(dialog.BitBtn1->Handle()) != FALSE;
            dialog.Pass(2);
        },
        // What the dialog's own timer does five times a second: the actions follow the clock.
        [&] {
            dialog.ActionListException->UpdateActions();
            captions.push_back(dialog.BitBtn1->Caption());
            dialog.Pass(3);
        },
        [&] {
            dialog.ActionListException->UpdateActions();
            captions.push_back(dialog.BitBtn1->Caption());
            terminateEnabled = ::IsWindowEnabled(dialog.BitBtn1->Handle()) != FALSE;
            Press(dialog, *dialog.BitBtn1, VK_ESCAPE);
        },
    });
    bool result = true;
    TSender sender;
    try {
        throw EConvertError(L"'x' is not a valid number");
    } catch (const std::exception& e) {
        result = dialog.Execute(&sender, e);
    }
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(script.GaveUp());
    EXPECT_FALSE(result);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"'x' is not a valid number");
    EXPECT_EQ(lines[1], L"");
    EXPECT_EQ(lines[2], L"Sender Class: TSender");
    EXPECT_EQ(lines[3], L"Class: EConvertError");
    EXPECT_EQ(lines[4], L"Stack Trace:");
    EXPECT_NE(lines[5], L"");
    EXPECT_FALSE(sendVisible);
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"Close", L"Wait (5)", L"Wait (3)", L"Terminate"}));
    EXPECT_FALSE(waitEnabled);
    EXPECT_TRUE(terminateEnabled);
    // No report can be sent: the text says only what the user can do.
    EXPECT_EQ(dialog.memoInformation->Lines(),
              (std::vector<std::wstring>{
                  L"We apologize for this inconvenience: Brixom Assistance could not finish what it was doing.", L"",
                  L"Choose Close to carry on, or Terminate to end Brixom Assistance."}));
    EXPECT_EQ(dialog.Caption(), L"Exception");
    EXPECT_EQ(dialog.ClientWidth(), 494);
    EXPECT_EQ(dialog.ClientHeight(), 322);
}

// With the error report: Enter sends it; Cancel asks first, and No keeps the dialog open. An exception that was
// never thrown has no trace: four lines. Without the terminate choice its button is not there.
TEST_F(ExceptionDialog, WithErrorReport) {
    {
        TTestDialog dialog;
        TScript script(dialog, {[&] { Press(dialog, *dialog.btnSend, VK_RETURN); }});
        EXPECT_TRUE(dialog.Execute(nullptr, std::runtime_error("plain")));
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(script.GaveUp());
        EXPECT_EQ(dialog.memoException->Lines(),
                  (std::vector<std::wstring>{L"plain", L"", L"Sender Class: ", L"Class: std::runtime_error"}));
        EXPECT_EQ(dialog.memoInformation->Lines(),
                  (std::vector<std::wstring>{L"We apologize for this inconvenience, Brixom Assistance provides a error "
                                             L"logging facility to assist developers in continual improvements.",
                                             L"", L"Please submit an error report, no personal information is "
                                                  L"transmitted."}));
    }
    {
        TTestDialog dialog;
        dialog.AllowTerminateApplication = false;
        std::unique_ptr<TMessageBoxWatcher> answer;
        bool openAfterNo = false, terminateShown = true;
        std::wstring cancelCaption;
        TScript script(dialog, {
            [&] {
                cancelCaption = dialog.btnCancel->Caption();
                terminateShown = ::IsWindowVisible(dialog.BitBtn1->Handle()) != FALSE;
                answer = std::make_unique<TMessageBoxWatcher>(IDNO, false);
                dialog.btnCancel->Click();  // the question is answered No from the other thread
            },
            [&] {
                openAfterNo = ::IsWindowVisible(dialog.Handle()) != FALSE;
                answer = std::make_unique<TMessageBoxWatcher>(IDYES, false);
                dialog.btnCancel->Click();
            },
        });
        EXPECT_FALSE(dialog.Execute(nullptr, Exception(L"report or not")));
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(script.GaveUp());
        EXPECT_EQ(cancelCaption, L"Cancel");
        EXPECT_FALSE(terminateShown);
        EXPECT_TRUE(openAfterNo);
        ASSERT_TRUE(answer);
        const auto texts = answer->Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], L"Brixom Assistance|Sending an error report can assist in the continued improvement of "
                            L"Brixom Assistance, are you certain you don't want to send an error report.");
    }
}

// Laid out against its client area, at 96 and 144 DPI: every button whole inside the dialog at the bottom strip's
// scaled height, and the information text's last line inside its box. Enter presses the focused Close (without the
// report no default button would answer it).
TEST_F(ExceptionDialog, ButtonsAndTextAreWholeAndEnterPressesTheFocusedButton) {
    for (const int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        TTestDialog dialog;
        dialog.AllowErrorReport = false;
        dialog.ScaleForPPI(ppi);
        RECT client{};
        std::vector<std::pair<std::wstring, RECT>> buttons;
        int lastLineBottom = 0, textBoxHeight = 0;
        TScript script(dialog, {[&] {
            ::GetClientRect(dialog.Handle(), &client);
            for (TButton* b : {dialog.btnCancel, dialog.BitBtn1}) {
                RECT r;
                ::GetWindowRect(b->Handle(), &r);
                ::MapWindowPoints(nullptr, dialog.Handle(), reinterpret_cast<POINT*>(&r), 2);
                buttons.emplace_back(b->Caption(), r);
            }
            HWND memo = dialog.memoInformation->Handle();
            const int length = ::GetWindowTextLengthW(memo);
            const LRESULT last = ::SendMessageW(memo, EM_POSFROMCHAR, static_cast<WPARAM>(length - 1), 0);
            TWindowDC dc(memo);
            TSelectObject font(dc.get(), reinterpret_cast<HFONT>(::SendMessageW(memo, WM_GETFONT, 0, 0)));
            TEXTMETRICW metrics{};
            ::GetTextMetricsW(dc.get(), &metrics);
            lastLineBottom = static_cast<short>(HIWORD(last)) + metrics.tmHeight;
            RECT box;
            ::GetClientRect(memo, &box);
            textBoxHeight = box.bottom;
            Press(dialog, *dialog.btnCancel, VK_RETURN);
        }});
        EXPECT_FALSE(dialog.Execute(nullptr, Exception(L"laid out")));
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(script.GaveUp()) << "Enter on the focused Close did not close the dialog";
        for (const auto& [caption, r] : buttons) {
            EXPECT_GE(r.left, client.left) << WideToUtf8(caption);
            EXPECT_GE(r.top, client.top) << WideToUtf8(caption);
            EXPECT_LE(r.right, client.right) << WideToUtf8(caption);
            EXPECT_LE(r.bottom, client.bottom) << WideToUtf8(caption);
            EXPECT_EQ(r.bottom - r.top, ::MulDiv(33, ppi, 96)) << WideToUtf8(caption);  // the bottom strip's height
        }
        EXPECT_GT(lastLineBottom, 0);
        EXPECT_LE(lastLineBottom, textBoxHeight);
    }
}

// Terminate asks first: No changes nothing, Yes ends the application (and with it the modal loop). Last of the
// file: the application stays terminated.
TEST_F(ExceptionDialog, TerminateAsksAndEndsTheApplication) {
    TTestDialog dialog;
    dialog.AllowErrorReport = false;
    std::unique_ptr<TMessageBoxWatcher> answer;
    bool openAfterNo = false;
    TScript script(dialog, {
        [&] { dialog.Pass(5); },
        [&] {
            answer = std::make_unique<TMessageBoxWatcher>(IDNO, false);
            dialog.BitBtn1->Click();
        },
        [&] {
            openAfterNo = ::IsWindowVisible(dialog.Handle()) != FALSE && !Application().Terminated();
            answer = std::make_unique<TMessageBoxWatcher>(IDYES, false);
            dialog.BitBtn1->Click();
        },
    });
    EXPECT_FALSE(dialog.Execute(nullptr, Exception(L"fatal")));
    EXPECT_FALSE(script.GaveUp());
    EXPECT_TRUE(openAfterNo);
    EXPECT_TRUE(Application().Terminated());
    const auto texts = answer->Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"Brixom Assistance|Terminating Brixom Assistance will lose any unsaved changes, are you "
                        L"sure you want to continue?");
}
