// The progress dialog under Wine: its states after Show, its bar and taskbar progress, the throttled pump, the time
// lines on the test's clock, and Cancel clicked through the button's message, with its confirmation answered from
// another thread.
#include "VornProgressDialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "MailTestSupport.h"

using namespace vorn;
using namespace vorn::ui;
using orvel::test::TMessageBoxWatcher;

namespace {

// A dialog on the test's clock that records its pumps and its taskbar calls.
class TTestProgressDialog : public TVornProgressDialog {
public:
    TTestProgressDialog() {
        Clock = [this] { return FNow; };
    }
    void Pass(double ASeconds) { FNow += ASeconds / SecsPerDay; }
    void DropTaskbar() { ReleaseTaskbar(); }

    int Pumps = 0;
    std::vector<int> Taskbar;  // each call's value, -1 for no progress

protected:
    void ProcessMessages() override {
        ++Pumps;
        TVornProgressDialog::ProcessMessages();
    }
    // Records a call only while a taskbar list is held, so the vector stays as it is after
    // DropTaskbar; the base method is called either way.
    void SetTaskbarProgress(int AProgress) override {
        if (TaskbarProgress()) Taskbar.push_back(AProgress);
        TVornProgressDialog::SetTaskbarProgress(AProgress);
    }

private:
    TDateTime FNow = 3.0;
};

// A windowless control is on screen when it is visible and its parent is.
bool ShownOnScreen(const TControl* AControl) {
    if (AControl->Windowless()) return AControl->Visible() && ShownOnScreen(AControl->Parent());
    return ::IsWindowVisible(AControl->Handle()) != FALSE;
}

class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Application().Initialize(); }
};

TEST_F(ProgressDialogTest, ShowPreparesEachStyle) {
    TTestProgressDialog dialog;
    EXPECT_EQ(dialog.ClientWidth(), 363);
    EXPECT_EQ(dialog.ClientHeight(), 137);
    EXPECT_EQ(dialog.Caption(), L"Please Wait...");
    // WS_CAPTION is itself two style bits, so the zero result means that caption, border and
    // sizing frame are all absent.
    EXPECT_EQ(::GetWindowLongW(dialog.Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0) << "no border";

    dialog.Show(L"Copying", psNormal, true);
    EXPECT_TRUE(ShownOnScreen(&dialog));
    EXPECT_TRUE(ShownOnScreen(dialog.progressBar));
    EXPECT_TRUE(ShownOnScreen(dialog.btnCancel));
    EXPECT_FALSE(ShownOnScreen(dialog.lblTimeRemaining)) << "time lines only when asked for";
    EXPECT_EQ(dialog.progressBar->Position(), 0);
    EXPECT_EQ(dialog.lblCaption->Caption(), L"Copying");
    RECT r{};
    ::GetWindowRect(dialog.Handle(), &r);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Halving the sums of integer edges can shift a centre by one pixel, hence the tolerance of 1.
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1) << "centred";

    dialog.Show(L"", psWaiting, false);
    EXPECT_EQ(dialog.progressBar->Position(), 100) << "a full bar for work of unknown length";
    EXPECT_FALSE(ShownOnScreen(dialog.btnCancel));
    EXPECT_EQ(dialog.lblCaption->Caption(), L"Copying") << "an empty caption keeps the shown one";

    dialog.Show(L"Thinking", psNone, false);
    EXPECT_FALSE(ShownOnScreen(dialog.progressBar));
    EXPECT_EQ(dialog.ProgressStyle(), psNone);
}

TEST_F(ProgressDialogTest, BarAndTaskbarFollowTheProgress) {
    TTestProgressDialog dialog;
    // Wine's shell offers the taskbar list.
    ASSERT_TRUE(dialog.TaskbarProgress());
    EXPECT_EQ(dialog.TaskbarWindow(), Application().Handle()) << "the program's taskbar button";
    dialog.Show(L"Working", psNormal, false);
    // Drops what Show may have recorded, so the comparison after the loop sees the loop's calls
    // alone.
    dialog.Taskbar.clear();

    struct Case {
        int Current, Max, Bar;
    };
    // A Max of -1 is this table's mark for the overload without a maximum. Results are cut to
    // whole percents and kept within 0 to 100: 1 of 3 gives 33, 5 of 2 would be 250 and gives 100,
    // and a maximum of 0 gives 0 instead of a division.
    for (const Case c : {Case{150, -1, 100}, Case{-5, -1, 0}, Case{1, 3, 33}, Case{5, 0, 0}, Case{1, 2, 50}, Case{5, 2, 100}}) {
        if (c.Max == -1)
            dialog.Progress(c.Current);
        else
            dialog.Progress(c.Current, c.Max, L"");
        EXPECT_EQ(dialog.progressBar->Position(), c.Bar) << c.Current << " of " << c.Max;
    }
    // Bar and taskbar differ for -5 alone: the bar stops at 0 while the taskbar receives -1. A
    // maximum of 0 still sends 0, which is progress shown as empty and not removed.
    EXPECT_EQ(dialog.Taskbar, (std::vector<int>{100, -1, 33, 0, 50, 100})) << "a negative progress removes it";

    dialog.Progress(L"Almost");
    EXPECT_EQ(dialog.lblCaption->Caption(), L"Almost");
    // Progress with just a text leaves the bar where the last table row, 5 of 2, put it.
    EXPECT_EQ(dialog.progressBar->Position(), 100);

    dialog.Taskbar.clear();
    dialog.Hide();
    EXPECT_EQ(dialog.progressBar->Position(), 0);
    EXPECT_EQ(dialog.Taskbar, std::vector<int>{-1}) << "hiding removes the taskbar progress";

    // Without a taskbar list the dialog works the same.
    dialog.DropTaskbar();
    EXPECT_FALSE(dialog.TaskbarProgress());
    dialog.Show(L"Again", psNormal, false);
    dialog.Progress(42);
    EXPECT_EQ(dialog.progressBar->Position(), 42);
}

