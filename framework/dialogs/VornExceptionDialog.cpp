/*
 * Shows one exception in a modal dialog and offers three ways on: send a report, close, or
 * terminate the application. The constructor makes the images, then the actions that use them,
 * then the buttons bound to those actions. Execute writes the texts, restarts the terminate wait
 * and blocks in ShowModal; meanwhile a timer polls the actions' update handlers, which set
 * captions, visibility and the enabled state from the two Allow flags and the clock. The send and
 * cancel handlers close the dialog through ModalResult, which Execute turns into its answer.
 */
#include "VornExceptionDialog.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "VornCommon.h"
#include "VornPictures.h"

namespace vorn {

using namespace vorn::ui;

namespace {

constexpr int TerminateWaitSeconds = 5;

// The error symbol: the system's error icon drawn to the control's size.
class TErrorImage : public TCustomControl {
public:
    explicit TErrorImage(TControl* AParent) : TCustomControl(AParent) {}

protected:
    void Paint(HDC ADC, const RECT& AClient) override {
        // The shorter side gives a square that fits the control, centred across and flush with the
        // top: a 37 x 20 area gives size 20 and x = 8.
        const int size = std::min(AClient.right - AClient.left, AClient.bottom - AClient.top);
        const int x = AClient.left + (AClient.right - AClient.left - size) / 2;
        ::DrawIconEx(ADC, x, AClient.top, ::LoadIconW(nullptr, IDI_ERROR), size, size, 0, nullptr, DI_NORMAL);
    }
};

// The three action images (send, cancel, terminate), drawn here in 32 bits with alpha: designed on 16 x 16 and
// drawn at APixels x APixels through a scaling transform.
TUniqueHbitmap DrawActionImages(int APixels) {
    constexpr int size = 16, count = 3;
    void* bits = nullptr;
    TUniqueHbitmap bitmap = CreatePictureBitmap(APixels * count, APixels, &bits);
    // Marks the pixels that no shape covers, so no shape may use this colour. Its red and blue are
    // equal, so it reads the same in COLORREF order and in the bitmap's pixel order. The loop at
    // the end repeats it as 0xFF00FF; the two must agree.
    constexpr COLORREF key = RGB(255, 0, 255);
    {
        TUniqueHdc dc(::CreateCompatibleDC(nullptr));
        TSelectObject selectBitmap(dc.get(), bitmap.get());
        TUniqueHbrush background(::CreateSolidBrush(key));
        const RECT all{0, 0, APixels * count, APixels};
        ::FillRect(dc.get(), &all, background.get());
        if (APixels != size) {
            // Only when scaled: the advanced mode also draws rectangles' last row and column.
            ::SetGraphicsMode(dc.get(), GM_ADVANCED);
            // One design unit becomes scale pixels: at APixels = 24 the scale is 1.5, and the
            // arrow's tip at x = 14 lands on pixel 21.
            const float scale = static_cast<float>(APixels) / size;
            const XFORM toPixels{scale, 0, 0, scale, 0, 0};
            ::SetWorldTransform(dc.get(), &toPixels);
        }
        // Brush and pen share one colour, so outline and inside match. The selections are declared
        // after the brush and pen and so end first: a GDI object must not be deleted while a DC
        // still holds it.
        const auto shape = [&](COLORREF AColor, const std::function<void()>& ADraw) {
            TUniqueHbrush brush(::CreateSolidBrush(AColor));
            TUniqueHpen pen(::CreatePen(PS_SOLID, 2, AColor));
            TSelectObject b(dc.get(), brush.get()), p(dc.get(), pen.get());
            ADraw();
        };
        // Send: an arrow to the right.
        shape(RGB(30, 120, 200), [&] {
            const POINT arrow[] = {{1, 6}, {8, 6}, {8, 2}, {14, 8}, {8, 14}, {8, 10}, {1, 10}};
            ::Polygon(dc.get(), arrow, 7);
        });
        // Cancel: a cross.
        shape(RGB(190, 40, 40), [&] {
            ::MoveToEx(dc.get(), size + 3, 3, nullptr);
            ::LineTo(dc.get(), size + 13, 13);
            ::MoveToEx(dc.get(), size + 13, 3, nullptr);
            ::LineTo(dc.get(), size + 3, 13);
        });
        // Terminate: a stop sign.
        shape(RGB(200, 30, 30), [&] { ::Ellipse(dc.get(), 2 * size + 1, 1, 2 * size + 15, 15); });
        shape(RGB(255, 255, 255), [&] { ::Rectangle(dc.get(), 2 * size + 4, 7, 2 * size + 12, 9); });
        ::GdiFlush();
    }
    // GDI leaves alpha alone: the key colour becomes transparent, everything else opaque.
    auto* pixel = static_cast<std::uint32_t*>(bits);
    // The pixels can be read directly because GdiFlush has finished the batched drawing. A key
    // pixel becomes 0, while the arrow's 0x1E78C8 becomes 0xFF1E78C8; the mask keeps the top byte
    // out of the comparison.
    for (int i = 0; i < APixels * count * APixels; ++i)
        pixel[i] = (pixel[i] & 0xFFFFFF) == 0xFF00FF ? 0 : pixel[i] | 0xFF000000;
    return bitmap;
}

}  // namespace

TVornExceptionDialog::TVornExceptionDialog()
    : TForm(L"TVornExceptionDialog", L"Exception", 494, 322, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT) {
    SetName(L"VornExceptionDialog");
    ImageListDefault = std::make_unique<TImageList>(16, 16);
    // The strip is drawn for the width asked for instead of being stretched from 16 pixels. The
    // numbers 0, 1 and 2 that end the Add calls below follow its order: send, cancel, terminate.
    ImageListDefault->AddDrawn(3, [](int, int AWidth, int) { return DrawActionImages(AWidth); });
    ActionListException = std::make_unique<TActionList>(this);
    // A plain pointer, so the image list must outlive the action list. The header declares it
    // earlier, so it is destroyed later.
    ActionListException->Images = ImageListDefault.get();
    ActionSendErrorReport = &ActionListException->Add(L"ActionSendErrorReport", 0, L"", L"Send Error Report", 0);
    ActionCancel = &ActionListException->Add(L"ActionCancel", 0, L"", L"Cancel", 1);
    ActionTerminateApplication = &ActionListException->Add(L"ActionTerminateApplication", 0, L"", L"Wait", 2);
    ActionTerminateApplication->SetEnabled(false);
    ActionSendErrorReport->OnExecute = [this](TObject* S) { ActionSendErrorReportExecute(S); };
    ActionSendErrorReport->OnUpdate = [this](TObject* S) { ActionSendErrorReportUpdate(S); };
    ActionCancel->OnExecute = [this](TObject* S) { ActionCancelExecute(S); };
    ActionCancel->OnUpdate = [this](TObject* S) { ActionCancelUpdate(S); };
    ActionTerminateApplication->OnExecute = [this](TObject* S) { ActionTerminateApplicationExecute(S); };
    ActionTerminateApplication->OnUpdate = [this](TObject* S) { ActionTerminateApplicationUpdate(S); };
    {
        TAlignLock layout(*this);
        CreateComponents();
    }
    AddScaledImageList(*ImageListDefault);
    ScaleForCurrentDpi();
    // The countdown of the terminate button runs while the dialog waits for the user.
    FCountdown = std::make_unique<TTimer>(this);
    FCountdown->SetInterval(200);
    FCountdown->OnTimer = [this](TObject*) { ActionListException->UpdateActions(); };
    FAllowTerminateApplicationDateTime = 0;
    AllowTerminateApplication = true;
    AllowErrorReport = true;
}

// Members go in reverse order of declaration, so the timer, whose handler uses the action list, is
// destroyed before that list.
TVornExceptionDialog::~TVornExceptionDialog() = default;

// Nests the controls: pnlBottom holds the three buttons, and pnlMain fills the rest with a narrow
// column (icon and upright text) beside the two memos. Sizes are design pixels, scaled afterwards
// by the constructor. The buttons get no caption here because their actions carry it.
void TVornExceptionDialog::CreateComponents() {
    const TMargins margins{3, 3, 3, 3};
    pnlBottom = &Add<TPanel>(TBevelKind::bkNone);
    pnlBottom->SetName(L"pnlBottom");
    pnlBottom->SetHeight(33);
    pnlBottom->SetMargins(margins);
    pnlBottom->SetAlignWithMargins(true);
    pnlBottom->SetAlign(TAlign::alBottom);

    btnCancel = &pnlBottom->Add<TButton>(L"");
    btnCancel->SetName(L"btnCancel");
    btnCancel->SetWidth(75);
    btnCancel->SetHeight(27);
    btnCancel->SetAction(ActionCancel);
    btnCancel->SetAlign(TAlign::alRight);

    btnSend = &pnlBottom->Add<TButton>(L"");
    btnSend->SetName(L"btnSend");
    btnSend->SetWidth(138);
    btnSend->SetHeight(27);
    btnSend->SetAction(ActionSendErrorReport);
    btnSend->SetAlign(TAlign::alRight);

    BitBtn1 = &pnlBottom->Add<TButton>(L"");
    BitBtn1->SetName(L"BitBtn1");
    BitBtn1->SetWidth(138);
    BitBtn1->SetHeight(27);
    BitBtn1->SetAction(ActionTerminateApplication);
    BitBtn1->SetAlign(TAlign::alLeft);

    pnlMain = &Add<TPanel>(TBevelKind::bkNone);
    pnlMain->SetName(L"pnlMain");
    pnlMain->SetMargins(margins);
    pnlMain->SetAlignWithMargins(true);
    pnlMain->SetAlign(TAlign::alClient);

    Panel1 = &pnlMain->Add<TPanel>(TBevelKind::bkNone);
    Panel1->SetName(L"Panel1");
    Panel1->SetWidth(37);
    Panel1->SetAlign(TAlign::alLeft);

    imgError = &Panel1->Add<TErrorImage>();
    imgError->SetName(L"imgError");
    imgError->SetHeight(20);
    imgError->SetAlign(TAlign::alTop);

    JvLabel1 = &Panel1->Add<TLabel>(L"Sorry for the inconvenience");
    JvLabel1->SetName(L"JvLabel1");
    JvLabel1->Alignment = TTextAlign::taCenter;
    JvLabel1->Angle = 90;
    JvLabel1->SetAlign(TAlign::alClient);

    Panel2 = &pnlMain->Add<TPanel>(TBevelKind::bkNone);
    Panel2->SetName(L"Panel2");
    Panel2->SetAlign(TAlign::alClient);

    memoInformation = &Panel2->Add<TMemo>(/*ACentered*/ false);
    memoInformation->SetName(L"memoInformation");
    memoInformation->SetHeight(109);
    memoInformation->SetAlign(TAlign::alBottom);

    memoException = &Panel2->Add<TMemo>(/*ACentered*/ false, /*ABorderAndScrollBars*/ true);
    memoException->SetName(L"memoException");
    memoException->SetAlign(TAlign::alClient);
    for (TMemo* memo : {memoException, memoInformation}) memo->SetFont(TFontSpec{L"Tahoma", 8, false, false});
}

TDateTime TVornExceptionDialog::CurrentTime() const { return Now(); }

// The box is owned by this dialog, which stays disabled until it is answered. Any result but IDYES
// counts as No, a failed call (0) included.
bool TVornExceptionDialog::Confirm(const std::wstring& AQuestion) {
    return ::MessageBoxW(Handle(), AQuestion.c_str(), Application().Title().c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// Both Allow flags must be set before the call: the information text is composed once here and
// does not follow a later change, whereas the buttons are refreshed at each tick. The same dialog
// can be run again, as the boxes are cleared and the wait starts anew.
bool TVornExceptionDialog::Execute(const TObject* ASender, const std::exception& AException) {
    memoException->BeginUpdate();
    memoException->Clear();
    memoException->Add(ExceptionMessage(AException));
    memoException->Add(L"");
    memoException->Add(L"Sender Class: " + ClassNameOf(ASender));
    memoException->Add(L"Class: " + ExceptionClassName(AException));
    const std::wstring trace = ExceptionStackTrace(AException);
    if (!IsBlank(trace)) {
        memoException->Add(L"Stack Trace:");
        std::size_t start = 0;
        while (start < trace.size()) {
            std::size_t end = trace.find_first_of(L"\r\n", start);
            if (end == std::wstring::npos) end = trace.size();
            memoException->Add(trace.substr(start, end - start));
            // Steps over CR LF as one break, over a lone CR or LF as one character: with "a", CR
            // LF, "b" the first end is 1 and the next start 3. At the end of the trace, compare
            // still accepts end == size, and start passes the size, which ends the loop.
            start = end + (trace.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
        }
    }
    memoException->EndUpdate();
    memoInformation->BeginUpdate();
    memoInformation->Clear();
    if (AllowErrorReport) {
        memoInformation->Add(L"We apologize for this inconvenience, " + Application().Title() +
                             L" provides a error logging facility to assist developers in continual improvements.");
        memoInformation->Add(L"");
        memoInformation->Add(L"Please submit an error report, no personal information is transmitted.");
    } else {
        // No report can be sent from here: the text says only what the user can do.
        memoInformation->Add(L"We apologize for this inconvenience: " + Application().Title() +
                             L" could not finish what it was doing.");
        memoInformation->Add(L"");
        memoInformation->Add(AllowTerminateApplication
                                 ? L"Choose Close to carry on, or Terminate to end " + Application().Title() + L"."
                                 : L"Choose Close to carry on.");
    }
    memoInformation->EndUpdate();

    // Centred on the owner's main form when it is on screen, else on the screen.
    RECT owner{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    // The dialog may itself be the main form, hence the comparison with this; then, as with a
    // hidden main form, the screen's rectangle stays in place.
    if (TForm* main = Application().MainForm(); main && main != this && ::IsWindowVisible(main->Handle()))
        ::GetWindowRect(main->Handle(), &owner);
    SetBounds((owner.left + owner.right - Width()) / 2, (owner.top + owner.bottom - Height()) / 2, Width(), Height());

    FAllowTerminateApplicationDateTime = CurrentTime();
    // A first update at once, so that the dialog opens with "Wait (5)" and the right captions
    // instead of those from the constructor.
    ActionListException->UpdateActions();
    FCountdown->SetEnabled(true);
    // The dialog shows with the keyboard on Send Error Report (on Close when there is no report).
    PostMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(AllowErrorReport ? btnSend->Handle() : btnCancel->Handle()), TRUE);
    const int result = ShowModal();
    FCountdown->SetEnabled(false);
    return result == mrOk;
}

// Answers the dialog manager's query for the default button with IDOK, so that Enter arrives as a
// WM_COMMAND with that id. A command from a real control carries its window handle in ALParam; it
// fails the tests for 0 below and goes on to TForm.
LRESULT TVornExceptionDialog::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case DM_GETDEFID:
            return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_COMMAND:
            // Enter and Esc, as the dialog manager reports them: Send Error Report and Cancel.
            if (ALParam == 0 && LOWORD(AWParam) == IDOK) {
                // Without a report the action is hidden, and Enter is swallowed without closing
                // the dialog.
                if (ActionSendErrorReport->Visible()) ActionSendErrorReport->Execute();
                return 0;
            }
            if (ALParam == 0 && LOWORD(AWParam) == IDCANCEL) {
                ActionCancel->Execute();
                return 0;
            }
            break;
        default: break;
    }
    return TForm::WndProc(AMsg, AWParam, ALParam);
}

void TVornExceptionDialog::ActionSendErrorReportExecute(TObject*) { ModalResult = mrOk; }

void TVornExceptionDialog::ActionSendErrorReportUpdate(TObject*) { ActionSendErrorReport->SetVisible(AllowErrorReport); }

// With a report on offer, giving it up needs a Yes; on No, ModalResult is left unchanged and the
// dialog stays open. Without one it closes at once.
void TVornExceptionDialog::ActionCancelExecute(TObject*) {
    if (AllowErrorReport) {
        if (Confirm(Format(L"Sending an error report can assist in the continued improvement of %s, are you certain "
                           L"you don't want to send an error report.",
                           {Application().Title()})))
            ModalResult = mrCancel;
        return;
    }
    ModalResult = mrCancel;
}

void TVornExceptionDialog::ActionCancelUpdate(TObject*) { ActionCancel->SetCaption(AllowErrorReport ? L"Cancel" : L"Close"); }

void TVornExceptionDialog::ActionTerminateApplicationExecute(TObject*) {
    if (Confirm(Format(L"Terminating %s will lose any unsaved changes, are you sure you want to continue?",
                       {Application().Title()})))
        Application().Terminate();
}

// Runs from Execute and then at each timer tick. Whole seconds are cut, not rounded: at 0 ms the
// caption is "Wait (5)", at 4300 ms 4 seconds have passed and it is "Wait (1)", and from 5000 ms
// on the action is enabled as "Terminate".
void TVornExceptionDialog::ActionTerminateApplicationUpdate(TObject*) {
    ActionTerminateApplication->SetVisible(AllowTerminateApplication);
    if (!AllowTerminateApplication) return;
    const long long seconds = MilliSecondsBetween(CurrentTime(), FAllowTerminateApplicationDateTime) / 1000;
    if (seconds < TerminateWaitSeconds) {
        ActionTerminateApplication->SetCaption(Format(L"Wait (%d)", {static_cast<int>(TerminateWaitSeconds - seconds)}));
        ActionTerminateApplication->SetEnabled(false);
    } else {
        ActionTerminateApplication->SetCaption(L"Terminate");
        ActionTerminateApplication->SetEnabled(true);
    }
}

}  // namespace vorn
