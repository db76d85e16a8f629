#include "frmAssistance.h"

#include <shlobj.h>

#include <algorithm>
#include <cmath>

#include "VornLogRoutines.h"
#include "VornExceptionDialog.h"
#include "VornProgressDialog.h"
#include "VornScopeExit.h"
#include "SupportHandOver.h"
#include "VornMapi.h"
#include "VornWindows.h"

using namespace vorn;
using namespace vorn::ui;

namespace orvel {

TfrmAssistance* frmAssistance = nullptr;

namespace {

constexpr UINT_PTR MoveByCaption = 0xF012;  // SC_MOVE with the caption as the grip
constexpr unsigned TimerInterval = 10000;
constexpr int FullRefreshSeconds = 14;  // a full refresh when more than this many whole seconds have passed
constexpr const wchar_t* VNCServiceName = L"tvnserver";  // the VNC server's service, for the status light

#ifndef ORVEL_SUPPORT_EMAIL
#error "ORVEL_SUPPORT_EMAIL is a deployment value set by the build"
#endif

#define ORVEL_WIDEN2(x) L##x
#define ORVEL_WIDEN(x) ORVEL_WIDEN2(x)

// The framework's shell helper (which passes the application's window as owner), in the window's argument order.
void ExecuteFileInWindowOrder(const std::wstring& AVerb, const std::wstring& AFile, const std::wstring& AParams,
                              const std::wstring& AFolder, int AShowCmd) {
    vorn::ExecuteFile(AVerb, AFile, AParams, AShowCmd, AFolder);
}

}  // namespace

TDeploymentValues TDeploymentValues::Compiled() {
    TDeploymentValues values{ORVEL_WIDEN(ORVEL_SUPPORT_EMAIL), ORVEL_WIDEN(ORVEL_SUPPORT_PHONE),
                             ORVEL_WIDEN(ORVEL_WEB_SITE), ORVEL_WIDEN(ORVEL_SHORT_LINK_HOST),
                             ORVEL_WIDEN(ORVEL_INTERNET_TEST_URL), ORVEL_WIDEN(ORVEL_UPDATE_URL),
                             ORVEL_WIDEN(ORVEL_UPDATE_PUBLIC_KEY)};
    const std::wstring overrideURL = InternetTestOverride();
    if (!overrideURL.empty()) values.InternetTestURL = overrideURL;
    // The manifest of a test or staging server; its signature must still verify with the compiled key.
    const std::wstring updateURL = GetEnvironmentString(L"ORVEL_UPDATE_URL");
    if (!updateURL.empty()) values.UpdateURL = updateURL;
    return values;
}

std::wstring TDeploymentValues::InternetTestOverride() { return GetEnvironmentString(L"ORVEL_INTERNET_PROBE_URL"); }

TfrmAssistance::TfrmAssistance(TAssistanceServices AServices, TDeploymentValues AValues)
    : TForm(L"TfrmAssistance", L"Assistance", 800, 480, WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU, WS_EX_CONTROLPARENT,
            TFormPosition::poScreenCenter),
      FServices(std::move(AServices)), FValues(std::move(AValues)),
      FCommandLine(ProcessArguments()) {
    if (!FServices.OpenURL) FServices.OpenURL = ShellOpenURL;
    if (!FServices.ExecuteFile) FServices.ExecuteFile = ExecuteFileInWindowOrder;
    if (!FServices.OpenFolder) FServices.OpenFolder = ShellOpenFolderAndSelect;
    if (!FServices.Elevation) FServices.Elevation = ProcessElevation;
    if (!FServices.StartInstaller)
        FServices.StartInstaller = [](const std::wstring& AVerb, const std::wstring& AFile, const std::wstring& AParams,
                                      const std::wstring& AFolder, DWORD& AError) {
            DWORD process = 0;
            if (ExecuteFileEx(AFile, AParams, AFolder, SW_SHOWNORMAL, process, AVerb, false, /*AErrorUI*/ false))
                return true;
            AError = ::GetLastError();
            return false;
        };
    SetName(L"frmAssistance");
    // Nothing in the window takes typed text: its keys are the buttons', and its first focus need not start the
    // input method.
    DisableInputMethod();
    CreateActions();
    {
        // One layout pass for the whole window once every control exists.
        TAlignLock layout(*this);
        CreateComponents();
    }
    // Laid out for 96 pixels per inch: scaled to the monitor's resolution, the action images with it.
    AddScaledImageList(*ImageList);
    ScaleForCurrentDpi();
    OnDpiChanged = [this](TObject*, int, int) { FitMenuBox(); };
    OnActivate = [this](TObject* S) { FormActivate(S); };
    OnCloseQuery = [this](TObject* S, bool& C) { FormCloseQuery(S, C); };
    Application().OnException = [this](const std::exception& E) { ApplicationEventsException(this, E); };
    // The owner of the shell's windows (its error messages, a program's first window).
    SetApplicationWindow(Application().Handle());
    FormCreate(this);
}

TfrmAssistance::~TfrmAssistance() {
    Application().OnException = nullptr;
    if (ApplicationWindow() == Application().Handle()) SetApplicationWindow(nullptr);
    try {
        FormDestroy(this);
    } catch (...) {
        Application().HandleException();
    }
    // The buttons refer to the actions: they go first.
    if (ScrollBoxMenu) ClearMenuButtons();
}

void TfrmAssistance::CreateActions() {
    ImageList = std::make_unique<TImageList>(24, 24);
    ImageList->AddResourceStrip(::GetModuleHandleW(nullptr), IDB_ACTIONS);
    ActionList = std::make_unique<TActionList>(this);
    ActionList->Images = ImageList.get();
    ActionShowHide = &ActionList->Add(L"ActionShowHide", -1, L"", L"Show");
    ActionExit = &ActionList->Add(L"ActionExit", -1, L"", L"Exit");
    ActionEmailSupport = &ActionList->Add(L"ActionEmailSupport", 1, L"Assistance", L"Help me Email Support", 5);
    ActionWebsite = &ActionList->Add(L"ActionWebsite", 1, L"Assistance", L"Show me the Brixom Consulting website", 3);
    ActionBrixomTeamviewer = &ActionList->Add(L"ActionBrixomTeamviewer", 1, L"Assistance",
                                              L"Download the Brixom Teamviewer Quick Connect", 3);
    ActionBrixomAnyDesk =
        &ActionList->Add(L"ActionBrixomAnyDesk", 1, L"Assistance", L"Download AnyDesk for Remote Support", 3);
    ActionCommandPrompt = &ActionList->Add(L"ActionCommandPrompt", 1, L"Assistance", L"Show the command prompt", 2);

    ActionShowHide->OnExecute = [this](TObject* S) { ActionShowHideExecute(S); };
    ActionShowHide->OnUpdate = [this](TObject* S) { ActionShowHideUpdate(S); };
    ActionExit->OnExecute = [this](TObject* S) { ActionExitExecute(S); };
    ActionEmailSupport->OnExecute = [this](TObject* S) { ActionEmailSupportExecute(S); };
    ActionWebsite->OnExecute = [this](TObject* S) { ActionWebsiteExecute(S); };
    ActionBrixomTeamviewer->OnExecute = [this](TObject* S) { ActionBrixomTeamviewerExecute(S); };
    ActionBrixomAnyDesk->OnExecute = [this](TObject* S) { ActionBrixomAnyDeskExecute(S); };
    ActionCommandPrompt->OnExecute = [this](TObject* S) { ActionCommandPromptExecute(S); };

    PopupMenuTrayIcon = std::make_unique<TPopupMenu>(this);
    PopupMenuTrayIcon->OnPopup = [this](TObject* S) { PopupMenuTrayIconPopup(S); };
    // As designed; rebuilt each time the menu pops up.
    PopupMenuTrayIcon->Items.Add().SetAction(ActionShowHide);
    PopupMenuTrayIcon->Items.Add().Caption = L"-";
    PopupMenuTrayIcon->Items.Add().SetAction(ActionExit);

    TrayIcon = std::make_unique<TTrayIcon>(this);
    {
        const int cx = ::GetSystemMetrics(SM_CXSMICON), cy = ::GetSystemMetrics(SM_CYSMICON);
        TrayIcon->TakeIcon(TUniqueHicon(static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_ORVEL), IMAGE_ICON, cx, cy, 0))));
    }
    TrayIcon->PopupMenu = PopupMenuTrayIcon.get();
    TrayIcon->OnDblClick = [this](TObject* S, TMouseButton B) { TrayIconDblClick(S, B); };

    Timer = std::make_unique<TTimer>(this);
    Timer->SetInterval(TimerInterval);
    Timer->SetEnabled(false);
    Timer->OnTimer = [this](TObject* S) { TimerTimer(S); };
}

