/*
 * Queries, starts, stops, pauses, installs and configures one Windows service, local or on another
 * machine, through the service control manager. Most operations open their own manager and service
 * handles and let the RAII owners close them; only RefreshStatus keeps a manager connection
 * between calls, for cheap polling. After a control request, WaitForState polls until the service
 * settles or stops making progress, and the caller judges by the last status read. Start and Stop
 * can also take along the services that depend on this one, listed by GetDependentServices. A
 * service that cannot be opened usually gives false or svUnknown, while several refused requests
 * raise the system error.
 */
#include "VornNTServiceControl.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "VornSystemHandles.h"
#include "VornWindows.h"

namespace vorn {

namespace {

// An empty machine name means the local machine. On failure the owner is empty and the reason is
// still in GetLastError.
TUniqueSCHandle OpenManager(const std::wstring& AMachineName, DWORD AAccess) {
    return TUniqueSCHandle(
        OpenSCManagerW(AMachineName.empty() ? nullptr : AMachineName.c_str(), nullptr, AAccess));
}

// An empty manager is passed through as an empty service, so callers need to test only the service
// handle.
TUniqueSCHandle OpenOneService(const TUniqueSCHandle& AManager, const std::wstring& AName, DWORD AAccess) {
    if (!AManager) return TUniqueSCHandle();
    return TUniqueSCHandle(OpenServiceW(AManager.get(), AName.c_str(), AAccess));
}

// Tells the states in which a service is still moving from those in which it has settled;
// WaitForState goes on waiting only for the former.
bool IsPending(DWORD AState) {
    return AState == SERVICE_START_PENDING || AState == SERVICE_STOP_PENDING ||
           AState == SERVICE_CONTINUE_PENDING || AState == SERVICE_PAUSE_PENDING;
}

// The services named in the service's DependOnService registry value (a service manager may not report them in
// the service's configuration); groups (names beginning with "+") are left out.
std::vector<std::wstring> RegisteredDependencies(HKEY AMachineKey, const std::wstring& AServiceName) {
    std::vector<std::wstring> result;
    if (!AMachineKey) return result;
    TUniqueHKey key;
    if (RegOpenKeyExW(AMachineKey, (L"SYSTEM\\CurrentControlSet\\Services\\" + AServiceName).c_str(), 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return result;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), L"DependOnService", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return result;
    // The registry does not guarantee that a REG_MULTI_SZ is terminated. Two extra zero characters
    // make sure the walk below ends inside the buffer: 14 bytes give 7 + 2 = 9 characters.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.get(), L"DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return result;
    // The list is a run of null-terminated strings closed by an empty one. "RpcSs", "+TDI" and the
    // empty end give just RpcSs.
    for (const wchar_t* p = data.data(); *p; p += wcslen(p) + 1)
        if (*p != SC_GROUP_IDENTIFIERW) result.emplace_back(p);
    return result;
}

struct TDependent {
    std::wstring Name, DisplayName;
};

// The services whose dependency lists name AName, directly or through another dependent; the deepest first (the
// order in which they can be stopped). Windows answers this itself; this walk is for service managers that do not.
std::vector<TDependent> ScanDependents(const std::wstring& AMachineName, const std::wstring& AName) {
    std::vector<TDependent> result;
    TUniqueSCHandle manager = OpenManager(AMachineName, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) return result;
    DWORD needed = 0, count = 0, resume = 0;
    // A call without a buffer, made only to learn the size; it is expected to fail and to set
    // needed.
    EnumServicesStatusW(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume);
    if (needed == 0) return result;
    // The buffer starts with structures that hold pointers, so 64-bit elements give the alignment
    // they need. The division rounds down and + 1 makes up for it: 100 bytes give 13 elements, or
    // 104 bytes.
    std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
    // The resume handle tells where the listing continues, so it goes back to 0 for the second
    // call to begin with the first service.
    resume = 0;
    if (!EnumServicesStatusW(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL,
                             reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed, &count, &resume))
        return result;
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
    HKEY registry = HKEY_LOCAL_MACHINE;
    TUniqueHKey remoteRegistry;
    if (!AMachineName.empty()) {
        RegConnectRegistryW(AMachineName.c_str(), HKEY_LOCAL_MACHINE, remoteRegistry.put());
        // If the remote registry cannot be reached, this is null and RegisteredDependencies
        // returns an empty list; the scan then relies on the service configurations alone.
        registry = remoteRegistry.get();
    }
    // Each service's direct dependencies.
    struct TEntry {
        TDependent Service;
        std::vector<std::wstring> DependsOn;
    };
    std::vector<TEntry> entries;
    for (DWORD i = 0; i < count; ++i) {
        TEntry entry{{services[i].lpServiceName, services[i].lpDisplayName}, {}};
        TUniqueSCHandle service = OpenOneService(manager, entry.Service.Name, SERVICE_QUERY_CONFIG);
        // A service that may not be opened or read is skipped and does not end the scan, so the
        // result can lack services the caller has no rights to.
        if (!service) continue;
        DWORD size = 0;
        QueryServiceConfigW(service.get(), nullptr, 0, &size);
        if (size == 0) continue;
        std::vector<std::uint64_t> config(size / sizeof(std::uint64_t) + 1);
        // The strings info points to lie in config, which lasts for this pass only; the names are
        // therefore copied into DependsOn.
        auto* info = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (!QueryServiceConfigW(service.get(), info, static_cast<DWORD>(config.size() * sizeof(std::uint64_t)), &size))
            continue;
        for (const wchar_t* p = info->lpDependencies; p && *p; p += wcslen(p) + 1)
            if (*p != SC_GROUP_IDENTIFIERW) entry.DependsOn.emplace_back(p);
        if (entry.DependsOn.empty()) entry.DependsOn = RegisteredDependencies(registry, entry.Service.Name);
        entries.push_back(std::move(entry));
    }
    // Breadth first from AName: level by level, then deepest level first.
    std::vector<std::vector<TDependent>> levels;
    // AName counts as seen from the start, so services that depend on each other in a circle
    // cannot bring it back or keep the loop running.
    std::vector<std::wstring> frontier{AName}, seen{AName};
    while (!frontier.empty()) {
        std::vector<TDependent> level;
        std::vector<std::wstring> next;
        // One pass finds the services that name a member of the current frontier; what it finds
        // becomes the next frontier. If B needs A and C needs B, a scan for A finds B in the first
        // pass and C in the second.
        for (const auto& entry : entries) {
            bool dependsOnFrontier = std::any_of(entry.DependsOn.begin(), entry.DependsOn.end(), [&](const auto& d) {
                return std::any_of(frontier.begin(), frontier.end(), [&](const auto& f) { return SameText(d, f); });
            });
            // A service reached by several paths is listed once, at the level where it is first
            // found.
            bool known = std::any_of(seen.begin(), seen.end(),
                                     [&](const auto& s) { return SameText(s, entry.Service.Name); });
            if (dependsOnFrontier && !known) {
                level.push_back(entry.Service);
                next.push_back(entry.Service.Name);
                seen.push_back(entry.Service.Name);
            }
        }
        if (!level.empty()) levels.push_back(std::move(level));
        frontier = std::move(next);
    }
    // Levels are joined from last to first: with the levels {B} and {C} the result is C, B.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) result.insert(result.end(), it->begin(), it->end());
    return result;
}

}  // namespace

// States Windows might report beyond the known ones become svUnknown, the same value RefreshStatus
// leaves after a failed query.
TNTServiceStatus ServiceStatusFromState(DWORD AState) {
    switch (AState) {
        case SERVICE_STOPPED: return svStopped;
        case SERVICE_START_PENDING: return svStartPending;
        case SERVICE_STOP_PENDING: return svStopPending;
        case SERVICE_RUNNING: return svRunning;
        case SERVICE_CONTINUE_PENDING: return svContinuePending;
        case SERVICE_PAUSE_PENDING: return svPausePending;
        case SERVICE_PAUSED: return svPaused;
        default: return svUnknown;
    }
}

TVornNTServiceControl::TVornNTServiceControl(TComponent* AOwner) : TVornComponent(AOwner) {}

// Asks for the status at once, on the machine FMachineName names at this moment, so assigning a
// name already contacts the service manager.
void TVornNTServiceControl::SetServiceName(const std::wstring& AName) {
    FServiceName = AName;
    RefreshStatus();
}

// Sets svUnknown first, so each early exit leaves that value and not the state of an earlier
// query.
void TVornNTServiceControl::RefreshStatus() {
    FNTServiceStatus = svUnknown;
    // The kept connection is valid only for the machine it was opened on. An empty handle does not
    // count either, so a failed connection is tried again at the next call.
    bool reused = FStatusManager && FStatusManagerMachine == FMachineName;
    if (!reused) {
        FStatusManager = OpenManager(FMachineName, SC_MANAGER_CONNECT);
        FStatusManagerMachine = FMachineName;
    }
    TUniqueSCHandle service = OpenOneService(FStatusManager, FServiceName, SERVICE_QUERY_STATUS);
    // Read straight after the open, because later API calls may overwrite the error code.
    const DWORD openError = service ? ERROR_SUCCESS : GetLastError();
    // These three errors are real answers about the service, so a new connection would not change
    // them. A connection opened just now is not retried either.
    if (!service && reused && openError != ERROR_SERVICE_DOES_NOT_EXIST && openError != ERROR_INVALID_NAME &&
        openError != ERROR_ACCESS_DENIED) {
        // The kept connection may have gone stale (the service manager restarted): one fresh try.
        FStatusManager = OpenManager(FMachineName, SC_MANAGER_CONNECT);
        service = OpenOneService(FStatusManager, FServiceName, SERVICE_QUERY_STATUS);
    }
    if (!service) return;
    SERVICE_STATUS status = {};
    if (QueryServiceStatus(service.get(), &status)) FNTServiceStatus = ServiceStatusFromState(status.dwCurrentState);
}

// Queries the system on each call; a caller that needs one consistent answer should keep the
// returned value, as IsRunning does.
TNTServiceStatus TVornNTServiceControl::NTServiceStatus() {
    RefreshStatus();
    return FNTServiceStatus;
}

std::wstring TVornNTServiceControl::Status() { return GetServiceStatusString(NTServiceStatus()); }

std::wstring TVornNTServiceControl::GetServiceStatusString(TNTServiceStatus ANTServiceStatus) {
    switch (ANTServiceStatus) {
        case svStopped: return L"STOPPED";
        case svRunning: return L"RUNNING";
        case svPaused: return L"PAUSED";
        case svStartPending: return L"START/PENDING";
        case svStopPending: return L"STOP/PENDING";
        case svContinuePending: return L"CONTINUE/PENDING";
        case svPausePending: return L"PAUSE/PENDING";
        default: return L"UNKNOWN";
    }
}

// Expects AStatus to be filled by the caller and keeps it up to date. It reports no result itself:
// the caller compares the state left in AStatus with the target. Sleeps on the calling thread.
void TVornNTServiceControl::WaitForState(SC_HANDLE AService, DWORD ATarget, SERVICE_STATUS& AStatus) {
    DWORD lastProgress = GetTickCount();
    while (AStatus.dwCurrentState != ATarget) {
        // A service that has settled in another state (a start that failed) is not waited for.
        if (!IsPending(AStatus.dwCurrentState)) break;
        // Both values are copied before the query below overwrites AStatus; progress is measured
        // against them.
        const DWORD checkPoint = AStatus.dwCheckPoint;
        const DWORD waitHint = AStatus.dwWaitHint;
        // Sleep the hint the service gave, at least 100 ms (a hint of 0 must not spin), at most 10 s per look.
        Sleep(std::clamp<DWORD>(waitHint, 100, 10000));
        if (!QueryServiceStatus(AService, &AStatus)) break;
        if (AStatus.dwCurrentState == ATarget) break;
        // The checkpoint grows during one pending operation. A lower one means that operation is
        // over or another has begun, so its progress can no longer be followed.
        if (AStatus.dwCheckPoint < checkPoint) break;
        if (AStatus.dwCheckPoint > checkPoint) {
            // The limit runs from the last progress, not from the start, so a slow service that
            // keeps raising its checkpoint is waited for as long as it takes. With FPendingTimeout
            // 30000 and a hint of 60000 the limit is 60 s. The unsigned subtraction stays right
            // when the tick count wraps to 0.
            lastProgress = GetTickCount();
        } else if (GetTickCount() - lastProgress > std::max(FPendingTimeout, waitHint)) {
            break;  // pending without progress for too long
        }
    }
}

// The result tells whether the component's own service runs, whatever AServiceName is, because
// RefreshStatus reads FServiceName. If the service was already running, StartServiceW fails, but
// the refresh finds it running and the result is true.
bool TVornNTServiceControl::StartOneService(const std::wstring& AMachineName, const std::wstring& AServiceName) {
    {
        TUniqueSCHandle manager = OpenManager(AMachineName, SC_MANAGER_CONNECT);
        TUniqueSCHandle service = OpenOneService(manager, AServiceName, SERVICE_START | SERVICE_QUERY_STATUS);
        if (service && StartServiceW(service.get(), 0, nullptr)) {
            SERVICE_STATUS status = {};
            if (QueryServiceStatus(service.get(), &status)) WaitForState(service.get(), SERVICE_RUNNING, status);
        }
    }
    RefreshStatus();
    return FNTServiceStatus == svRunning;
}

// Judges the service named in the arguments and leaves FNTServiceStatus as it was. A service that
// is already stopped counts as success.
bool TVornNTServiceControl::StopOneService(const std::wstring& AMachineName, const std::wstring& AServiceName) {
    TUniqueSCHandle manager = OpenManager(AMachineName, SC_MANAGER_CONNECT);
    TUniqueSCHandle service = OpenOneService(manager, AServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) return false;
    SERVICE_STATUS status = {};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        // Queried again because the state may have moved on since the control was sent; if that
        // fails, the status ControlService returned decides.
        if (QueryServiceStatus(service.get(), &status)) WaitForState(service.get(), SERVICE_STOPPED, status);
        return status.dwCurrentState == SERVICE_STOPPED;
    }
    // Saved at once, before another call can replace it.
    const DWORD error = GetLastError();
    // A refusal because the service is not active (or cannot take the control now) still tells its state.
    if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_INVALID_SERVICE_CONTROL ||
        error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        if (!QueryServiceStatus(service.get(), &status)) return false;
        return status.dwCurrentState == SERVICE_STOPPED;
    }
    return false;
}

