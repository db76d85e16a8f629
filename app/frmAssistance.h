// TfrmAssistance: the program's only window. A borderless window of 800 x 480 pixels at 96 DPI (scaled to the
// resolution of its monitor) that lives in the notification area: the tray icon's menu shows and hides it, closing
// it only hides it, and it answers the messages that a second start and the end of the Windows session send.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VornActions.h"
#include "VornApplication.h"
#include "VornControls.h"
#include "VornHtmlLabel.h"
#include "VornSysUtils.h"
#include "VornTimer.h"
#include "VornTrayIcon.h"
#include "SupportRequest.h"
#include "VornAutoUpdate.h"
#include "VornWindows.h"

namespace orvel {

// The framework names the window is written with.
using vorn::TObject;
using vorn::TDateTime;
using vorn::TVornAutoUpdate;
using vorn::TStringList;
using vorn::TVornObject;
using vorn::TVornComponent;
using vorn::TComponent;
using vorn::ui::TAlign;
using vorn::ui::TPanel;
using vorn::ui::TWindowlessPanel;
using vorn::ui::TAction;
using vorn::ui::TBevelKind;
using vorn::ui::TLabel;
using vorn::ui::TMouseButton;
using vorn::ui::TLed;
using vorn::ui::TTextAlign;
using vorn::ui::TMemo;
using vorn::ui::TImage;
using vorn::ui::THtmlLabel;
using vorn::ui::TForm;
using vorn::ui::TActionList;
using vorn::ui::TTrayIcon;
using vorn::ui::TTimer;
using vorn::ui::TPopupMenu;
using vorn::ui::TImageList;
using vorn::ui::TButton;
using vorn::ui::TControl;
using vorn::ui::TCustomControl;
using vorn::ui::TWindow;
using vorn::ui::TFontSpec;
using vorn::ui::TMargins;
using vorn::ui::Application;
using vorn::ui::TApplication;


// What the status panel shows about the machine. Each read may take time and may raise. Implemented over the
// framework's system information and service control modules.
class IAssistanceStatus {
public:
    virtual ~IAssistanceStatus() = default;
    virtual std::wstring NetworkIPAddress() = 0;
    virtual std::wstring NetworkComputerName() = 0;
    virtual std::wstring NetworkDomain() = 0;
    virtual std::wstring NetworkUserName() = 0;
    virtual std::wstring OSVersion() = 0;
    virtual std::wstring OSUptime() = 0;
    virtual std::wstring SessionType() = 0;
    virtual std::wstring RemoteIPAddress() = 0;
    // The last known answer; a source that probes in the background says when a new answer has come through
    // SetOnInternetConnected's handler (on the main thread).
    virtual bool InternetConnected() = 0;
    virtual void SetOnInternetConnected(std::function<void(bool AConnected)> /*AHandler*/) {}
    virtual std::vector<std::wstring> NetworkIPList() = 0;
    // Whether the Windows service of that name runs (the status panel asks for "tvnserver").
    virtual bool IsServiceRunning(const std::wstring& AServiceName) = 0;
    // A hint that a full refresh comes soon, with IsServiceRunning(AServiceName): a source may start its slow
    // reads now, in the background, and answer with them. The window gives it when it is made, so that the reads
    // overlap its showing, its menu and its first paint.
    virtual void PrepareRefresh(const std::wstring& /*AServiceName*/) {}
};

// The window's links to modules outside it. An empty member means the facility is not there: the window then
// leaves that part out (no status data).
struct TAssistanceServices {
    // Makes the status source on the first refresh.
    std::function<std::unique_ptr<IAssistanceStatus>()> CreateStatus;
    // Opens an address in the browser; by default ShellOpenURL.
    std::function<void(const std::wstring& AURL)> OpenURL;
    // Starts a program with the shell; by default ExecuteFile. The result is ignored.
    std::function<void(const std::wstring& AVerb, const std::wstring& AFile, const std::wstring& AParams,
                       const std::wstring& AFolder, int AShowCmd)>
        ExecuteFile;
    // Opens a folder in the shell's file window with the named files in it selected; by default
    // ShellOpenFolderAndSelect.
    std::function<void(const std::wstring& AFolder, const std::vector<std::wstring>& AFileNames)> OpenFolder;
    // Whether this process can install for the machine; by default ProcessElevation. (Wine has no UAC, and every
    // user is an administrator there: the tests answer for Windows.)
    std::function<vorn::TVornElevation()> Elevation;
    // Starts an installer with the shell, without waiting and without an error box of its own: AVerb "open", or
    // "runas" to have Windows ask for elevation. Whether it started; if not, AError is the system's error code
    // (ERROR_CANCELLED when the user declined). By default ExecuteFileEx.
    std::function<bool(const std::wstring& AVerb, const std::wstring& AFile, const std::wstring& AParams,
                       const std::wstring& AFolder, DWORD& AError)>
        StartInstaller;
};

// The support contacts and addresses of this deployment.
struct TDeploymentValues {
    std::wstring SupportEmail;
    std::wstring SupportPhone;
    std::wstring WebSite;        // https://... (the site's root)
    std::wstring ShortLinkHost;  // host name only; links are http://<host>/tv and /anydesk
    // The support e-mail's internet test: the web site's root over plain HTTP, unless the environment variable
    // ORVEL_INTERNET_PROBE_URL names another address (see InternetTestOverride).
    std::wstring InternetTestURL;
    // The automatic update's manifest (https://<download host>/products/orvel/update/autoupdate.ini) and the
    // minisign public key that signs it (the base64 line of its ".pub" file).
    std::wstring UpdateURL;
    std::wstring UpdatePublicKey;
    static TDeploymentValues Compiled();
    // The environment variable ORVEL_INTERNET_PROBE_URL, or empty text: the address that both internet tests (the
    // status panel's and the support e-mail's) use instead of their own.
    static std::wstring InternetTestOverride();
};

// Resource ids of the program's pictures.
constexpr int IDI_ORVEL = 1;
constexpr int IDB_MASCOT = 101;
constexpr int IDB_ACTIONS = 102;

class TfrmAssistance : public TForm {
public:
    explicit TfrmAssistance(TAssistanceServices AServices = {},
                            TDeploymentValues AValues = TDeploymentValues::Compiled());
    ~TfrmAssistance() override;

