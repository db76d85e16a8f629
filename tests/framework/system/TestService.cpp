// A real Windows service for the service-control tests. Its behaviour is chosen by its command line:
//   (none)  starts after 300 ms of START_PENDING, accepts stop, pause and continue, each taking 100 ms;
//   stuck   stays in START_PENDING with checkpoint 0 and wait hint 0 until it is stopped.
#include <windows.h>

#include <cwchar>

namespace {

// Runs a one-service process whose state changes a test can drive and observe. The main thread
// picks the mode and then serves the dispatcher, which starts ServiceMain on a second thread and
// delivers control requests to Handler on the first. Both report through the shared GStatus and
// its handle. A stop travels from Handler to ServiceMain through the stop event, and ServiceMain
// then reports the final state.
SERVICE_STATUS_HANDLE GStatusHandle = nullptr;
SERVICE_STATUS GStatus = {};
HANDLE GStopEvent = nullptr;
bool GStuck = false;

void Report(DWORD AState, DWORD ACheckPoint = 0, DWORD AWaitHint = 0) {
    GStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    GStatus.dwCurrentState = AState;
    GStatus.dwCheckPoint = ACheckPoint;
    GStatus.dwWaitHint = AWaitHint;
    GStatus.dwWin32ExitCode = NO_ERROR;
    // Start-up takes no controls, except in stuck mode: that service never reaches
    // SERVICE_RUNNING, so it has to accept a stop here.
    if (AState == SERVICE_START_PENDING)
        GStatus.dwControlsAccepted = GStuck ? SERVICE_ACCEPT_STOP : 0;
    else if (AState == SERVICE_STOPPED)
        GStatus.dwControlsAccepted = 0;
    else
        GStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    SetServiceStatus(GStatusHandle, &GStatus);
}

DWORD WINAPI Handler(DWORD AControl, DWORD, LPVOID, LPVOID) noexcept {
    switch (AControl) {
        case SERVICE_CONTROL_STOP:
            Report(SERVICE_STOP_PENDING, 1, 1000);
            Sleep(100);
            // Wakes ServiceMain, which reports SERVICE_STOPPED; Handler itself goes no further
            // than stop pending.
            SetEvent(GStopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_PAUSE:
            Report(SERVICE_PAUSE_PENDING, 1, 1000);
            Sleep(100);
            Report(SERVICE_PAUSED);
            return NO_ERROR;
        case SERVICE_CONTROL_CONTINUE:
            Report(SERVICE_CONTINUE_PENDING, 1, 1000);
            Sleep(100);
            Report(SERVICE_RUNNING);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) noexcept {
    GStatusHandle = RegisterServiceCtrlHandlerExW(L"", Handler, nullptr);
    if (!GStatusHandle) return;
    // Must exist before the first report, because a stuck service accepts a stop from that report
    // on.
    GStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (GStuck) {
        Report(SERVICE_START_PENDING, 0, 0);
    } else {
        Report(SERVICE_START_PENDING, 1, 2000);
        Sleep(300);
        Report(SERVICE_RUNNING);
    }
    WaitForSingleObject(GStopEvent, INFINITE);
    Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i)
        if (wcscmp(argv[i], L"stuck") == 0) GStuck = true;
    // The dispatcher does not check this name for an own-process service, so the program runs
    // under whatever name it was installed.
    wchar_t name[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has stopped; it fails at once when the program was not started by
    // the service manager.
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