void TfrmAssistance::CreateComponents() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const TMargins noBottom{3, 3, 3, 0};

    pnlLogo = &Add<TWindowlessPanel>(TBevelKind::bkTile);
    pnlLogo->SetName(L"pnlLogo");
    pnlLogo->SetWidth(222);
    pnlLogo->SetAlignWithMargins(true);
    pnlLogo->SetAlign(TAlign::alLeft);

    const std::wstring html = L"<P align=\"center\"><B>Phone:</B> " + FValues.SupportPhone +
                              L"</P><P align=\"center\"><B>Email:</B> <A href=\"mailto:" + FValues.SupportEmail +
                              L"\">" + FValues.SupportEmail + L"</A></P>";
    HTMLabel1 = &pnlLogo->Add<THtmlLabel>(html);
    HTMLabel1->SetName(L"HTMLabel1");
    HTMLabel1->SetHeight(36);
    HTMLabel1->SetAlign(TAlign::alBottom);
    HTMLabel1->OnAnchorClick = [this](TObject* S, const std::wstring& A) { HTMLabel1AnchorClick(S, A); };

    imgOrvel = &pnlLogo->Add<TImage>(instance, IDB_MASCOT);
    imgOrvel->SetName(L"imgOrvel");
    imgOrvel->SetCaption(L"Orvel Assistance mascot");
    imgOrvel->SetAlignWithMargins(true);
    imgOrvel->SetAlign(TAlign::alClient);
    imgOrvel->OnMouseDown = [this](TObject* S, TMouseButton B, int X, int Y) { imgOrvelMouseDown(S, B, X, Y); };

    Panel2 = &Add<TWindowlessPanel>(TBevelKind::bkNone);
    Panel2->SetName(L"Panel2");
    Panel2->SetAlign(TAlign::alClient);

    Panel3 = &Panel2->Add<TWindowlessPanel>(TBevelKind::bkTile);
    Panel3->SetName(L"Panel3");
    Panel3->SetHeight(41);
    Panel3->SetAlignWithMargins(true);
    Panel3->SetAlign(TAlign::alTop);

    btnClose = &Panel3->Add<TButton>(L"X", /*ATabStop*/ false, /*AWordWrap*/ true);
    btnClose->SetName(L"btnClose");
    btnClose->SetWidth(22);
    btnClose->SetAlignWithMargins(true);
    btnClose->SetAlign(TAlign::alRight);
    btnClose->OnClick = [this](TObject* S) { btnCloseClick(S); };

    lblTitle = &Panel3->Add<TLabel>(L"How can I help?");
    lblTitle->SetName(L"lblTitle");
    lblTitle->Alignment = TTextAlign::taCenter;
    lblTitle->SetAlignWithMargins(true);
    lblTitle->SetAlign(TAlign::alClient);
    lblTitle->OnMouseDown = [this](TObject* S, TMouseButton B, int X, int Y) { imgOrvelMouseDown(S, B, X, Y); };

    pnlSystemInformation = &Panel2->Add<TWindowlessPanel>(TBevelKind::bkTile);
    pnlSystemInformation->SetName(L"pnlSystemInformation");
    pnlSystemInformation->SetHeight(157);
    pnlSystemInformation->SetAlignWithMargins(true);
    pnlSystemInformation->SetAlign(TAlign::alBottom);

    VornPanel1 = &pnlSystemInformation->Add<TWindowlessPanel>(TBevelKind::bkNone);
    VornPanel1->SetName(L"VornPanel1");
    VornPanel1->SetHeight(32);
    VornPanel1->SetAlign(TAlign::alBottom);

    pnlVNCServer = &VornPanel1->Add<TWindowlessPanel>(TBevelKind::bkNone);
    pnlVNCServer->SetName(L"pnlVNCServer");
    pnlVNCServer->SetWidth(101);
    pnlVNCServer->SetAlign(TAlign::alLeft);
    ledVNCServer = &pnlVNCServer->Add<TLed>();
    ledVNCServer->SetName(L"ledVNCServer");
    ledVNCServer->SetCaption(L"VNC Server");
    ledVNCServer->SetStatusTexts(L"running", L"not running");
    ledVNCServer->SetAlignWithMargins(true);
    ledVNCServer->SetAlign(TAlign::alLeft);
    lblVNCServer = &pnlVNCServer->Add<TLabel>(L"VNC Server");
    lblVNCServer->SetName(L"lblVNCServer");
    lblVNCServer->SetAlign(TAlign::alClient);

    pnlInternetStatus = &VornPanel1->Add<TWindowlessPanel>(TBevelKind::bkNone);
    pnlInternetStatus->SetName(L"pnlInternetStatus");
    pnlInternetStatus->SetWidth(101);
    pnlInternetStatus->SetAlign(TAlign::alRight);
    ledInternetStatus = &pnlInternetStatus->Add<TLed>();
    ledInternetStatus->SetName(L"ledInternetStatus");
    ledInternetStatus->SetCaption(L"Internet");
    ledInternetStatus->SetStatusTexts(L"connected", L"not connected");
    ledInternetStatus->SetAlignWithMargins(true);
    ledInternetStatus->SetAlign(TAlign::alLeft);
    lblInternetStatus = &pnlInternetStatus->Add<TLabel>(L"Internet");
    lblInternetStatus->SetName(L"lblInternetStatus");
    lblInternetStatus->SetAlign(TAlign::alClient);

    memoSystemInformation = &pnlSystemInformation->Add<TMemo>(true);
    memoSystemInformation->SetName(L"memoSystemInformation");
    memoSystemInformation->SetHeight(71);
    memoSystemInformation->SetMargins(noBottom);
    memoSystemInformation->SetAlignWithMargins(true);
    memoSystemInformation->SetAlign(TAlign::alBottom);

    lblIPAddress = &pnlSystemInformation->Add<TLabel>(L"");
    lblIPAddress->SetName(L"lblIPAddress");
    lblIPAddress->Alignment = TTextAlign::taCenter;
    lblIPAddress->WordWrap = true;
    lblIPAddress->SetAlignWithMargins(true);
    lblIPAddress->SetAlign(TAlign::alClient);

    pnlMenu = &Panel2->Add<TWindowlessPanel>(TBevelKind::bkTile);
    pnlMenu->SetName(L"pnlMenu");
    pnlMenu->SetAlignWithMargins(true);
    pnlMenu->SetAlign(TAlign::alClient);

    ScrollBoxMenu = &pnlMenu->Add<TWindowlessPanel>(TBevelKind::bkNone);
    ScrollBoxMenu->SetName(L"ScrollBoxMenu");
    ScrollBoxMenu->SetHeight(0);
    ScrollBoxMenu->SetAlign(TAlign::alTop);
}

