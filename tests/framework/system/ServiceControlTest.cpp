// TVornNTServiceControl against Wine's service manager and a real test service (vorn_test_service.exe), installed
// under test-only names (and once as "tvnserver"), started, paused, continued, stopped and uninstalled again.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <vector>

#include "SystemTestSupport.h"
#include "VornNTServiceControl.h"
#include "VornWindows.h"

using namespace vorn;
using vorn::test::TTestService;

namespace {

std::wstring ServiceExe() { return GetApplicationFolder() + L"vorn_test_service.exe"; }

// Records the messages the component logs.
class TRecordingServiceControl : public TVornNTServiceControl {
public:
    mutable std::vector<std::wstring> Messages;
    mutable std::vector<std::wstring> Errors;
    void Log(const std::wstring& AMessage, bool) const override { Messages.push_back(AMessage); }
    void Error(const std::exception& E, const std::wstring&) const override { Errors.push_back(ExceptionMessage(E)); }
};

}  // namespace

TEST(ServiceControl, StatusTexts) {
    TVornNTServiceControl control;
    const struct {
        TNTServiceStatus Status;
        const wchar_t* Text;
    } cases[] = {{svStopped, L"STOPPED"},
                 {svRunning, L"RUNNING"},
                 {svPaused, L"PAUSED"},
                 {svStartPending, L"START/PENDING"},
                 {svStopPending, L"STOP/PENDING"},
                 {svContinuePending, L"CONTINUE/PENDING"},
                 {svPausePending, L"PAUSE/PENDING"},
                 {svUnknown, L"UNKNOWN"}};
    for (const auto& c : cases) EXPECT_EQ(control.GetServiceStatusString(c.Status), c.Text);
    EXPECT_EQ(ServiceStatusFromState(SERVICE_PAUSE_PENDING), svPausePending);
    EXPECT_EQ(ServiceStatusFromState(0), svUnknown);
    EXPECT_EQ(ServiceStatusFromState(8), svUnknown);
}

TEST(ServiceControl, MissingServiceIsUnknownAndNotInstalled) {
    TVornNTServiceControl control;
    control.SetServiceName(L"VornTestNoSuchService");
    EXPECT_EQ(control.NTServiceStatus(), svUnknown);
    EXPECT_EQ(control.Status(), L"UNKNOWN");
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsInstalled());
    EXPECT_FALSE(control.Start());
    EXPECT_FALSE(control.Stop());
    EXPECT_FALSE(control.Pause());
    EXPECT_FALSE(control.Uninstall());
    TStringList list;
    EXPECT_FALSE(control.GetDependencies(list));
    EXPECT_FALSE(control.SetServiceFailureActions(sfaRestart, 1000, sfaNone, 0, sfaNone, 0, 60, L""));
}

TEST(ServiceControl, InstallStartPauseResumeStopUninstall) {
    TTestService::Remove(L"tvnserver");
    TRecordingServiceControl control;
    control.SetServiceName(L"tvnserver");
    EXPECT_FALSE(control.IsInstalled());
    ASSERT_TRUE(control.Install(L"Vorn Test VNC Server", L"\"" + ServiceExe() + L"\"", L"   ", L"", false));
    EXPECT_TRUE(control.IsInstalled());
    EXPECT_EQ(control.Status(), L"STOPPED");
    EXPECT_FALSE(control.IsRunning());
    EXPECT_THROW(control.Install(L"again", ServiceExe(), L"", L"", false), EOSError);  // already exists

    // Installed under the local system account, automatic start, the command line as given.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, L"tvnserver", SERVICE_QUERY_CONFIG);
    std::vector<std::uint64_t> buffer(1024);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size() * 8), &needed));
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + ServiceExe() + L"\"");
    EXPECT_TRUE(SameText(config->lpServiceStartName, L"LocalSystem"));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    EXPECT_TRUE(control.Start());
    EXPECT_EQ(control.Status(), L"RUNNING");
    EXPECT_TRUE(control.IsRunning());
    EXPECT_TRUE(control.Messages.empty());  // "Starting %s" only when dependents are started
    EXPECT_TRUE(control.Start());           // already running: refused, nothing waited for, still True

    EXPECT_TRUE(control.Pause());
    EXPECT_EQ(control.Status(), L"PAUSED");
    EXPECT_TRUE(control.IsRunning());  // a paused service counts as running
    EXPECT_TRUE(control.Resume());
    EXPECT_EQ(control.NTServiceStatus(), svRunning);

    TStringList services;
    ASSERT_TRUE(control.GetServiceList(services));
    EXPECT_NE(services.IndexOf(L"tvnserver"), -1);
    EXPECT_NE(services.IndexOf(L"RpcSs"), -1);

    EXPECT_TRUE(control.Stop());
    EXPECT_EQ(control.Messages, std::vector<std::wstring>{L"Stopping tvnserver"});
    EXPECT_EQ(control.Status(), L"STOPPED");
    EXPECT_TRUE(control.Stop());  // stopping a stopped service
    EXPECT_THROW(control.Pause(), EOSError);  // not active: the refusal is raised

    EXPECT_TRUE(control.Uninstall());
    EXPECT_FALSE(control.IsInstalled());
    EXPECT_EQ(control.Status(), L"UNKNOWN");
}

