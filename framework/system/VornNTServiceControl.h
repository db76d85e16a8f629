// Control of one Windows service on the local or a named machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VornClasses.h"
#include "VornSystemHandles.h"
#include "VornTypes.h"

namespace vorn {

enum TNTServiceStatus {
    svStopped,
    svRunning,
    svPaused,
    svStartPending,
    svStopPending,
    svContinuePending,
    svPausePending,
    svUnknown
};

enum TNTServiceFailureAction { sfaNone, sfaRestart, sfaReboot, sfaRunCommand };

// The state value of the service manager (SERVICE_STOPPED ... SERVICE_PAUSED) as TNTServiceStatus.
TNTServiceStatus ServiceStatusFromState(DWORD AState);

class TVornNTServiceControl : public TVornComponent {
public:
    explicit TVornNTServiceControl(TComponent* AOwner = nullptr);

    const std::wstring& ServiceName() const { return FServiceName; }
    void SetServiceName(const std::wstring& AName);  // also refreshes the status
    const std::wstring& MachineName() const { return FMachineName; }
    void SetMachineName(const std::wstring& AName) { FMachineName = AName; }
    TNTServiceStatus NTServiceStatus();  // a fresh query
    std::wstring Status();
    bool StopDependencies() const { return FStopDependencies; }
    void SetStopDependencies(bool A) { FStopDependencies = A; }
    bool StartDependencies() const { return FStartDependencies; }
    void SetStartDependencies(bool A) { FStartDependencies = A; }
    // How long a wait goes on while the service stays pending without advancing its checkpoint (milliseconds,
    // 30 s unless set); a longer wait hint of the service's own extends it.
    DWORD PendingTimeout() const { return FPendingTimeout; }
    void SetPendingTimeout(DWORD AMilliseconds) { FPendingTimeout = AMilliseconds; }

    bool Start();
    bool Stop();
    bool Resume();
    bool Pause();
    bool IsInstalled();
    bool IsRunning();
    // AFileName is the service's command line; a path with blanks that names an existing file as a whole is stored
    // in quotes, so Windows cannot take a shorter prefix of it for the program.
    bool Install(const std::wstring& ADisplayName, const std::wstring& AFileName, const std::wstring& AServiceStartName,
                 const std::wstring& AServicePassword, bool AInteractiveService);
    bool Uninstall();
    bool GetServiceList(TStringList& AServiceList);
    bool GetDependencies(TStringList& AList);
    bool SetServiceFailureActions(TNTServiceFailureAction Action1, DWORD Action1Delay, TNTServiceFailureAction Action2,
                                  DWORD Action2Delay, TNTServiceFailureAction Action3, DWORD Action3Delay,
                                  DWORD AResetPeriod, const std::wstring& ACommand);
    std::wstring GetServiceStatusString(TNTServiceStatus ANTServiceStatus);

private:
    void RefreshStatus();
    bool StartOneService(const std::wstring& AMachineName, const std::wstring& AServiceName);
    bool StopOneService(const std::wstring& AMachineName, const std::wstring& AServiceName);
    bool GetDependentServices(const std::wstring& AMachineName, const std::wstring& AServiceName, TStringList& AList);
    // Waits while the service is pending on its way to ATarget; AStatus holds the last status reported.
    void WaitForState(SC_HANDLE AService, DWORD ATarget, SERVICE_STATUS& AStatus);

    std::wstring FMachineName;
    std::wstring FServiceName;
    // The service manager connection of the status queries, kept for the object's life (a connection costs far
    // more than a query); FStatusManagerMachine is the machine it belongs to.
    TUniqueSCHandle FStatusManager;
    std::wstring FStatusManagerMachine;
    TNTServiceStatus FNTServiceStatus = svUnknown;
    bool FStopDependencies = false;
    bool FStartDependencies = false;
    DWORD FPendingTimeout = 30000;
};

}  // namespace vorn