// ---------------------------------------------------------------------------------------------------------------
// Form events

void TfrmAssistance::FormCreate(TObject*) {
    FAppActive = false;
    TrayIcon->SetActive(true);
    TFontSpec title = lblTitle->Font();
    title.Size *= 2;
    lblTitle->SetFont(title);
    TFontSpec ip = lblIPAddress->Font();
    ip.Size *= 2;
    lblIPAddress->SetFont(ip);
    CenterOnScreen();
    FAppCanClose = true;
    FLastRefresh = 0;
    // The first activation's slow reads (the service query waits on the service manager) run while the window is
    // shown, its menu built and painted.
    try {
        if (IAssistanceStatus* status = Status()) status->PrepareRefresh(VNCServiceName);
    } catch (const std::exception& e) {
        LogException(e);
    }
}

void TfrmAssistance::FormActivate(TObject* ASender) {
    if (!FAppActive) {
        FAppActive = true;
        LogStep(L"Started");
        RefreshTrayIconHint();
        BuildMenuButtons(*ActionList);
        ProcessCommandLine();
        StartAutoUpdate();
        FAppCanClose = false;
        Timer->SetEnabled(true);
        // The buttons did not exist when the window took the activation: the first usable one takes the keyboard.
        ActionList->UpdateActions();
        if (IsAssistanceVisible() && !::IsChild(Handle(), ::GetFocus())) {
            if (HWND first = ::GetNextDlgTabItem(Handle(), nullptr, FALSE)) ::SetFocus(first);
        }
        // The first activation comes while the window is being shown: paint it now, so the user sees the window
        // and its menu during the first (slow) status reads rather than an empty frame.
        if (IsAssistanceVisible()) ::RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    TimerTimer(ASender);
}

void TfrmAssistance::FormCloseQuery(TObject*, bool& ACanClose) {
    ACanClose = FAppCanClose;
    if (ACanClose) {
        Timer->SetEnabled(false);
    } else {
        HideAssistance();
    }
}

void TfrmAssistance::FormDestroy(TObject*) {
    StopAutoUpdate();
    FVornSystemInformation.reset();
    FSupportRequest.reset();
}

void TfrmAssistance::imgOrvelMouseDown(TObject*, TMouseButton AButton, int, int) {
    if (AButton != TMouseButton::mbLeft) return;
    ::ReleaseCapture();
    ::SendMessageW(Handle(), WM_SYSCOMMAND, MoveByCaption, 0);
}

void TfrmAssistance::btnCloseClick(TObject*) { ActionShowHide->Execute(); }

void TfrmAssistance::TrayIconDblClick(TObject*, TMouseButton AButton) {
    if (AButton == TMouseButton::mbLeft) ShowAssistance();
}

void TfrmAssistance::PopupMenuTrayIconPopup(TObject*) { BuildTrayIconMenu(); }

void TfrmAssistance::ActionShowHideExecute(TObject*) {
    if (IsAssistanceVisible()) {
        HideAssistance();
    } else {
        ShowAssistance();
    }
}

void TfrmAssistance::ActionShowHideUpdate(TObject*) {
    ActionShowHide->SetCaption(IsAssistanceVisible() ? L"Hide" : L"Show");
}

void TfrmAssistance::ActionExitExecute(TObject*) {
    LogStep(L"Exiting");
    FAppCanClose = true;
    Close();
}

void TfrmAssistance::HTMLabel1AnchorClick(TObject*, const std::wstring&) {
    // Whatever the link: the same support e-mail as the button; the silent abort ends the click, so the label
    // never opens the bare mailto link as well.
    ActionEmailSupport->Execute();
    throw EAbort();
}

void TfrmAssistance::ActionEmailSupportExecute(TObject*) {
    // The scan and the mail program's dialog let messages through: a second click meanwhile starts nothing.
    if (FEmailing) return;
    FEmailing = true;
    const auto done = ScopeExit([this]() noexcept { FEmailing = false; });

    LogStep(L"Support e-mail requested");
    bool scanned = false;
    {
        // The user sees that the e-mail is on its way: a progress window from the first notice, which comes once
        // the screenshot is taken (so the window is never in it), until the scan is done, before any mail window.
        std::unique_ptr<TVornProgressDialog> progress;
        if (!FSupportRequest) FSupportRequest = std::make_unique<TSupportRequest>(FValues.InternetTestURL);
        // A handler the request had before hears every notice too.
        TOnProgress previous = std::move(FSupportRequest->OnProgress);
        FSupportRequest->OnProgress = [&](const TObject* ASender, int APercent, const std::wstring& AText,
                                          bool& ACancel) {
            if (previous) previous(ASender, APercent, AText, ACancel);
            try {
                if (!progress) {
                    progress = std::make_unique<TVornProgressDialog>();
                    progress->SetProcessMessageDelay(-1);
                    progress->Show(L"Preparing your support e-mail...", psNormal, false);
                }
                progress->Progress(APercent, AText);
            } catch (const std::exception& e) {
                LogException(e);  // the progress window never stops the e-mail
            }
        };
        const auto detach = ScopeExit([&]() noexcept { FSupportRequest->OnProgress = std::move(previous); });
        scanned = ScanSystem();
    }
    if (!scanned) {
        ::MessageBoxW(IsAssistanceVisible() ? Handle() : nullptr, L"Failed to obtain system information.",
                      Application().Title().c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    HideAssistance();
    TStringList attachments;
    attachments.Add(FSupportRequest->Screenshot());
    const std::wstring body = FSupportRequest->AsXML();
    const std::wstring subject =
        Format(L"[Support Request] %s\\%s (%s - %s)",
               {FSupportRequest->NetworkDomain(), FSupportRequest->NetworkUsername(),
                FSupportRequest->NetworkIPAddress(), FSupportRequest->NetworkHostName()});
    try {
        SendEmail(FValues.SupportEmail, subject, body, &attachments, true);
    } catch (const EVornMapiError& e) {
        // A refusal of a working mail program reaches the exception dialog; no mail program at all is the usual
        // case on a new PC, and the request still goes out, by the user's hand.
        if (!e.NoMailProgram()) throw;
        LogStep(L"The support e-mail cannot go through Simple MAPI: " + e.Message());
        HandOverSupportRequest(subject, body);
    }
}

void TfrmAssistance::HandOverSupportRequest(const std::wstring& ASubject, const std::wstring& ABody) {
    const std::wstring documents = GetSpecialFolder(CSIDL_PERSONAL);
    std::wstring folder;
    try {
        if (documents.empty()) throw Exception(L"The user's Documents folder is unknown.");
        folder = SaveHandOverFiles(documents, CurrentTime(), ABody, FSupportRequest->Screenshot());
    } catch (const std::exception& e) {
        LogException(e);
        folder = SaveHandOverFiles(GetTempDirectory(), CurrentTime(), ABody, FSupportRequest->Screenshot());
    }
    LogStep(L"Support request saved in " + folder);
    try {
        SetClipboardText(ABody);
        LogStep(L"Support request put on the clipboard");
    } catch (const std::exception& e) {
        LogException(e);
    }
    bool folderOpened = false;
    try {
        FServices.OpenFolder(folder, {HandOverReportName, HandOverScreenshotName});
        folderOpened = true;
        LogStep(L"Folder of the support request opened");
    } catch (const std::exception& e) {
        LogException(e);
    }
    bool messageOpened = false;
    if (HasMailtoHandler()) {
        DWORD process = 0;
        messageOpened = ExecuteFileEx(HandOverMailto(FValues.SupportEmail, ASubject, folder), L"", L"",
                                      SW_SHOWNORMAL, process, L"open", false, /*AErrorUI*/ false);
        const DWORD error = messageOpened ? 0 : ::GetLastError();
        LogStep(messageOpened ? L"New message to " + FValues.SupportEmail + L" opened"
                              : L"The mailto: handler did not start: " + SysErrorMessage(error));
    } else {
        LogStep(L"No program takes mailto: addresses");
    }
    ::MessageBoxW(nullptr,
                  HandOverMessage(FValues.SupportEmail, FValues.SupportPhone, folder, messageOpened, folderOpened)
                      .c_str(),
                  Application().Title().c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool TfrmAssistance::ScanSystem() {
    if (!FSupportRequest) FSupportRequest = std::make_unique<TSupportRequest>(FValues.InternetTestURL);
    return FSupportRequest->SystemScan();
}

bool TfrmAssistance::SendEmail(const std::wstring& ARecipients, const std::wstring& ASubject,
                               const std::wstring& ABody, const TStringList* AAttachments, bool AShowDialog) {
    TVornEmail mail;
    TStringList recipients;
    mail.Clear();
    // Pieces are neither trimmed nor skipped when empty: "a,,b" is three recipients.
    SplitText(recipients, ARecipients, L",");
    for (int i = 0; i < recipients.Count(); ++i) mail.AddRecipient(recipients[i], recipients[i], rkTO, L"");
    mail.Subject = ASubject;
    mail.Body = ABody;
    if (AAttachments)
        for (int i = 0; i < AAttachments->Count(); ++i) mail.AddAttachment((*AAttachments)[i]);
    mail.ParentWindow = Application().Handle();
    return mail.Send(AShowDialog);
}

void TfrmAssistance::ActionWebsiteExecute(TObject*) {
    HideAssistance();
    OpenURL(FValues.WebSite);
}

void TfrmAssistance::ActionBrixomTeamviewerExecute(TObject*) {
    HideAssistance();
    OpenURL(L"http://" + FValues.ShortLinkHost + L"/tv");
}

void TfrmAssistance::ActionBrixomAnyDeskExecute(TObject*) {
    HideAssistance();
    OpenURL(L"http://" + FValues.ShortLinkHost + L"/anydesk");
}

void TfrmAssistance::ActionCommandPromptExecute(TObject*) {
    HideAssistance();
    const std::wstring folder = GetUserProfileFolder();
    LogStep(L"Opening the command prompt in " + folder);
    FServices.ExecuteFile(L"open", L"cmd.exe", L"", folder, SW_SHOWNORMAL);
}

void TfrmAssistance::OpenURL(const std::wstring& AURL) {
    LogStep(L"Opening " + AURL);
    FServices.OpenURL(AURL);
}

// ---------------------------------------------------------------------------------------------------------------
// Update and error hooks

void TfrmAssistance::StartAutoUpdate() {
    if (FAutoUpdate) StopAutoUpdate();
    FAutoUpdate = TVornAutoUpdate::Create();
    FAutoUpdate->ApplicationName = L"OrvelAssistance";
    FAutoUpdate->AutoUpdate = true;
    FAutoUpdate->UpdateURL = FValues.UpdateURL;
    FAutoUpdate->PublicKey = WideToUtf8(FValues.UpdatePublicKey);
    FAutoUpdate->OnUpdateAvailable = [this](TObject* S, const std::wstring& A, const std::wstring& N,
                                            const std::wstring& O, bool& Start) { HandleUpdateAvailable(S, A, N, O, Start); };
    FAutoUpdate->OnUpdateComplete = [this](TObject* S, const std::wstring& F, const std::wstring& P,
                                           const std::wstring& A, const std::wstring& N,
                                           const std::wstring& O) { HandleUpdateComplete(S, F, P, A, N, O); };
    // How every check ended: why one did not go through (no answer, a refused signature, a broken download) as a
    // warning, the rest at debug level.
    FAutoUpdate->OnUpdateChecked = [this](TObject*, const vorn::TVornUpdateCheck& C) { HandleUpdateChecked(C); };
    FAutoUpdate->SetActive(true);
    // The thread was waiting for settings: the first check starts now.
    FAutoUpdate->CheckNow();
}

void TfrmAssistance::StopAutoUpdate() {
    if (!FAutoUpdate) return;
    FAutoUpdate->SetActive(false);
    // Events run on this thread, and so does this: once they are cleared, no running check reaches the window.
    FAutoUpdate->OnUpdateAvailable = nullptr;
    FAutoUpdate->OnUpdateComplete = nullptr;
    FAutoUpdate->OnUpdateChecked = nullptr;
    FAutoUpdate->Terminate();  // the thread ends on its own and frees the updater
    FAutoUpdate = nullptr;
}

void TfrmAssistance::HandleUpdateAvailable(TObject*, const std::wstring&, const std::wstring&, const std::wstring&,
                                           bool& AStartUpdate) {
    AStartUpdate = true;
}

void TfrmAssistance::HandleUpdateComplete(TObject*, const std::wstring& AFileName, const std::wstring& AParameters,
                                          const std::wstring&, const std::wstring& ANewVersion, const std::wstring&) {
    // The file is the one the updater verified against the signed update information.
    if (!FileExists(AFileName)) {
        LogStep(Format(L"The installer of version %s is gone: %s", {ANewVersion, AFileName}));
        return;
    }
    // The package installs for the machine. Started at logon, the program runs with the user's filtered token even
    // for an administrator, and a silent installer cannot ask for elevation by itself: Windows is asked to
    // ("runas"), where the user can grant it. A standard user cannot: the program then stays as it is.
    const TVornElevation elevation = FServices.Elevation();
    if (elevation == TVornElevation::CannotElevate) {
        if (FUpdateWaitingVersion != ANewVersion) {
            FUpdateWaitingVersion = ANewVersion;
            LogWarning(Format(L"The update to version %s waits for an administrator or the deployment tool: this "
                              L"account cannot install it",
                              {ANewVersion}));
        }
        return;
    }
    // A Windows Installer package goes through msiexec, so that there is a program for Windows to elevate.
    std::wstring file = AFileName, parameters = AParameters;
    if (AFileName.size() > 4 && SameText(std::wstring_view(AFileName).substr(AFileName.size() - 4), L".msi")) {
        file = GetSpecialFolder(CSIDL_SYSTEM) + L"\\msiexec.exe";
        parameters = L"/i \"" + AFileName + L"\"" + (AParameters.empty() ? L"" : L" " + AParameters);
    }
    DWORD error = 0;
    // A start that fails or is declined leaves the program running without a word to the user (the log has it):
    // the update is tried again at a later check.
    if (!FServices.StartInstaller(elevation == TVornElevation::CanElevate ? L"runas" : L"open", file, parameters,
                                  GetApplicationFolder(), error)) {
        if (error == ERROR_CANCELLED)
            LogStep(Format(L"The installer of version %s was not started: running it as administrator was declined",
                           {ANewVersion}));
        else
            LogStep(Format(L"The installer of version %s did not start (error %d): %s",
                           {ANewVersion, static_cast<int>(error), AFileName}));
        return;
    }
    LogStep(L"Installing version " + ANewVersion + L": " + AFileName);
    Application().Terminate();
}

void TfrmAssistance::HandleUpdateChecked(const vorn::TVornUpdateCheck& ACheck) {
    switch (ACheck.Outcome) {
        case vorn::ucFailed: LogWarning(L"Update check failed: " + ACheck.Reason); break;
        case vorn::ucUpToDate: LogDebug(L"Update check: version " + ACheck.CurrentVersion + L" is up to date"); break;
        case vorn::ucUpdateReady:
            LogDebug(L"Update check: version " + ACheck.OfferedVersion + L" offered over " + ACheck.CurrentVersion +
                     L", downloaded and verified");
            break;
        case vorn::ucUpdateDeclined:
            LogDebug(L"Update check: version " + ACheck.OfferedVersion + L" offered over " + ACheck.CurrentVersion +
                     L", not taken: " + ACheck.Reason);
            break;
    }
}

void TfrmAssistance::ApplicationEventsException(TObject* ASender, const std::exception& AException) {
    // One dialog at a time: what fails while it is up goes to the log instead of a second dialog on top.
    if (FShowingException) {
        LogException(AException);
        return;
    }
    FShowingException = true;
    const auto done = ScopeExit([this]() noexcept { FShowingException = false; });
    LogException(AException);
    TVornExceptionDialog dialog;
    dialog.AllowErrorReport = false;
    dialog.Execute(ASender, AException);
}

// ---------------------------------------------------------------------------------------------------------------
// Showing and hiding

void TfrmAssistance::ShowAssistance() {
    Application().ShowApplication();
    CenterOnScreen();
    Application().BringToFront();
    BringToFront();
    // The first button of the menu that can take the keyboard takes it.
    for (int i = 0; i < ScrollBoxMenu->ControlCount(); ++i) {
        if (TControl& button = ScrollBoxMenu->Controls(i); button.CanFocus()) {
            button.SetFocus();
            break;
        }
    }
}

void TfrmAssistance::HideAssistance() { Application().HideApplication(); }

bool TfrmAssistance::IsAssistanceVisible() const { return Application().ApplicationVisible(); }

RECT TfrmAssistance::ScreenArea() const {
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

void TfrmAssistance::CenterOnScreen() {
    const RECT area = ScreenArea();
    const int left = std::max<int>(area.left, area.left + (area.right - area.left) / 2 - Width() / 2);
    const int top = std::max<int>(area.top, area.top + (area.bottom - area.top) / 2 - Height() / 2);
    SetBounds(left, top, Width(), Height());
}

// ---------------------------------------------------------------------------------------------------------------
// Menus

void TfrmAssistance::BuildMenuButtons(TActionList& AActionList) {
    // The buttons are made while the window is being shown: drawn once, when they are all in place.
    TRedrawLock drawing(*pnlMenu);
    TAlignLock layout(*pnlMenu);
    ClearMenuButtons();
    for (int i = 0; i < AActionList.Count(); ++i)
        if (AActionList.Actions(i).Tag == 1) AddMenuButton(AActionList.Actions(i));
}

void TfrmAssistance::ClearMenuButtons() {
    while (ScrollBoxMenu->ControlCount() > 0)
        ScrollBoxMenu->RemoveControl(ScrollBoxMenu->Controls(ScrollBoxMenu->ControlCount() - 1));
}

void TfrmAssistance::AddMenuButton(TAction& AAction) {
    // Made with the action's caption: the action then finds it there and leaves the window's text alone.
    TButton& button = ScrollBoxMenu->Add<TButton>(AAction.Caption());
    button.SetAlignWithMargins(true);
    button.SetAction(&AAction);
    // Below the buttons already there.
    button.SetTop(ScrollBoxMenu->Height());
    button.SetAlign(TAlign::alTop);
    button.SetHeight(btnClose->Height());
    FitMenuBox();
}

void TfrmAssistance::FitMenuBox() {
    int height = 0;
    for (int i = 0; i < ScrollBoxMenu->ControlCount(); ++i) {
        const TControl& c = ScrollBoxMenu->Controls(i);
        height += c.Height() + c.Margins().Top + c.Margins().Bottom;
    }
    ScrollBoxMenu->SetHeight(height);
}

void TfrmAssistance::BuildTrayIconMenu() {
    TMenuItem& items = PopupMenuTrayIcon->Items;
    items.Clear();
    if (ActionList->Count() > 0) {
        for (int i = 0; i < ActionList->Count(); ++i) {
            TAction& action = ActionList->Actions(i);
            if (action.Tag == -1) continue;
            TMenuItem* category = items.Find(action.Category);
            if (!category) category = &items.Insert(0);
            category->Caption = action.Category;
            category->Add().SetAction(&action);
        }
        items.Add().Caption = L"-";
    }
    TMenuItem& show = items.Add();
    show.SetAction(ActionShowHide);
    show.Default = true;
    items.Add().Caption = L"-";
    items.Add().SetAction(ActionExit);
}

bool TfrmAssistance::ProcessCommandLine() {
    for (const std::wstring& argument : FCommandLine)
        if (UpperCase(argument).find(L"/HIDE") != std::wstring::npos) {
            LogStep(L"Hidden by the command line: " + argument);
            HideAssistance();
        }
    return true;
}

std::vector<std::wstring> TfrmAssistance::ProcessArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    const TUniqueHLocal argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!argv) return arguments;
    const auto* words = static_cast<LPWSTR*>(argv.get());
    for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
    return arguments;
}

// ---------------------------------------------------------------------------------------------------------------
// Status

TDateTime TfrmAssistance::CurrentTime() const { return Now(); }

IAssistanceStatus* TfrmAssistance::Status() {
    if (!FVornSystemInformation && FServices.CreateStatus) {
        FVornSystemInformation = FServices.CreateStatus();
        // The probe's answer comes later: the light follows it at once, not at the next refresh.
        if (FVornSystemInformation)
            FVornSystemInformation->SetOnInternetConnected([this](bool AConnected) {
                if (ledInternetStatus) ledInternetStatus->SetStatus(AConnected);
            });
    }
    return FVornSystemInformation.get();
}

void TfrmAssistance::LogStep(const std::wstring& AMessage) noexcept {
    try {
        vorn::logroutines::LogMessage(this, AMessage, false);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void TfrmAssistance::LogWarning(const std::wstring& AMessage) noexcept {
    try {
        vorn::logroutines::LogWarning(this, AMessage);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void TfrmAssistance::LogDebug(const std::wstring& AMessage) noexcept {
    try {
        vorn::logroutines::LogDebug(this, L"", AMessage);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void TfrmAssistance::LogException(const std::exception& AException) noexcept {
    try {
        vorn::logroutines::LogException(this, AException, {});
    } catch (...) {
        // Logging never fails the caller.
    }
}

void TfrmAssistance::TimerTimer(TObject*) {
    // Whole seconds, counted from whole milliseconds: a day fraction times 86400 can fall a hair short of 15.
    const long long milliseconds = std::llround(std::fabs(CurrentTime() - FLastRefresh) * 86400000.0);
    const long long seconds = milliseconds / 1000;
    if (seconds > FullRefreshSeconds) {
        RefreshSystemInformation();
        RefreshVNCServerStatus();
        FLastRefresh = CurrentTime();
    }
    RefreshTrayIconHint();
}

void TfrmAssistance::RefreshSystemInformation() {
    IAssistanceStatus* status = nullptr;
    try {
        status = Status();
    } catch (const std::exception& e) {
        LogException(e);
    }
    if (!status) return;
    try {
        lblIPAddress->SetCaption(Format(L"IP Address: %s", {status->NetworkIPAddress()}));
        lblIPAddress->SetHint(status->NetworkComputerName());
        memoSystemInformation->Clear();
        {
            memoSystemInformation->BeginUpdate();
            // The memo draws again however the reads end.
            const auto update = ScopeExit([this]() noexcept {
                try {
                    memoSystemInformation->EndUpdate();
                } catch (...) {
                }
            });
            memoSystemInformation->Add(status->NetworkDomain() + L"\\" + status->NetworkUserName());
            memoSystemInformation->Add(status->OSVersion());
            memoSystemInformation->Add(status->OSUptime());
            memoSystemInformation->Add(
                Format(L"%s (Remote IP: %s)", {status->SessionType(), status->RemoteIPAddress()}));
        }
        ::SendMessageW(memoSystemInformation->Handle(), EM_SCROLLCARET, 0, 0);
        ledInternetStatus->SetStatus(status->InternetConnected());
    } catch (const std::exception& e) {
        LogException(e);
    }
}

void TfrmAssistance::RefreshVNCServerStatus() {
    try {
        if (IAssistanceStatus* status = Status()) ledVNCServer->SetStatus(status->IsServiceRunning(VNCServiceName));
    } catch (const std::exception& e) {
        LogException(e);
    }
}

void TfrmAssistance::RefreshTrayIconHint() {
    std::wstring hint = Application().Title();
    try {
        if (IAssistanceStatus* status = Status()) {
            std::wstring lines;
            for (const auto& ip : status->NetworkIPList()) lines += ip + L"\r\n";
            hint = Application().Title() + L"\r\n" + lines;
        }
    } catch (const std::exception& e) {
        LogException(e);
    }
    TrayIcon->SetHint(hint);
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

LRESULT TfrmAssistance::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_COMMAND:
            // Esc, as the dialog manager reports it (no control sent it): the window goes to the tray, as with its
            // close button.
            if (LOWORD(AWParam) == IDCANCEL && (!ALParam || !TWindow::FromHandle(reinterpret_cast<HWND>(ALParam)))) {
                if (IsAssistanceVisible()) btnCloseClick(this);
                return 0;
            }
            break;
        case WM_USER:
            if (AWParam >= 1 && AWParam <= 3)
                LogStep(Format(L"Message WM_USER %d received", {static_cast<int>(AWParam)}));
            switch (AWParam) {
                case 1: ShowAssistance(); break;
                case 2: HideAssistance(); break;
                case 3: ActionExit->Execute(); break;
                default: break;
            }
            return 0;
        case WM_DISPLAYCHANGE:
            // A new size or resolution of the screen: a shown window is centred on it again (a hidden one is
            // centred when it is shown).
            if (IsAssistanceVisible()) CenterOnScreen();
            break;
        case WM_QUERYENDSESSION:
            LogStep(L"The Windows session is ending");
            FAppCanClose = true;
            Close();
            return 1;
        case WM_ENDSESSION:
            FAppCanClose = true;
            return CloseQuery() ? 1 : 0;
        default: break;
    }
    return TForm::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace orvel