TEST(ServiceControl, InstallQuotesAPathWithBlanksAndIgnoresTheAccountOfAnInteractiveService) {
    // A copy of the service program in a folder with a blank in its name.
    const std::wstring folder = GetTempDirectory() + L"Vorn Test Folder";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\vorn service.exe";
    ASSERT_TRUE(CopyFileW(ServiceExe().c_str(), program.c_str(), FALSE));
    TTestService::Remove(L"VornTestQuoted");
    TVornNTServiceControl control;
    control.SetServiceName(L"VornTestQuoted");
    ASSERT_TRUE(control.Install(L"Vorn Test Quoted", program, L".\\someone", L"secret", true));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, L"VornTestQuoted", SERVICE_QUERY_CONFIG);
    std::vector<std::uint64_t> buffer(1024);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size() * 8), &needed));
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + program + L"\"");
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
    EXPECT_TRUE(SameText(config->lpServiceStartName, L"LocalSystem"));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_TRUE(control.Start());  // the quoted path runs
    EXPECT_TRUE(control.Stop());
    EXPECT_TRUE(control.Uninstall());
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(ServiceControl, DependentsAreFoundStartedAndStoppedFirst) {
    // A <- B <- C: B depends on A, C on B. Wine keeps no dependent lists, so they come from the services' own
    // dependency lists; the deepest dependent is listed (and stopped) first.
    TTestService a(L"VornTestDepA", ServiceExe());
    TTestService b(L"VornTestDepB", ServiceExe(), L"", L"VornTestDepA");
    TTestService c(L"VornTestDepC", ServiceExe(), L"", L"VornTestDepB");
    TTestService lone(L"VornTestLone", ServiceExe());
    TRecordingServiceControl control;
    control.SetServiceName(a.Name());
    TStringList dependents{L"stale"};
    ASSERT_TRUE(control.GetDependencies(dependents));
    ASSERT_EQ(dependents.Count(), 2);
    EXPECT_EQ(dependents[0], L"VornTestDepC=Display VornTestDepC");
    EXPECT_EQ(dependents[1], L"VornTestDepB=Display VornTestDepB");
    TVornNTServiceControl loneControl;
    loneControl.SetServiceName(lone.Name());
    ASSERT_TRUE(loneControl.GetDependencies(dependents));
    EXPECT_EQ(dependents.Count(), 0);

    control.SetStartDependencies(true);
    ASSERT_TRUE(control.Start());
    EXPECT_EQ(control.Messages,
              (std::vector<std::wstring>{L"Starting VornTestDepA", L"Starting Dependency VornTestDepC (Display VornTestDepC)",
                                         L"Starting Dependency VornTestDepB (Display VornTestDepB)"}));
    TVornNTServiceControl probe;
    for (const auto* name : {L"VornTestDepA", L"VornTestDepB", L"VornTestDepC"}) {
        probe.SetServiceName(name);
        EXPECT_EQ(probe.Status(), L"RUNNING") << WideToUtf8(name);
    }

    control.Messages.clear();
    control.SetStopDependencies(true);
    ASSERT_TRUE(control.Stop());
    EXPECT_EQ(control.Messages,
              (std::vector<std::wstring>{L"Stopping Dependency VornTestDepC (Display VornTestDepC)",
                                         L"Stopping Dependency VornTestDepB (Display VornTestDepB)",
                                         L"Stopping VornTestDepA"}));
    for (const auto* name : {L"VornTestDepA", L"VornTestDepB", L"VornTestDepC"}) {
        probe.SetServiceName(name);
        EXPECT_EQ(probe.Status(), L"STOPPED") << WideToUtf8(name);
    }
}