    // Components, as the window is designed.
    TWindowlessPanel* pnlLogo = nullptr;
    TImage* imgOrvel = nullptr;
    THtmlLabel* HTMLabel1 = nullptr;
    TWindowlessPanel* Panel2 = nullptr;
    TWindowlessPanel* Panel3 = nullptr;
    TLabel* lblTitle = nullptr;
    TButton* btnClose = nullptr;
    TWindowlessPanel* pnlMenu = nullptr;
    TWindowlessPanel* ScrollBoxMenu = nullptr;
    TWindowlessPanel* pnlSystemInformation = nullptr;
    TLabel* lblIPAddress = nullptr;
    TMemo* memoSystemInformation = nullptr;
    TWindowlessPanel* VornPanel1 = nullptr;
    TWindowlessPanel* pnlVNCServer = nullptr;
    TLed* ledVNCServer = nullptr;
    TLabel* lblVNCServer = nullptr;
    TWindowlessPanel* pnlInternetStatus = nullptr;
    TLed* ledInternetStatus = nullptr;
    TLabel* lblInternetStatus = nullptr;

    std::unique_ptr<TImageList> ImageList;
    std::unique_ptr<TActionList> ActionList;
    TAction* ActionShowHide = nullptr;
    TAction* ActionExit = nullptr;
    TAction* ActionEmailSupport = nullptr;
    TAction* ActionWebsite = nullptr;
    TAction* ActionBrixomTeamviewer = nullptr;
    TAction* ActionBrixomAnyDesk = nullptr;
    TAction* ActionCommandPrompt = nullptr;
    std::unique_ptr<TPopupMenu> PopupMenuTrayIcon;
    std::unique_ptr<TTrayIcon> TrayIcon;
    std::unique_ptr<TTimer> Timer;

    // State.
    bool AppActive() const noexcept { return FAppActive; }
    bool AppCanClose() const noexcept { return FAppCanClose; }
    TDateTime LastRefresh() const noexcept { return FLastRefresh; }
    // The arguments the window reads on its first activation (the program path excluded); the process's own
    // command line unless set.
    void SetCommandLine(std::vector<std::wstring> AArguments) { FCommandLine = std::move(AArguments); }

    // Event handlers.
    void FormCreate(TObject* ASender);
    void FormActivate(TObject* ASender);
    void FormCloseQuery(TObject* ASender, bool& ACanClose);
    void FormDestroy(TObject* ASender);
    void imgOrvelMouseDown(TObject* ASender, TMouseButton AButton, int AX, int AY);
    void btnCloseClick(TObject* ASender);
    void TrayIconDblClick(TObject* ASender, TMouseButton AButton);
    void PopupMenuTrayIconPopup(TObject* ASender);
    void ActionShowHideExecute(TObject* ASender);
    void ActionShowHideUpdate(TObject* ASender);
    void ActionExitExecute(TObject* ASender);
    void TimerTimer(TObject* ASender);
    void HTMLabel1AnchorClick(TObject* ASender, const std::wstring& AAnchor);
    void ActionEmailSupportExecute(TObject* ASender);
    void ActionWebsiteExecute(TObject* ASender);
    void ActionBrixomTeamviewerExecute(TObject* ASender);
    void ActionBrixomAnyDeskExecute(TObject* ASender);
    void ActionCommandPromptExecute(TObject* ASender);
    // Every exception that reaches the message loop: shown in the exception dialog, without the error report.
    void ApplicationEventsException(TObject* ASender, const std::exception& AException);