// The own service comes first, since the dependents need it running; if it does not start, they
// are left alone.
bool TVornNTServiceControl::Start() {
    const bool result = StartOneService(FMachineName, FServiceName);
    if (!result || !FStartDependencies) return result;
    Log(Format(L"Starting %s", {FServiceName}));
    TStringList dependents;
    GetDependentServices(FMachineName, FServiceName, dependents);
    // One dependent that raises is reported through Error and the rest are still tried; their
    // outcome does not change the result.
    for (int i = 0; i < dependents.Count(); ++i) {
        try {
            Log(Format(L"Starting Dependency %s (%s)", {dependents.Names(i), dependents.ValueFromIndex(i)}));
            StartOneService(FMachineName, dependents.Names(i));
        } catch (const std::exception& E) {
            Error(E);
        }
    }
    // Starting a dependent refreshed the status from the component's own service; the result stays the first.
    return result;
}

// Dependents go first, because Windows refuses to stop a service while others that depend on it
// are running. If they cannot be listed, the list is empty and the own service is still tried. A
// dependent that stays up is not reported here directly, but makes the final stop fail.
bool TVornNTServiceControl::Stop() {
    if (FStopDependencies) {
        TStringList dependents;
        GetDependentServices(FMachineName, FServiceName, dependents);
        for (int i = 0; i < dependents.Count(); ++i) {
            try {
                Log(Format(L"Stopping Dependency %s (%s)", {dependents.Names(i), dependents.ValueFromIndex(i)}));
                StopOneService(FMachineName, dependents.Names(i));
            } catch (const std::exception& E) {
                Error(E);
            }
        }
    }
    Log(Format(L"Stopping %s", {FServiceName}));
    return StopOneService(FMachineName, FServiceName);
}