TEST(ServiceControl, FailedStartStartsNoDependentAndLogsNothing) {
    // The service program is missing, so the start fails.
    TTestService::Remove(L"VornTestBroken");
    TRecordingServiceControl control;
    control.SetServiceName(L"VornTestBroken");
    ASSERT_TRUE(control.Install(L"Vorn Test Broken", GetApplicationFolder() + L"no-such-service.exe", L"", L"", false));
    TTestService dependent(L"VornTestBrokenDependent", ServiceExe(), L"", L"VornTestBroken");
    control.SetStartDependencies(true);
    EXPECT_FALSE(control.Start());
    EXPECT_TRUE(control.Messages.empty());
    TVornNTServiceControl probe;
    probe.SetServiceName(dependent.Name());
    EXPECT_EQ(probe.Status(), L"STOPPED");
    EXPECT_TRUE(control.Uninstall());
}

TEST(ServiceControl, AServiceStuckInStartPendingEndsTheWait) {
    // The service stays START_PENDING with checkpoint 0 and wait hint 0: the wait neither spins nor goes on for ever.
    TTestService stuck(L"VornTestStuck", ServiceExe(), L"stuck");
    TVornNTServiceControl control;
    control.SetServiceName(stuck.Name());
    control.SetPendingTimeout(1500);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(control.Start());
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(waited, std::chrono::seconds(20));  // bounded (generously: this is no timing test)
    EXPECT_EQ(control.Status(), L"START/PENDING");
    EXPECT_TRUE(control.IsRunning());  // a pending service counts as running
}

TEST(ServiceControl, FailureActions) {
    TTestService service(L"VornTestFailure", ServiceExe());
    TVornNTServiceControl control;
    control.SetServiceName(service.Name());
    EXPECT_TRUE(control.SetServiceFailureActions(sfaRestart, 60000, sfaRunCommand, 120000, sfaReboot, 0, 86400,
                                                 L"C:\\windows\\notify.exe"));
    // Read back where the service manager keeps them. Wine accepts the call but stores nothing (error 124).
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = OpenServiceW(manager, service.Name().c_str(), SERVICE_QUERY_CONFIG);
    std::vector<std::uint64_t> buffer(512);
    DWORD needed = 0;
    if (QueryServiceConfig2W(handle, SERVICE_CONFIG_FAILURE_ACTIONS, reinterpret_cast<BYTE*>(buffer.data()),
                             static_cast<DWORD>(buffer.size() * 8), &needed)) {
        const auto* info = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
        EXPECT_EQ(info->dwResetPeriod, 86400u);
        ASSERT_EQ(info->cActions, 3u);
        EXPECT_EQ(info->lpsaActions[0].Type, SC_ACTION_RESTART);
        EXPECT_EQ(info->lpsaActions[0].Delay, 60000u);
        EXPECT_EQ(info->lpsaActions[1].Type, SC_ACTION_RUN_COMMAND);
        EXPECT_EQ(info->lpsaActions[2].Type, SC_ACTION_REBOOT);
        EXPECT_EQ(std::wstring(info->lpCommand), L"C:\\windows\\notify.exe");
    } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    }
    CloseServiceHandle(handle);
    CloseServiceHandle(manager);
}
