// TVornProgressDialog: a small borderless "Please Wait..." window for long operations that
// run on the main thread: a caption, a progress bar, optional elapsed and remaining-time lines, an optional Cancel
// button and an animated logo. It mirrors its progress on the application's taskbar button (where the shell offers
// the taskbar list), and pumps the message queue at a throttled rate so that the program stays alive while the
// caller's loop runs; callers must therefore expect user input (such as Cancel) during Progress.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <string>

#include "VornActions.h"
#include "VornCom.h"
#include "VornApplication.h"
#include "VornControls.h"
#include "VornProcessTimer.h"
#include "VornTimer.h"

namespace vorn {

enum TProgressStyle { psNone, psNormal, psWaiting };

class TVornProgressDialog : public ui::TForm {
public:
    TVornProgressDialog();
    ~TVornProgressDialog() override;

    // Clears Cancelled and shows the window (not modal) for a new activity: psNone without a bar, psNormal with a
    // bar from 0 (and, with ShowEstimatedTime, the time lines and a restarted timer), psWaiting with a full bar.
    // Failures are swallowed: a progress window never stops the work it shows.
    void Show(const std::wstring& ACaption, TProgressStyle AProgressStyle, bool AShowCancelButton);
    // AProgress is clamped to 0..100 for the bar; a negative value also removes the taskbar progress. A non-empty
    // caption replaces the shown one. The queue is pumped when ProcessMessageDelay whole seconds have passed since
    // the last pump, or always when it is -1.
    void Progress(int AProgress, const std::wstring& ACaption = {});
    // ACurrent of AMax as a percentage rounded half to even; 0 when AMax <= 0.
    void Progress(int ACurrent, int AMax, const std::wstring& ACaption);
    // The caption only, at the bar's position.
    void Progress(const std::wstring& ACaption);
    // A progress handler (TOnProgress) for operations that report through it; answers ACancel once the user has
    // confirmed cancelling an activity shown with Cancel.
    void OnProgress(const TObject* ASender, int AProgress, const std::wstring& ACaption, bool& ACancel);
    TOnProgress ProgressHandler();
    // The time lines from the timer; pumps the queue once when AProcessMessage is set.
    void UpdateTimeRemaining(bool AProcessMessage);

    bool ShowEstimatedTime() const noexcept { return FShowEstimatedTime; }
    void SetShowEstimatedTime(bool AValue) noexcept { FShowEstimatedTime = AValue; }
    int ProcessMessageDelay() const noexcept { return FProcessMessageDelay; }
    void SetProcessMessageDelay(int AValue) noexcept { FProcessMessageDelay = AValue; }
    bool Cancelled() const noexcept { return FCancelled; }
    TProgressStyle ProgressStyle() const noexcept { return FProgressStyle; }
    // Raised after the user confirmed cancelling.
    ui::TNotifyEvent OnCancel;
    void SetOnCancel(ui::TNotifyEvent AValue) { OnCancel = std::move(AValue); }
    // Whether the progress is mirrored on a taskbar button.
    bool TaskbarProgress() const noexcept { return FTaskbarList3 && FTaskBarFormHandle != nullptr; }
    HWND TaskbarWindow() const noexcept { return FTaskBarFormHandle; }
    TVornProcessTimer& ProcessTimer() noexcept { return *FVornProcessTimer; }

    // Components, as the dialog is designed.
    ui::TPanel* pnlProgress = nullptr;
    ui::TPanel* Panel3 = nullptr;
    ui::TCustomControl* imgLogo = nullptr;
    ui::TLabel* lblCaption = nullptr;
    ui::TProgressBar* progressBar = nullptr;
    ui::TPanel* Panel1 = nullptr;
    ui::TLabel* lblTimeElapsed = nullptr;
    ui::TLabel* lblTimeRemaining = nullptr;
    ui::TButton* btnCancel = nullptr;
    std::unique_ptr<ui::TActionList> ActionList;
    ui::TAction* ActionCancel = nullptr;

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // A Yes/No question over the dialog: whether the user answered Yes.
    virtual bool Confirm(const std::wstring& AQuestion);
    // Handles the waiting messages (the application's ProcessMessages).
    virtual void ProcessMessages();
    // Sets the taskbar button's progress: none for a negative AProgress, else AProgress of 100.
    virtual void SetTaskbarProgress(int AProgress);
    // Drops the taskbar list: the dialog goes on without taskbar progress.
    void ReleaseTaskbar() noexcept;

    // The clock of the throttle and of the time lines (the timer's clock).
    TNowFunction Clock = SteadyClockDays;

private:
    void CreateComponents();
    void CreateTaskbarList();
    void ActionCancelExecute(TObject* ASender);
    void ActionCancelUpdate(TObject* ASender);
    void FormShow();
    void FormHide();

    bool FShowEstimatedTime = false;
    HWND FTaskBarFormHandle = nullptr;
    // COM for this thread while the dialog lives (started unless it already runs), then the shell's objects.
    std::unique_ptr<TComInitialization> FCom;
    TComPtr<ITaskbarList> FTaskbarList;
    TComPtr<ITaskbarList3> FTaskbarList3;
    TProgressStyle FProgressStyle = psNone;
    std::unique_ptr<TVornProcessTimer> FVornProcessTimer;
    bool FCancelled = false;
    bool FShowCancelButton = false;
    TDateTime FLastProgressUpdate = 0;
    int FProcessMessageDelay = 1;
};

}  // namespace vorn