namespace {
// A service that cannot be opened gives false, while a control that is refused raises the system
// error. AWait lets this free function use the component's WaitForState.
bool SendControlAndWait(const std::wstring& AMachineName, const std::wstring& AServiceName, DWORD AControl,
                        DWORD ATarget, const std::function<void(SC_HANDLE, SERVICE_STATUS&)>& AWait) {
    TUniqueSCHandle manager = OpenManager(AMachineName, SC_MANAGER_ALL_ACCESS);
    TUniqueSCHandle service = OpenOneService(manager, AServiceName, SERVICE_ALL_ACCESS);
    if (!service) return false;
    SERVICE_STATUS status = {};
    if (!ControlService(service.get(), AControl, &status)) RaiseLastOSError();
    if (QueryServiceStatus(service.get(), &status)) AWait(service.get(), status);
    return status.dwCurrentState == ATarget;
}
}  // namespace

bool TVornNTServiceControl::Pause() {
    return SendControlAndWait(FMachineName, FServiceName, SERVICE_CONTROL_PAUSE, SERVICE_PAUSED,
                              [this](SC_HANDLE S, SERVICE_STATUS& St) { WaitForState(S, SERVICE_PAUSED, St); });
}

bool TVornNTServiceControl::Resume() {
    return SendControlAndWait(FMachineName, FServiceName, SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING,
                              [this](SC_HANDLE S, SERVICE_STATUS& St) { WaitForState(S, SERVICE_RUNNING, St); });
}

