// The window's update and error hooks under Wine: the updater started by the first activation against a signed
// manifest of the tests (served on 127.0.0.1), the verified installer started and the program ended; a missing or
// unstartable installer leaves it running; every exception that reaches the message loop opens the exception dialog
// without the error report, and one raised while the dialog is up opens no second one.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "MailTestSupport.h"
#include "NetPeers.h"
#include "SystemTestSupport.h"
#include "TestSigner.h"
#include "UiTestSupport.h"
#include "VornSignature.h"
#include "VornSync.h"
#include "VornWindows.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;
using orvel::test::TMessageBoxWatcher;
using vorn::test::HostPath;
using vorn::test::TRecorderLog;
using vorn::ui::test::Pump;
using vorn::ui::test::PumpUntil;

namespace {

struct UpdateHooks : ::testing::Test {
    void SetUp() override {
        vorn::SetMainThread();  // the updater's events come through Synchronize
        Application().Initialize();
        Application().SetTitle(L"Brixom Assistance");
    }
    void TearDown() override {
        Form.reset();
        Pump();
        for (const auto& name : Served) TNetPeers::Get().Unserve(name);
    }
    void StartUp(const std::wstring& AUpdateURL, const std::string& APublicKey) {
        Form = std::make_unique<TfrmAssistance>(
            Services, TDeploymentValues{L"help@orvel.example", L"555 0100", L"https://www.orvel.example/",
                                        L"go.orvel.example", L"http://127.0.0.1:1/", AUpdateURL,
                                        vorn::Utf8ToWide(APublicKey)});
        Form->SetCommandLine({});
        Application().ShowApplication();
        ::SendMessageW(Form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
        Quit = Pump();
    }
    // The menu's button of AAction, or null.
    HWND MenuButton(const vorn::ui::TAction* AAction) const {
        for (int i = 0; i < Form->ScrollBoxMenu->ControlCount(); ++i)
            if (static_cast<vorn::ui::TButton&>(Form->ScrollBoxMenu->Controls(i)).Action() == AAction)
                return Form->ScrollBoxMenu->Controls(i).Handle();
        return nullptr;
    }
    std::wstring Serve(const std::string& AName, const std::string& AContent) {
        const std::string name = "hooks_" + AName;
        TNetPeers::Get().Serve(name, AContent);
        Served.push_back(name);
        return TNetPeers::Get().URL("http", "/files/" + name);
    }

    TAssistanceServices Services;
    orvel::testing::TLogRecorder Log;  // the window logs through the core's routines
    std::vector<std::wstring>& Logged = Log.Exceptions;
    std::unique_ptr<TfrmAssistance> Form;
    std::vector<std::string> Served;
    bool Quit = false;
};

// Callbacks of the system (stdcall in the 32-bit build, which a lambda's function pointer is not). Nothing leaves
// them: what a step raises goes to the application's exception handler, as from a window procedure.
std::function<void()> Step;
void CALLBACK RunStep(HWND, UINT, UINT_PTR, DWORD) noexcept {
    try {
        if (Step) Step();
    } catch (...) {
        vorn::ui::Application().HandleException();
    }
}
BOOL CALLBACK CountExceptionDialogs(HWND AWnd, LPARAM AParam) noexcept {
    wchar_t cls[64] = {};
    ::GetClassNameW(AWnd, cls, 64);
    if (std::wstring(cls) == L"TVornExceptionDialog" && ::IsWindowVisible(AWnd)) ++*reinterpret_cast<int*>(AParam);
    return TRUE;
}
BOOL CALLBACK AddButtonCaption(HWND AWnd, LPARAM AParam) noexcept {
    wchar_t cls[16] = {}, text[64] = {};
    ::GetClassNameW(AWnd, cls, 16);
    try {
        if (::lstrcmpiW(cls, L"Button") == 0 && ::IsWindowVisible(AWnd) && ::GetWindowTextW(AWnd, text, 64) > 0)
            reinterpret_cast<std::vector<std::wstring>*>(AParam)->push_back(text);
    } catch (...) {
        return FALSE;  // an allocation failed: the captions come back short
    }
    return TRUE;
}

std::string FileBytes(const std::string& APath) {
    std::ifstream in(std::filesystem::path(HostPath(APath)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The first activation starts the updater; it finds a newer signed release, the window consents, and the verified
// installer (the recorder program) is started with the manifest's parameters in the program's folder, after which
// the application ends.
TEST_F(UpdateHooks, TheVerifiedInstallerIsStartedAndTheProgramEnds) {
    const vorn::test::TTestSigner signer;
    const std::string installer = FileBytes(ORVEL_TEST_RECORDER_EXE);
    ASSERT_FALSE(installer.empty());
    const std::wstring installerURL = Serve("setup.exe", installer);
    const std::string manifest = "[OrvelAssistance]\r\nVersion=99.0.0.0\r\nURL=" + vorn::WideToUtf8(installerURL) +
                                 "\r\nParams=/qn\r\nSHA256=" + vorn::Sha256Hex(installer) +
                                 "\r\nSize=" + std::to_string(installer.size()) + "\r\n";
    const std::wstring manifestURL = Serve("autoupdate.ini", manifest);
    Serve("autoupdate.ini.minisig", signer.Sign(manifest));
    TRecorderLog log;
    StartUp(manifestURL, signer.PublicKey());
    ASSERT_NE(Form->AutoUpdate(), nullptr);
    std::wstring messages;
    Form->AutoUpdate()->OnMessage = [&](vorn::TObject*, const std::wstring& M) { messages += M + L"\n"; };
    // The application's end is a WM_QUIT in this thread's queue, which only this loop takes off it.
    for (int i = 0; i < 1200 && !Quit; ++i) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Quit = Pump();
    }
    EXPECT_TRUE(Quit) << "the application did not end\n" << vorn::WideToUtf8(messages);
    const std::wstring record = log.WaitForLines(1);
    EXPECT_EQ(record.substr(0, record.find(L"] dir=")), L"args=[/qn") << vorn::WideToUtf8(record);
    EXPECT_NE(record.find(L"dir=[" + vorn::GetApplicationFolder().substr(0, vorn::GetApplicationFolder().size() - 1)),
              std::wstring::npos)
        << vorn::WideToUtf8(record);
    ::DeleteFileW((vorn::GetTempDirectory() + L"hooks_setup.exe").c_str());
}

// The window always consents; an installer that is not there, or that the shell cannot start, leaves it running.
TEST_F(UpdateHooks, AMissingOrUnstartableInstallerLeavesTheProgramRunning) {
    StartUp(L"http://127.0.0.1:1/autoupdate.ini", "");
    bool start = false;
    Form->HandleUpdateAvailable(nullptr, L"OrvelAssistance", L"2.0", L"1.0", start);
    EXPECT_TRUE(start);

    const std::wstring missing = vorn::GetTempDirectory() + L"vorn-no-such-installer.exe";
    Form->HandleUpdateComplete(nullptr, missing, L"/qn", L"OrvelAssistance", L"2.0", L"1.0");
    EXPECT_FALSE(Pump());
    const std::wstring broken = vorn::GetTempDirectory() + L"vorn-broken-installer.exe";
    std::ofstream(std::filesystem::path(broken)) << "not a program";
    Form->HandleUpdateComplete(nullptr, broken, L"/qn", L"OrvelAssistance", L"2.0", L"1.0");
    EXPECT_FALSE(Pump());
    ::DeleteFileW(broken.c_str());
    // Both are in the log.
    const auto logged = [&](const std::wstring& AStart, const std::wstring& AFile) {
        return std::count_if(Log.Messages.begin(), Log.Messages.end(), [&](const std::wstring& m) {
            return m.find(AStart) == 0 && m.find(AFile) != std::wstring::npos;
        });
    };
    EXPECT_EQ(logged(L"The installer of version 2.0 is gone", missing), 1);
    EXPECT_EQ(logged(L"The installer of version 2.0 did not start", broken), 1);
}

// Every check that does not go through is in the log as a warning with its reason, the same text each time (so the
// log's repeat filter keeps a failure that repeats every minute to one line); the others at debug level.
TEST_F(UpdateHooks, EveryFailedCheckIsAWarningWithItsReason) {
    const vorn::test::TTestSigner signer, other;
    const std::string manifest = "[OrvelAssistance]\r\nVersion=1.0.0.0\r\n";
    const std::wstring signedURL = Serve("uptodate.ini", manifest);
    Serve("uptodate.ini.minisig", signer.Sign(manifest));
    const std::wstring foreignURL = Serve("foreign.ini", manifest);
    Serve("foreign.ini.minisig", other.Sign(manifest));
    const struct {
        std::wstring URL;
        const wchar_t* Warning;  // the reason's words; empty: no warning, a debug line instead
    } cases[] = {
        {L"http://127.0.0.1:" + Utf8ToWide(TNetPeers::Get().Value("closed")) + L"/autoupdate.ini",
         L"Could not connect to 127.0.0.1:"},
        {TNetPeers::Get().URL("http", "/status/404"), L"The server answered \"HTTP/1.1 404 Peer Status\""},
        {foreignURL, L"The update information's signature is not valid"},
        {signedURL, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.URL));
        Log.Warnings.clear();
        Log.Debugs.clear();
        // The ends of checks in the log: the warnings, and the window's debug lines about checks.
        const auto checks = [&] {
            std::vector<std::wstring> ends = Log.Warnings;
            for (const auto& d : Log.Debugs)
                if (d.rfind(L"Update check: ", 0) == 0) ends.push_back(d);
            return ends;
        };
        StartUp(c.URL, signer.PublicKey());
        ASSERT_TRUE(PumpUntil([&] { return !checks().empty(); }, 20000));
        if (c.Warning[0]) {
            // A failed check is tried again (at the next pass; here at once), and says the same.
            Form->AutoUpdate()->CheckNow();
            ASSERT_TRUE(PumpUntil([&] { return checks().size() >= 2; }, 20000));
            const auto ends = checks();
            ASSERT_EQ(ends.size(), 2u);
            EXPECT_EQ(ends[1], ends[0]);
            EXPECT_EQ(Log.Warnings.size(), 2u);
            EXPECT_EQ(ends[0].rfind(L"Update check failed: ", 0), 0u) << WideToUtf8(ends[0]);
            EXPECT_NE(ends[0].find(c.Warning), std::wstring::npos) << WideToUtf8(ends[0]);
        } else {
            EXPECT_TRUE(Log.Warnings.empty());
            EXPECT_EQ(checks(), std::vector<std::wstring>{L"Update check: version " +
                                                          vorn::platform::ProgramFileVersion() + L" is up to date"});
        }
        Form.reset();
        Pump();
    }
}

// Rights: an elevated process starts the installer with "open", an administrator's filtered token with "runas"
// (Windows asks), a standard user not at all (said once per version; the program goes on). A declined or failed
// start leaves the program running; only a started installer ends it. A package goes through msiexec.
TEST_F(UpdateHooks, TheInstallerStartsOnlyWithTheRightsItNeeds) {
    std::vector<std::wstring> starts;
    TVornElevation elevation = TVornElevation::Elevated;
    DWORD refusal = 0;
    Services.Elevation = [&] { return elevation; };
    Services.StartInstaller = [&](const std::wstring& AVerb, const std::wstring& AFile, const std::wstring& AParams,
                                  const std::wstring& AFolder, DWORD& AError) {
        starts.push_back(AVerb + L"|" + AFile + L"|" + AParams + L"|" + AFolder);
        AError = refusal;
        return refusal == 0;
    };
    StartUp(L"http://127.0.0.1:1/autoupdate.ini", "");
    const std::wstring package = vorn::GetTempDirectory() + L"vorn-rights-test.msi";
    const std::wstring program = vorn::GetTempDirectory() + L"vorn-rights-test.exe";
    for (const auto& f : {package, program}) std::ofstream(std::filesystem::path(f)) << "installer";
    const std::wstring msiexec = vorn::GetSpecialFolder(CSIDL_SYSTEM) + L"\\msiexec.exe";
    const std::wstring folder = vorn::GetApplicationFolder();
    const auto complete = [&](const std::wstring& AFile, const wchar_t* AVersion) {
        Form->HandleUpdateComplete(nullptr, AFile, L"/qn", L"OrvelAssistance", AVersion, L"1.0");
        return Pump();  // whether the application was told to end
    };

    elevation = TVornElevation::CannotElevate;
    EXPECT_FALSE(complete(package, L"2.0"));
    EXPECT_FALSE(complete(package, L"2.0"));
    EXPECT_FALSE(complete(package, L"3.0"));
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(Log.Warnings, (std::vector<std::wstring>{
                                L"The update to version 2.0 waits for an administrator or the deployment tool: this "
                                L"account cannot install it",
                                L"The update to version 3.0 waits for an administrator or the deployment tool: this "
                                L"account cannot install it"}));

    elevation = TVornElevation::CanElevate;
    refusal = ERROR_CANCELLED;
    EXPECT_FALSE(complete(package, L"3.0"));
    refusal = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(complete(program, L"3.0"));
    EXPECT_EQ(starts, (std::vector<std::wstring>{L"runas|" + msiexec + L"|/i \"" + package + L"\" /qn|" + folder,
                                                 L"runas|" + program + L"|/qn|" + folder}));
    const auto logged = [&](const std::wstring& AStart) {
        return std::count_if(Log.Messages.begin(), Log.Messages.end(),
                             [&](const std::wstring& m) { return m.rfind(AStart, 0) == 0; });
    };
    EXPECT_EQ(logged(L"The installer of version 3.0 was not started: running it as administrator was declined"), 1);
    EXPECT_EQ(logged(L"The installer of version 3.0 did not start (error 5)"), 1);

    starts.clear();
    refusal = 0;
    EXPECT_TRUE(complete(package, L"3.0"));  // runas granted: the installer runs, the program ends
    elevation = TVornElevation::Elevated;
    EXPECT_TRUE(complete(package, L"3.0"));
    EXPECT_EQ(starts, (std::vector<std::wstring>{L"runas|" + msiexec + L"|/i \"" + package + L"\" /qn|" + folder,
                                                 L"open|" + msiexec + L"|/i \"" + package + L"\" /qn|" + folder}));
    for (const auto& f : {package, program}) ::DeleteFileW(f.c_str());
}

// A restart leaves exactly one updater: the old one's thread ends.
TEST_F(UpdateHooks, ARestartLeavesOneUpdater) {
    // The updaters of earlier tests were terminated without waiting for their threads: they end first, so that the
    // count below is this window's alone.
    ASSERT_TRUE(PumpUntil([] { return vorn::TVornAutoUpdate::RunningThreads() == 0; }, 10000));
    const int before = vorn::TVornAutoUpdate::RunningThreads();
    StartUp(L"http://127.0.0.1:1/autoupdate.ini", "");
    EXPECT_EQ(vorn::TVornAutoUpdate::RunningThreads(), before + 1);
    Form->StartAutoUpdate();
    Form->StartAutoUpdate();
    EXPECT_TRUE(PumpUntil([&] { return vorn::TVornAutoUpdate::RunningThreads() == before + 1; }, 10000));
    Form.reset();
    EXPECT_TRUE(PumpUntil([&] { return vorn::TVornAutoUpdate::RunningThreads() == before; }, 10000));
}

// An action that raises opens the exception dialog (no error report: "Close" instead of "Cancel", no Send Error
// Report); a second exception while it is up is logged, not shown on top of it.
TEST_F(UpdateHooks, ExceptionsReachTheExceptionDialogOnce) {
    StartUp(L"http://127.0.0.1:1/autoupdate.ini", "");
    Form->ActionWebsite->OnExecute = [](vorn::TObject*) { throw vorn::Exception(L"the web site action failed"); };
    const HWND button = MenuButton(Form->ActionWebsite);
    ASSERT_NE(button, nullptr);

    // Inside the dialog's modal loop: a second failure, a count of the dialogs on screen, then Close.
    int dialogs = 0;
    std::vector<std::wstring> buttons;
    UINT_PTR timer = 0;
    Step = nullptr;
    std::function<void()>& step = Step;
    int stage = 0;
    step = [&] {
        HWND dialog = ::FindWindowW(L"TVornExceptionDialog", nullptr);
        if (!dialog || !::IsWindowVisible(dialog)) return;
        if (stage == 0) {
            ++stage;
            ::SendMessageW(button, BM_CLICK, 0, 0);  // the window is disabled; the action still runs
        } else if (stage == 1) {
            ++stage;
            ::EnumWindows(CountExceptionDialogs, reinterpret_cast<LPARAM>(&dialogs));
            ::EnumChildWindows(dialog, AddButtonCaption, reinterpret_cast<LPARAM>(&buttons));
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    };
    timer = ::SetTimer(nullptr, 0, 100, RunStep);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    ::KillTimer(nullptr, timer);
    Step = nullptr;
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(dialogs, 1);
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::wstring>{L"Close", L"Wait (5)"}));
    // Both failures are logged; only the first was shown.
    EXPECT_EQ(Logged, (std::vector<std::wstring>{L"the web site action failed", L"the web site action failed"}));
}

// The session ends while the exception dialog is open: the window agrees from inside the dialog's modal loop, the
// dialog goes with the window, and the program's loop ends; the session's end is in the log.
TEST_F(UpdateHooks, TheSessionEndsWhileTheExceptionDialogIsOpen) {
    StartUp(L"http://127.0.0.1:1/autoupdate.ini", "");
    Form->ActionWebsite->OnExecute = [](vorn::TObject*) { throw vorn::Exception(L"the web site action failed"); };
    const HWND button = MenuButton(Form->ActionWebsite);
    ASSERT_NE(button, nullptr);
    LRESULT agreed = -1;
    int ticks = 0;
    bool closedByTheTest = false;
    Step = [&] {
        HWND dialog = ::FindWindowW(L"TVornExceptionDialog", nullptr);
        ++ticks;
        if (agreed == -1) {
            if (!dialog || !::IsWindowVisible(dialog)) return;
            agreed = ::SendMessageW(Form->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
            ::SendMessageW(Form->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            ticks = 0;
        } else if (dialog && ticks > 50) {
            // Five seconds on, the dialog is still there: the test closes it so that the run goes on.
            closedByTheTest = true;
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    };
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, RunStep);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    ::KillTimer(nullptr, timer);
    Step = nullptr;
    EXPECT_EQ(agreed, 1);
    EXPECT_FALSE(closedByTheTest) << "the exception dialog outlived the session";
    // The dialog's loop took the window's WM_QUIT: the application's loop ends too.
    EXPECT_TRUE(Application().Terminated()) << "the program's loop goes on after the session ended";
    Application().ClearTerminated();
    EXPECT_EQ(std::count(Log.Messages.begin(), Log.Messages.end(), L"The Windows session is ending"), 1);
}