    // Operations.
    void ShowAssistance();
    void HideAssistance();
    bool IsAssistanceVisible() const;
    // Centred on the screen; where the screen is smaller than the window, its top left corner stays on it.
    void CenterOnScreen();
    void BuildMenuButtons(TActionList& AActionList);
    void ClearMenuButtons();
    void AddMenuButton(TAction& AAction);
    // The menu box as high as its buttons with their margins.
    void FitMenuBox();
    void BuildTrayIconMenu();
    bool ProcessCommandLine();
    void RefreshSystemInformation();
    void RefreshVNCServerStatus();
    void RefreshTrayIconHint();

    // The automatic update: made on the first activation, stopped (not waited for) when the window goes.
    void StartAutoUpdate();
    void StopAutoUpdate();
    TVornAutoUpdate* AutoUpdate() const noexcept { return FAutoUpdate; }
    // The updater's events: the window consents to every update, and starts the verified installer and ends.
    void HandleUpdateAvailable(TObject* ASender, const std::wstring& AApplicationName, const std::wstring& ANewVersion,
                               const std::wstring& AOldVersion, bool& AStartUpdate);
    void HandleUpdateComplete(TObject* ASender, const std::wstring& AFileName, const std::wstring& AParameters,
                              const std::wstring& AApplicationName, const std::wstring& ANewVersion,
                              const std::wstring& AOldVersion);

    // The support request of the e-mail action: made by the first request, reused by later ones.
    TSupportRequest* SupportRequest() const noexcept { return FSupportRequest.get(); }
    // Scans the machine into the support request (made on first use).
    bool ScanSystem();
    // One Simple MAPI message: recipients split at ",", the body as plain text, the attachments' files; true when
    // the mail program took it, false when the user cancelled; raises for any other mail error.
    bool SendEmail(const std::wstring& ARecipients, const std::wstring& ASubject, const std::wstring& ABody,
                   const TStringList* AAttachments, bool AShowDialog);
    // The support e-mail's way when no Simple MAPI mail program can take it: the report and the screenshot saved
    // in a folder of their own under the user's Documents (the temporary folder when that cannot be written), the
    // report put on the clipboard, the folder opened with both files selected, a mailto: message to the support
    // mailbox opened when a program takes such addresses, and one message telling the user what to do. Each step
    // is logged; only a failure to save the files raises.
    void HandOverSupportRequest(const std::wstring& ASubject, const std::wstring& ABody);

    // The process's command-line arguments without the program path.
    static std::vector<std::wstring> ProcessArguments();

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // The clock of the refresh cycle.
    virtual TDateTime CurrentTime() const;
    // The area the window is centred in: the primary screen, as it is now (read at each showing and at each
    // change of the display's size or resolution).
    virtual RECT ScreenArea() const;

private:
    void CreateComponents();
    void CreateActions();
    // The window's two kinds of log entries, both through the core's log routines with the window as sender: an
    // exception (error level) and one step of the program's life (information level).
    void LogException(const std::exception& AException) noexcept;
    void LogStep(const std::wstring& AMessage) noexcept;
    void LogWarning(const std::wstring& AMessage) noexcept;
    void LogDebug(const std::wstring& AMessage) noexcept;
    // The end of each update check: a failure as a warning with its reason (one line, the same text each time, so
    // that the log's repeat filter keeps a failure that repeats every minute to one line and a count), every other
    // outcome at debug level.
    void HandleUpdateChecked(const vorn::TVornUpdateCheck& ACheck);
    void OpenURL(const std::wstring& AURL);
    IAssistanceStatus* Status();

    TAssistanceServices FServices;
    TDeploymentValues FValues;
    std::unique_ptr<IAssistanceStatus> FVornSystemInformation;
    std::unique_ptr<TSupportRequest> FSupportRequest;
    TVornAutoUpdate* FAutoUpdate = nullptr;  // owned by its own thread
    bool FShowingException = false;          // the exception dialog is up
    bool FEmailing = false;  // an e-mail action is running (its scan and the mail dialog pump messages)
    std::wstring FUpdateWaitingVersion;  // the version that waits for an administrator (said once)
    bool FAppActive = false;
    bool FAppCanClose = true;
    TDateTime FLastRefresh = 0;
    std::vector<std::wstring> FCommandLine;
};

// The main form's global instance (set by the program while the window exists).
extern TfrmAssistance* frmAssistance;

}  // namespace orvel