// Any failure to open the service reads as not installed, including an unreachable machine or
// missing rights.
bool TVornNTServiceControl::IsInstalled() {
    TUniqueSCHandle manager = OpenManager(FMachineName, SC_MANAGER_CONNECT);
    return static_cast<bool>(OpenOneService(manager, FServiceName, SERVICE_QUERY_CONFIG));
}

// Paused and pending states count as running too; only a stopped service and one whose state
// cannot be read do not.
bool TVornNTServiceControl::IsRunning() {
    const TNTServiceStatus status = NTServiceStatus();
    return status != svStopped && status != svUnknown;
}

bool TVornNTServiceControl::Install(const std::wstring& ADisplayName, const std::wstring& AFileName,
                                    const std::wstring& AServiceStartName, const std::wstring& AServicePassword,
                                    bool AInteractiveService) {
    TUniqueSCHandle manager = OpenManager(FMachineName, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    const DWORD type =
        AInteractiveService ? (SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS) : SERVICE_WIN32_OWN_PROCESS;
    // An interactive service has to run as LocalSystem, so the account and password are then
    // ignored. Passing null for the account selects LocalSystem.
    const bool withAccount = !AInteractiveService && !IsBlank(AServiceStartName);
    std::wstring commandLine = AFileName;
    // A path with spaces needs quotes, or its first part could be taken for the program. The file
    // test limits this to a bare path: "C:\My App\svc.exe" is quoted, while the same path followed
    // by " -run" is no existing file and stays as given.
    if (commandLine.find(L' ') != std::wstring::npos && commandLine.front() != L'"' &&
        FileExists(commandLine))
        commandLine = L"\"" + commandLine + L"\"";
    TUniqueSCHandle service(CreateServiceW(manager.get(), FServiceName.c_str(), ADisplayName.c_str(),
                                           SERVICE_ALL_ACCESS, type, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                           commandLine.c_str(), L"", nullptr, L"",
                                           withAccount ? AServiceStartName.c_str() : nullptr,
                                           withAccount ? AServicePassword.c_str() : nullptr));
    if (!service) RaiseLastOSError();
    return true;
}

// DeleteService only marks the service; the entry goes when the service has stopped and the last
// open handle to it is closed.
bool TVornNTServiceControl::Uninstall() {
    TUniqueSCHandle manager = OpenManager(FMachineName, SC_MANAGER_ALL_ACCESS);
    TUniqueSCHandle service = OpenOneService(manager, FServiceName, SERVICE_ALL_ACCESS);
    if (!service) return false;
    if (!DeleteService(service.get())) RaiseLastOSError();
    return true;
}

// Lists drivers as well as ordinary services, by their short names.
bool TVornNTServiceControl::GetServiceList(TStringList& AServiceList) {
    TUniqueSCHandle manager = OpenManager(FMachineName, SC_MANAGER_ALL_ACCESS);
    DWORD needed = 0, count = 0, resume = 0;
    if (!EnumServicesStatusW(manager.get(), SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed,
                             &count, &resume) &&
        GetLastError() != ERROR_MORE_DATA)
        return false;
    std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
    resume = 0;
    if (!EnumServicesStatusW(manager.get(), SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL,
                             reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed, &count, &resume))
        return false;
    // Cleared only once both calls have succeeded, so a failure leaves the caller's list
    // untouched.
    AServiceList.Clear();
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) AServiceList.Add(services[i].lpServiceName);
    return true;
}

