/*
 * Shows a small progress window for work on the same thread and keeps it alive by handling
 * messages from within the work's own calls. Show sets up the bar, the times and the cancel button
 * for the chosen style; each Progress call then updates text, bar, times and taskbar button and,
 * when enough time has passed, pumps messages. A click on Cancel is handled during such a pump
 * and, once confirmed, sets a flag that OnProgress passes back to the work. Taskbar progress is an
 * extra: where it cannot be set up, the window works without it.
 */
#include "VornProgressDialog.h"

#include <versionhelpers.h>

#include <cmath>

#include "VornCommon.h"
#include "VornWindows.h"

namespace vorn {

using namespace vorn::ui;

namespace {

// Posted to itself when the dialog loses the activation to another window of the program while it could keep it.
constexpr UINT WM_TAKE_FOCUS_BACK = WM_APP + 0x51;

// The logo: the framework's mark, a ring of eight dots on a slate tile whose highlight walks round while the
// dialog shows.
class TAnimatedLogo : public TCustomControl {
public:
    explicit TAnimatedLogo(TControl* AParent) : TCustomControl(AParent), FTimer(this) {
        FWidth = 31;
        FHeight = 48;
        CreateCustom(L"TVornAnimatedLogo");
        FTimer.SetInterval(100);
        FTimer.OnTimer = [this](TObject*) {
            // Wraps from 7 to 0; at 100 ms a step the highlight needs 0.8 seconds for one round.
            FFrame = (FFrame + 1) % Dots;
            Invalidate();
        };
    }
    void SetAnimate(bool AValue) { FTimer.SetEnabled(AValue); }
    bool Animate() const noexcept { return FTimer.Enabled(); }

protected:
    void Paint(HDC ADC, const RECT& AClient) override {
        const int width = AClient.right - AClient.left, height = AClient.bottom - AClient.top;
        const int size = std::min(width, height);
        const int cx = AClient.left + width / 2, cy = AClient.top + height / 2;
        const double radius = size * 0.36;
        const int dot = std::max(2, size / 9);
        for (int i = 0; i < Dots; ++i) {
            // The dot at the frame is darkest; the ones behind it fade.
            const int age = (FFrame - i + Dots) % Dots;
            // Adding Dots above keeps age from going negative. At frame 2, dot 2 has age 0 and
            // shade 40, dot 1 has age 1 and shade 65, and dot 3, next in line, has age 7 and shade
            // 215. Then blue would be 275, hence its limit of 255; green reaches 225 at most.
            const int shade = 40 + age * 25;
            TUniqueHbrush brush(::CreateSolidBrush(RGB(shade, shade + 10, std::min(255, shade + 60))));
            TSelectObject select(ADC, brush.get());
            TSelectObject pen(ADC, ::GetStockObject(NULL_PEN));
            const double angle = 2 * 3.14159265358979 * i / Dots;
            const int x = cx + static_cast<int>(std::lround(radius * std::sin(angle)));
            const int y = cy - static_cast<int>(std::lround(radius * std::cos(angle)));
            ::Ellipse(ADC, x - dot, y - dot, x + dot + 1, y + dot + 1);
        }
    }

private:
    static constexpr int Dots = 8;
    TTimer FTimer;
    int FFrame = 0;
};

}  // namespace

TVornProgressDialog::TVornProgressDialog()
    : TForm(L"TVornProgressDialog", L"Please Wait...", 363, 137, WS_POPUP | WS_CLIPCHILDREN,
            WS_EX_CONTROLPARENT) {
    SetName(L"VornProgressDialog");
    ActionList = std::make_unique<TActionList>(this);
    ActionCancel = &ActionList->Add(L"ActionCancel", 0, L"", L"Cancel", -1);
    ActionCancel->OnExecute = [this](TObject* S) { ActionCancelExecute(S); };
    ActionCancel->OnUpdate = [this](TObject* S) { ActionCancelUpdate(S); };
    {
        TAlignLock layout(*this);
        CreateComponents();
    }
    ScaleForCurrentDpi();
    FProcessMessageDelay = 1;
    FLastProgressUpdate = 0;
    FVornProcessTimer = std::make_unique<TVornProcessTimer>();
    // The timer asks for the dialog's clock at each reading, so the time texts and the pumping
    // delay in Progress share one time source. Its start time is taken from this clock when Show
    // activates it.
    FVornProcessTimer->Clock = [this] { return Clock(); };
    CreateTaskbarList();
}

// Order matters: hiding runs FormHide, whose Progress(-1) still uses the timer and the taskbar
// list, so both go afterwards. The interfaces are released before FCom, which holds COM open for
// them. An exception must not leave a destructor, hence the catch.
TVornProgressDialog::~TVornProgressDialog() {
    try {
        if (Visible()) Hide();
        SetTaskbarProgress(-1);
    } catch (...) {
        // A window that is going away reports nothing.
    }
    ReleaseTaskbar();
    FCom.reset();
    FVornProcessTimer.reset();
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

void TVornProgressDialog::CreateComponents() {
    pnlProgress = &Add<TPanel>(TBevelKind::bkLowered);
    pnlProgress->SetName(L"pnlProgress");
    pnlProgress->BorderWidth = 5;
    pnlProgress->SetAlign(TAlign::alClient);

    Panel3 = &pnlProgress->Add<TPanel>(TBevelKind::bkNone);
    Panel3->SetName(L"Panel3");
    Panel3->SetHeight(48);
    Panel3->SetAlign(TAlign::alTop);

    auto& logo = Panel3->Add<TAnimatedLogo>();
    // Kept under its base type because TAnimatedLogo is local to this file; the casts in FormShow
    // and FormHide rely on imgLogo being this object.
    imgLogo = &logo;
    imgLogo->SetName(L"imgLogo");
    imgLogo->SetAlign(TAlign::alLeft);

    lblCaption = &Panel3->Add<TLabel>(L"Please Wait...");
    lblCaption->SetName(L"lblCaption");
    lblCaption->WordWrap = true;
    lblCaption->SetMargins(TMargins{6, 0, 0, 0});
    lblCaption->SetAlignWithMargins(true);
    lblCaption->SetAlign(TAlign::alClient);

    progressBar = &pnlProgress->Add<TProgressBar>();
    progressBar->SetName(L"progressBar");
    progressBar->SetHeight(17);
    progressBar->SetAlign(TAlign::alTop);

    Panel1 = &pnlProgress->Add<TPanel>(TBevelKind::bkNone);
    Panel1->SetName(L"Panel1");
    Panel1->SetAlign(TAlign::alClient);

    btnCancel = &Panel1->Add<TButton>(L"");
    btnCancel->SetName(L"btnCancel");
    btnCancel->SetWidth(75);
    btnCancel->SetHeight(27);
    btnCancel->SetMargins(TMargins{0, 8, 0, 8});
    btnCancel->SetAlignWithMargins(true);
    btnCancel->SetAction(ActionCancel);
    btnCancel->SetAlign(TAlign::alRight);

    // The two time lines, one above the other, centred in the room beside the button.
    TPanel& times = Panel1->Add<TPanel>(TBevelKind::bkNone);
    times.SetAlign(TAlign::alClient);
    const TFontSpec small{L"Tahoma", 8, false, false};
    lblTimeElapsed = &times.Add<TLabel>(L"Calculating...");
    lblTimeElapsed->SetName(L"lblTimeElapsed");
    lblTimeRemaining = &times.Add<TLabel>(L"Calculating...");
    lblTimeRemaining->SetName(L"lblTimeRemaining");
    for (TLabel* label : {lblTimeElapsed, lblTimeRemaining}) {
        label->Alignment = TTextAlign::taCenter;
        label->SetFont(small);
        label->SetHeight(16);
        label->SetMargins(TMargins{0, 5, 0, 0});
        label->SetAlignWithMargins(true);
        label->SetAlign(TAlign::alTop);
    }
}

// Sets up the optional taskbar progress. On any failure the members are left empty or released,
// nothing is raised, and the dialog goes on without it.
void TVornProgressDialog::CreateTaskbarList() {
    FTaskBarFormHandle = nullptr;
    if (!::IsWindows7OrGreater() || IsCitrixSession()) return;
    try {
        // The taskbar list is a COM object of the shell: COM is started on this thread unless it already runs.
        FCom = std::make_unique<TComInitialization>();
        if (FAILED(ComCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                     FTaskbarList.put_void())) ||
            !FTaskbarList)
            return;
        // The shell requires HrInit to succeed before any other method of the list is called.
        if (FAILED(FTaskbarList->HrInit())) {
            ReleaseTaskbar();
            return;
        }
        if (FAILED(FTaskbarList->QueryInterface(IID_ITaskbarList3, FTaskbarList3.put_void()))) FTaskbarList3.reset();
        // The program's taskbar button is the application's window (its forms are owned by it), unless the main
        // form stands on the taskbar by itself.
        HWND button = Application().Handle();
        // A window without an owner gets a taskbar button of its own, so progress set on the
        // application's window would not appear on it.
        if (TForm* main = Application().MainForm(); main && main->Handle() && !::GetWindow(main->Handle(), GW_OWNER))
            button = main->Handle();
        FTaskBarFormHandle = button;
    } catch (...) {
        ReleaseTaskbar();
    }
}

void TVornProgressDialog::ReleaseTaskbar() noexcept {
    FTaskbarList3.reset();
    FTaskbarList.reset();
    FTaskBarFormHandle = nullptr;
}

// Just the sign of AProgress counts: negative removes the progress, otherwise position and range
// are read from the bar. The bar must therefore be set first, as Progress does.
void TVornProgressDialog::SetTaskbarProgress(int AProgress) {
    if (!TaskbarProgress()) return;
    if (AProgress < 0) {
        FTaskbarList3->SetProgressState(FTaskBarFormHandle, TBPF_NOPROGRESS);
    } else {
        FTaskbarList3->SetProgressState(FTaskBarFormHandle, TBPF_NORMAL);
        FTaskbarList3->SetProgressValue(FTaskBarFormHandle, static_cast<ULONGLONG>(progressBar->Position()),
                                        static_cast<ULONGLONG>(progressBar->Max()));
    }
}

// Handlers run inside this call, on the caller's stack: a Cancel click, its question and OnCancel
// are all finished before the work continues.
void TVornProgressDialog::ProcessMessages() { Application().ProcessMessages(); }

bool TVornProgressDialog::Confirm(const std::wstring& AQuestion) {
    return ::MessageBoxW(Handle(), AQuestion.c_str(), Application().Title().c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// Clears an earlier cancellation, so the dialog can be used again. The contents are set before the
// window appears, and the final pump lets it paint before the caller's work begins.
void TVornProgressDialog::Show(const std::wstring& ACaption, TProgressStyle AProgressStyle, bool AShowCancelButton) {
    try {
        FCancelled = false;
        lblTimeElapsed->SetVisible(false);
        lblTimeRemaining->SetVisible(false);
        FProgressStyle = AProgressStyle;
        FShowCancelButton = AShowCancelButton;
        switch (AProgressStyle) {
            case psNone:
                progressBar->SetVisible(false);
                Progress(0, ACaption);
                break;
            case psNormal:
                progressBar->SetVisible(true);
                Progress(0, ACaption);
                if (FShowEstimatedTime) {
                    lblTimeElapsed->SetVisible(true);
                    lblTimeRemaining->SetVisible(true);
                    // The order counts: stopping a running timer sets its total to 0, so SetTotal
                    // has to follow. In between, the labels are written while it is inactive, as
                    // "Calculating..." and "Elapsed: 0 seconds ". Activating then takes the start
                    // time and leaves the total alone.
                    FVornProcessTimer->SetActive(false);
                    UpdateTimeRemaining(true);
                    FVornProcessTimer->SetTotal(static_cast<std::uint32_t>(progressBar->Max()));
                    FVornProcessTimer->SetActive(true);
                }
                break;
            case psWaiting:
                progressBar->SetVisible(true);
                Progress(100, ACaption);
                break;
        }
        btnCancel->SetVisible(AShowCancelButton);
        // Enables the Cancel action again if the last run ended with it disabled.
        ActionList->UpdateActions();
        // Centred on the screen's work area.
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        SetBounds((work.left + work.right - Width()) / 2, (work.top + work.bottom - Height()) / 2, Width(), Height());
        TForm::Show();
        ProcessMessages();
    } catch (...) {
        // The work goes on without its progress window.
    }
}

// Values outside 0 to 100 are clamped, but a negative one also removes the taskbar progress. An
// empty caption keeps the text shown. The bar is set before the taskbar, which reads its position
// from it.
void TVornProgressDialog::Progress(int AProgress, const std::wstring& ACaption) {
    const int value = std::clamp(AProgress, 0, 100);
    if (!ACaption.empty()) lblCaption->SetCaption(ACaption);
    if (progressBar->Position() != value) progressBar->SetPosition(value);
    if (FShowEstimatedTime) {
        FVornProcessTimer->SetCurrent(static_cast<std::uint32_t>(value));
        UpdateTimeRemaining(false);
    }
    SetTaskbarProgress(AProgress < 0 ? -1 : value);
    const TDateTime now = Clock();
    // Whole seconds are compared: with a delay of 1, 0.9 seconds since the last pump count as 0
    // and skip it, 1.2 count as 1 and pump. A delay of -1 pumps at each call.
    if (FProcessMessageDelay == -1 || std::floor((now - FLastProgressUpdate) * SecsPerDay) >= FProcessMessageDelay) {
        // Stamped before pumping, so that a Progress call made by a handler during the pump finds
        // the delay not yet passed.
        FLastProgressUpdate = now;
        ProcessMessages();
    }
}

void TVornProgressDialog::Progress(int ACurrent, int AMax, const std::wstring& ACaption) {
    Progress(Percentage(ACurrent, AMax), ACaption);
}

void TVornProgressDialog::Progress(const std::wstring& ACaption) { Progress(progressBar->Position(), ACaption); }

// The flag is tested after Progress, since a click may have been handled in its pump. ACancel is
// set to true or left alone, so a request made by someone else stands.
void TVornProgressDialog::OnProgress(const TObject*, int AProgress, const std::wstring& ACaption, bool& ACancel) {
    Progress(AProgress, ACaption);
    if (FCancelled && FShowCancelButton) ACancel = true;
}

// The handler holds a pointer to the dialog and must not be called after the dialog is destroyed.
TOnProgress TVornProgressDialog::ProgressHandler() {
    return [this](const TObject* ASender, int AProgress, const std::wstring& ACaption, bool& ACancel) {
        OnProgress(ASender, AProgress, ACaption, ACancel);
    };
}

void TVornProgressDialog::UpdateTimeRemaining(bool AProcessMessage) {
    lblTimeRemaining->SetCaption(FVornProcessTimer->EstimatedTimeString());
    lblTimeElapsed->SetCaption(FVornProcessTimer->ElapsedTimeString());
    if (AProcessMessage) ProcessMessages();
}

void TVornProgressDialog::FormShow() { static_cast<TAnimatedLogo*>(imgLogo)->SetAnimate(true); }

// Stops the animation, then empties the bar and clears the progress on the taskbar button.
void TVornProgressDialog::FormHide() {
    static_cast<TAnimatedLogo*>(imgLogo)->SetAnimate(false);
    Progress(-1);
}

LRESULT TVornProgressDialog::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_SHOWWINDOW:
            if (AWParam)
                FormShow();
            else
                FormHide();
            break;
        case WM_ACTIVATE:
            // Another window of the program took the activation while the dialog could keep it: take it back, once
            // the change is done (a window that disables the dialog, such as its own question, keeps it).
            if (LOWORD(AWParam) == WA_INACTIVE && ALParam &&
                ::GetWindowThreadProcessId(reinterpret_cast<HWND>(ALParam), nullptr) == ::GetCurrentThreadId())
                ::PostMessageW(Handle(), WM_TAKE_FOCUS_BACK, 0, 0);
            break;
        case WM_TAKE_FOCUS_BACK:
            try {
                // Tested on arrival, not when posted: by then the dialog may be hidden, disabled
                // by its own question, or active again, and in these cases the focus stays where
                // it is.
                if (Visible() && ::IsWindowEnabled(Handle()) && ::GetActiveWindow() != Handle()) {
                    ::SetActiveWindow(Handle());
                    BringToFront();
                }
            } catch (...) {
            }
            return 0;
        default: break;
    }
    return TForm::WndProc(AMsg, AWParam, ALParam);
}

// Does not stop the work itself: the flag reaches it at its next OnProgress call. The flag is set
// before OnCancel runs, and from the next update on it disables the action, so the question is not
// asked twice.
void TVornProgressDialog::ActionCancelExecute(TObject*) {
    if (!Confirm(L"Cancel activity?")) return;
    FCancelled = true;
    if (OnCancel) OnCancel(this);
}

void TVornProgressDialog::ActionCancelUpdate(TObject*) {
    ActionCancel->SetEnabled(!FCancelled);
    ActionCancel->SetVisible(FShowCancelButton);
}

}  // namespace vorn