TEST_F(ProgressDialogTest, PumpsAtTheThrottledRate) {
    TTestProgressDialog dialog;
    dialog.Show(L"Working", psNormal, false);
    // Discards the pumps made by Show, so the counts below belong to the Progress calls.
    dialog.Pumps = 0;
    dialog.Pass(5);
    // Five seconds have passed, so the first call is due and pumps; the clock then stands still
    // and the other 99 calls find no time elapsed.
    for (int i = 0; i < 100; ++i) dialog.Progress(i % 100);
    EXPECT_EQ(dialog.Pumps, 1) << "many calls within one second pump once";
    dialog.Pass(0.9);
    dialog.Progress(10);
    EXPECT_EQ(dialog.Pumps, 1);
    // 0.9 s after the last pump was too early; this brings the gap to 1.1 s, clear of rounding at
    // exactly one second.
    dialog.Pass(0.2);
    dialog.Progress(11);
    EXPECT_EQ(dialog.Pumps, 2);

    dialog.SetProcessMessageDelay(-1);
    for (int i = 0; i < 10; ++i) dialog.Progress(i);
    // Two pumps from before plus one for each of the ten calls, although the clock has not moved.
    EXPECT_EQ(dialog.Pumps, 12) << "-1 pumps on every call";
}

TEST_F(ProgressDialogTest, TimeLinesOnTheDialogsClock) {
    TTestProgressDialog dialog;
    dialog.SetShowEstimatedTime(true);
    dialog.Show(L"Exporting", psNormal, true);
    EXPECT_TRUE(ShownOnScreen(dialog.lblTimeElapsed));
    EXPECT_TRUE(ShownOnScreen(dialog.lblTimeRemaining));
    EXPECT_EQ(dialog.lblTimeRemaining->Caption(), L"Calculating...");
    dialog.Pass(30);
    dialog.Progress(50);
    EXPECT_EQ(dialog.lblTimeRemaining->Caption(), L"Less than a minute...");
    EXPECT_EQ(dialog.lblTimeElapsed->Caption(), L"Elapsed: 30 seconds ");
    // 30 + 570 makes 600 s since Show. At 25 of 100 the rest takes 600 × 75 / 25 = 1800 s, or 30
    // minutes; falling back from 50 to 25 simply gives a longer estimate.
    dialog.Pass(570);
    dialog.Progress(25);
    EXPECT_EQ(dialog.lblTimeRemaining->Caption(), L"Estimated: 30 minutes ");

    // A new showing restarts the timer.
    dialog.Show(L"Next", psNormal, false);
    EXPECT_EQ(dialog.lblTimeRemaining->Caption(), L"Calculating...");
    EXPECT_EQ(dialog.lblTimeElapsed->Caption(), L"Elapsed: 0 seconds ");
}

TEST_F(ProgressDialogTest, CancelAsksFirst) {
    TTestProgressDialog dialog;
    int cancels = 0;
    dialog.OnCancel = [&](TObject* ASender) {
        EXPECT_EQ(ASender, &dialog);
        ++cancels;
    };
    // One handler serves both showings below. It consults the dialog at each call, so its answer
    // changes with the dialog's state.
    const TOnProgress handler = dialog.ProgressHandler();
    dialog.Show(L"Working", psNormal, true);
    {
        // The watcher must exist before the click: SendMessage returns only after the button's
        // handler has finished, and that handler waits for the confirmation to be answered. The
        // scope ends this watcher before the one answering Yes is created.
        TMessageBoxWatcher no(IDNO);
        ::SendMessageW(dialog.btnCancel->Handle(), BM_CLICK, 0, 0);
        ASSERT_EQ(no.Texts().size(), 1u);
        EXPECT_EQ(no.Texts()[0], Application().Title() + L"|Cancel activity?");
    }
    EXPECT_FALSE(dialog.Cancelled());
    EXPECT_EQ(cancels, 0);
    bool cancel = false;
    handler(nullptr, 10, L"", cancel);
    EXPECT_FALSE(cancel);

    {
        TMessageBoxWatcher yes(IDYES);
        ::SendMessageW(dialog.btnCancel->Handle(), BM_CLICK, 0, 0);
    }
    EXPECT_TRUE(dialog.Cancelled());
    EXPECT_EQ(cancels, 1);
    // The variable is still false here, so a true result can only come from the handler.
    handler(nullptr, 20, L"", cancel);
    EXPECT_TRUE(cancel) << "the operation is told to stop";
    EXPECT_EQ(dialog.progressBar->Position(), 20);
    // Refreshes the action states directly, as the test runs no message loop of its own that would
    // do it when idle.
    dialog.ActionList->UpdateActions();
    EXPECT_FALSE(dialog.ActionCancel->Enabled()) << "cancelled once";

    // Showing again clears the flag; without a Cancel button the handler never cancels.
    dialog.Show(L"Quiet", psNormal, false);
    EXPECT_FALSE(dialog.Cancelled());
    dialog.ActionList->UpdateActions();
    EXPECT_FALSE(dialog.ActionCancel->Visible());
    // Reset because the earlier call left it true; otherwise a handler that does not touch it
    // would look like one that cancels.
    cancel = false;
    handler(nullptr, 30, L"", cancel);
    EXPECT_FALSE(cancel);
}

}  // namespace