// The list holds the services that depend on this one, not the ones it needs.
bool TVornNTServiceControl::GetDependencies(TStringList& AList) {
    return GetDependentServices(FMachineName, FServiceName, AList);
}

bool TVornNTServiceControl::GetDependentServices(const std::wstring& AMachineName, const std::wstring& AServiceName,
                                                 TStringList& AList) {
    // Cleared before anything can fail, so false comes with an empty list, unlike GetServiceList.
    AList.Clear();
    TUniqueSCHandle manager = OpenManager(AMachineName, SC_MANAGER_LOCK);
    TUniqueSCHandle service = OpenOneService(manager, AServiceName, SERVICE_ENUMERATE_DEPENDENTS);
    if (!service) return false;
    DWORD needed = 0, count = 0;
    std::vector<TDependent> dependents;
    std::vector<std::uint64_t> buffer;
    // Without a buffer this call succeeds only when there is nothing to return. With dependents it
    // fails and sets needed; after any other error the second call fails too and false is
    // returned.
    if (!EnumDependentServicesW(service.get(), SERVICE_STATE_ALL, nullptr, 0, &needed, &count)) {
        buffer.resize(needed / sizeof(std::uint64_t) + 1);
        if (!EnumDependentServicesW(service.get(), SERVICE_STATE_ALL,
                                    reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed, &count))
            return false;
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) dependents.push_back({entries[i].lpServiceName, entries[i].lpDisplayName});
    } else {
        // No dependents reported: a service manager that keeps no dependent lists (Wine) answers so for every
        // service, so the dependency lists of the services are read.
        dependents = ScanDependents(AMachineName, AServiceName);
    }
    for (const auto& dependent : dependents) {
        Debug(L"GetServiceDependencies", dependent.Name + L"( " + dependent.DisplayName + L")");
        // The "name=display name" form is what Start and Stop take apart again with Names and
        // ValueFromIndex.
        AList.Add(dependent.Name + L"=" + dependent.DisplayName);
    }
    return true;
}

// Sets what the service manager does after the first, second and third failure; later failures
// repeat the third action. Delays are in milliseconds, AResetPeriod in seconds. A refused change
// gives false, and exceptions go to Error instead of the caller.
bool TVornNTServiceControl::SetServiceFailureActions(TNTServiceFailureAction Action1, DWORD Action1Delay,
                                                     TNTServiceFailureAction Action2, DWORD Action2Delay,
                                                     TNTServiceFailureAction Action3, DWORD Action3Delay,
                                                     DWORD AResetPeriod, const std::wstring& ACommand) {
    try {
        TUniqueSCHandle manager = OpenManager(FMachineName, SC_MANAGER_ALL_ACCESS);
        // A restart action requires the right to start the service on this handle, which full
        // access includes.
        TUniqueSCHandle service = OpenOneService(manager, FServiceName, SERVICE_ALL_ACCESS);
        if (!service) return false;
        // The enum values are used as indexes, so their order must match this table: 0 none, 1
        // restart, 2 reboot, 3 run command.
        static const SC_ACTION_TYPE Types[] = {SC_ACTION_NONE, SC_ACTION_RESTART, SC_ACTION_REBOOT,
                                               SC_ACTION_RUN_COMMAND};
        SC_ACTION actions[3] = {{Types[Action1], Action1Delay}, {Types[Action2], Action2Delay},
                                {Types[Action3], Action3Delay}};
        // The structure takes a pointer to writable text, hence a local copy that lives until the
        // call has returned.
        std::wstring command = ACommand;
        SERVICE_FAILURE_ACTIONSW info = {};
        info.dwResetPeriod = AResetPeriod;
        info.lpRebootMsg = nullptr;
        info.lpCommand = command.data();
        info.cActions = 3;
        info.lpsaActions = actions;
        return ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &info) != FALSE;
    } catch (const std::exception& E) {
        Error(E);
        return false;
    }
}

}  // namespace vorn
