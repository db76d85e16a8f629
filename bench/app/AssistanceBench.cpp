// Orvel Assistance beside the smallest program of its kind (MinimalTray: an empty window and a tray icon), both from
// this build, under Wine. Windows builds only; run with scripts/wine-run.sh:
//   assistance_bench [runs] [refreshes] [--log-milestones] [--program=<another build of OrvelAssistance.exe>]
// 1. Start time: from just before CreateProcess until the program's top-level window is visible (polled every
//    millisecond), and until the program is input idle (for the assistant: its first activation is done), the
//    programs started in turn, one at a time, the order turning each round. The yardstick of the goals is
//    MinimalTray+thread, the smallest tray program built with the assistant's manifest (common controls 6, visual
//    styles) that also runs one background thread that waits, as the assistant's updater thread does;
//    MinimalTray+CC6 is the same without the thread (printed beside it, no goal), and MinimalTray, without the
//    manifest, shows what visual styles alone cost.
// 2. Private memory (and working set) once the program is idle after its first status refresh, with the threads each
//    program runs then, and (no goal) the figure less the platform's price of the threads the assistant runs beyond
//    the minimal program's: a thread that only waits, measured in this process (about 0.95 MiB under Wine).
// 3. The status refresh as the window's timer does it, timed on the window's thread in this process, after the first
//    refresh has filled the internet probe's one-minute cache, each of its three parts too. Before it, to show where
//    the first activation and the start-up spend their time: the first reads of a fresh status source one by one,
//    and the program's start-up steps made in this process (log start, application, window, show and activation).
//    After it, one service query straight through the Win32 API, with and without a service manager handle kept.
// --log-milestones adds a pass that listens on the log collector's port (127.0.0.1:9559) and times the program's
// first datagrams: the log's settings line (the log started) and "Started" (the first activation began).
// --program measures another build of the program (a Windows path, or a host path taken as on drive Z:).
// Every program started here is ended here: WM_USER 3 to its window, TerminateProcess on its handle only if it
// does not end. The internet test of the started assistant goes to a closed port of this machine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AssistanceStatus.h"
#include "VornLog.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;

namespace {

constexpr const wchar_t* ClosedProbe = L"https://127.0.0.1:1/";
// Goals against MinimalTray+CC6, the minimal tray program built with the assistant's manifest.
constexpr double StartGoal = 1.2;       // CreateProcess until the window is visible
constexpr double MemoryGoal = 1.2;      // private memory after the first status refresh
constexpr double ActivationGoal = 1.5;  // CreateProcess until the first activation is done (input idle)
constexpr double RefreshGoalMs = 50.0;

// ---------------------------------------------------------------------------------------------------------------
// Time and numbers

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / frequency;
}

struct TStats {
    double Min = 0, Median = 0, Max = 0;
};

TStats Summary(std::vector<double> ASamples) {
    if (ASamples.empty()) return {};
    std::sort(ASamples.begin(), ASamples.end());
    const size_t n = ASamples.size();
    const double median = n % 2 ? ASamples[n / 2] : (ASamples[n / 2 - 1] + ASamples[n / 2]) / 2;
    return {ASamples.front(), median, ASamples.back()};
}

double MiB(double ABytes) { return ABytes / (1024.0 * 1024.0); }

const char* Verdict(bool AMet) { return AMet ? "met" : "NOT met"; }

// A build path as Wine sees it (the host's / is drive Z:).
std::wstring HostPath(const char* APath) {
    std::wstring path = L"Z:";
    for (const char* c = APath; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

// The top-level window of class AClass that belongs to process APid.
HWND FindProcessWindow(const wchar_t* AClass, DWORD APid) {
    HWND wnd = nullptr;
    while ((wnd = ::FindWindowExW(nullptr, wnd, AClass, nullptr)) != nullptr) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(wnd, &pid);
        if (pid == APid) return wnd;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// The log collector's port, for the milestone pass: datagrams with the moment each arrived.

class TCollector {
public:
    TCollector() {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        FWinsock = true;
        FSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (FSocket == INVALID_SOCKET) return;
        BOOL exclusive = TRUE;
        ::setsockopt(FSocket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof(exclusive));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(9559);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
        DWORD timeout = 50;
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
        FBound = true;
        FThread = std::thread([this]() noexcept { Receive(); });
    }
    ~TCollector() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FSocket != INVALID_SOCKET) ::closesocket(FSocket);
        if (FWinsock) ::WSACleanup();
    }
    TCollector(const TCollector&) = delete;
    TCollector& operator=(const TCollector&) = delete;

    bool Bound() const { return FBound; }
    void Clear() {
        std::lock_guard<std::mutex> guard(FLock);
        FReceived.clear();
    }
    // The arrival time of the first datagram whose text field starts with APrefix, or a negative number.
    double ArrivalOf(const std::string& APrefix) {
        std::lock_guard<std::mutex> guard(FLock);
        for (const auto& [at, text] : FReceived)
            if (text.compare(0, APrefix.size(), APrefix) == 0) return at;
        return -1;
    }

private:
    void Receive() {
        char buffer[65536];
        while (!FStop) {
            const int n = ::recv(FSocket, buffer, sizeof(buffer), 0);
            if (n <= 0) continue;
            const double at = NowMs();
            // Application|thread name|thread id|time|class|type|text
            const std::string datagram(buffer, static_cast<size_t>(n));
            size_t start = 0;
            for (int bars = 0; bars < 6 && start != std::string::npos; ++bars) {
                start = datagram.find('|', start);
                if (start != std::string::npos) ++start;
            }
            std::lock_guard<std::mutex> guard(FLock);
            FReceived.emplace_back(at, start == std::string::npos ? std::string() : datagram.substr(start));
        }
    }

    bool FWinsock = false;
    bool FBound = false;
    SOCKET FSocket = INVALID_SOCKET;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::mutex FLock;
    std::vector<std::pair<double, std::string>> FReceived;
};

// ---------------------------------------------------------------------------------------------------------------
// One start of a program, measured and ended again

struct TProgram {
    const char* Name;
    std::wstring Path;
    const wchar_t* WindowClass;
};

// The threads that process APid runs now.
int ThreadCount(DWORD APid) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == APid) ++count;
    ::CloseHandle(snapshot);
    return count;
}

// Wine fills only the shorter structure; its PagefileUsage is the process's private (anonymous) memory, the figure
// that Windows reports as both PagefileUsage and PrivateUsage.
double PrivateBytesOf(const PROCESS_MEMORY_COUNTERS_EX& ACounters) {
    return static_cast<double>(ACounters.PrivateUsage ? ACounters.PrivateUsage : ACounters.PagefileUsage);
}

double OwnPrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof(counters));
    return PrivateBytesOf(counters);
}

DWORD WINAPI WaitForRelease(void* AEvent) noexcept {
    return ::WaitForSingleObject(static_cast<HANDLE>(AEvent), INFINITE);
}

// What one more thread that only waits costs in private memory, measured in this process: the platform's own
// price of a thread (its stack and bookkeeping), whatever the thread does. The median of a few tries.
double ThreadPrivateBytes() {
    std::vector<double> costs;
    for (int i = 0; i < 5; ++i) {
        HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const double before = OwnPrivateBytes();
        HANDLE thread = ::CreateThread(nullptr, 0, &WaitForRelease, release, 0, nullptr);
        if (!thread) {
            ::CloseHandle(release);
            break;
        }
        ::Sleep(100);  // running and waiting
        costs.push_back(OwnPrivateBytes() - before);
        ::SetEvent(release);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        ::CloseHandle(release);
        ::Sleep(50);
    }
    return Summary(costs).Median;
}

struct TRun {
    bool Ok = false;
    std::string Failure;
    double StartMs = 0;     // CreateProcess until the window is visible
    double IdleMs = 0;      // CreateProcess until WaitForInputIdle returned
    double LogStartMs = -1;  // CreateProcess until the log's settings line arrived (milestone pass)
    double ActivationMs = -1;  // CreateProcess until "Started" arrived (milestone pass)
    double PrivateBytes = 0;
    double WorkingSetBytes = 0;
    double Threads = 0;  // the process's threads when its memory was read
    bool Terminated = false;
    DWORD ExitCode = STILL_ACTIVE;
};

// The process started here; ends it (only it) if it is still running when this goes.
class TStartedProcess {
public:
    explicit TStartedProcess(const PROCESS_INFORMATION& AInfo) : FInfo(AInfo) { ::CloseHandle(FInfo.hThread); }
    TStartedProcess(const TStartedProcess&) = delete;
    TStartedProcess& operator=(const TStartedProcess&) = delete;
    ~TStartedProcess() {
        if (::WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(FInfo.hProcess, 99);
            ::WaitForSingleObject(FInfo.hProcess, 10000);
        }
        ::CloseHandle(FInfo.hProcess);
    }
    HANDLE Handle() const { return FInfo.hProcess; }
    DWORD Id() const { return FInfo.dwProcessId; }
    bool Running() const { return ::WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION FInfo;
};

TRun MeasureRun(const TProgram& AProgram, TCollector* ACollector) {
    TRun run;
    if (ACollector) ACollector->Clear();
    std::wstring commandLine = L"\"" + AProgram.Path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const double begin = NowMs();
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        run.Failure = "CreateProcess failed, error " + std::to_string(::GetLastError());
        return run;
    }
    TStartedProcess process(pi);

    HWND window = nullptr;
    for (;;) {
        if (!window) window = FindProcessWindow(AProgram.WindowClass, process.Id());
        if (window && ::IsWindowVisible(window)) break;
        if (!process.Running()) {
            run.Failure = "the program ended before its window was shown";
            return run;
        }
        if (NowMs() - begin > 60000) {
            run.Failure = "no visible window within 60 s";
            return run;
        }
        ::Sleep(1);
    }
    run.StartMs = NowMs() - begin;

    ::WaitForInputIdle(process.Handle(), 30000);
    run.IdleMs = NowMs() - begin;
    ::Sleep(500);  // settle
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!::GetProcessMemoryInfo(process.Handle(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof(counters))) {
        run.Failure = "GetProcessMemoryInfo failed, error " + std::to_string(::GetLastError());
        return run;
    }
    run.PrivateBytes = PrivateBytesOf(counters);
    run.WorkingSetBytes = static_cast<double>(counters.WorkingSetSize);
    run.Threads = ThreadCount(process.Id());
    if (ACollector) {
        const double settings = ACollector->ArrivalOf("ApplicationName: ");
        const double started = ACollector->ArrivalOf("Started");
        if (settings >= 0) run.LogStartMs = settings - begin;
        if (started >= 0) run.ActivationMs = started - begin;
    }

    ::PostMessageW(window, WM_USER, 3, 0);
    if (::WaitForSingleObject(process.Handle(), 15000) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.Handle(), 99);
        ::WaitForSingleObject(process.Handle(), 10000);
        run.Terminated = true;
    }
    ::GetExitCodeProcess(process.Handle(), &run.ExitCode);
    run.Ok = true;
    return run;
}

void PrintRun(const char* AName, int AIndex, const TRun& ARun) {
    if (!ARun.Ok) {
        std::printf("  %-18s %2d  FAILED: %s\n", AName, AIndex, ARun.Failure.c_str());
        return;
    }
    std::printf("  %-18s %2d  %9.1f  %9.1f  %9.2f  %9.2f  exit %lu%s\n", AName, AIndex, ARun.StartMs, ARun.IdleMs,
                MiB(ARun.PrivateBytes), MiB(ARun.WorkingSetBytes), static_cast<unsigned long>(ARun.ExitCode),
                ARun.Terminated ? " (terminated)" : "");
}

std::vector<double> Field(const std::vector<TRun>& ARuns, double TRun::*AField) {
    std::vector<double> values;
    for (const auto& run : ARuns)
        if (run.Ok && run.*AField >= 0) values.push_back(run.*AField);
    return values;
}

// ---------------------------------------------------------------------------------------------------------------
// The window in this process

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

double TimeMs(const std::function<void()>& AStep) {
    const double begin = NowMs();
    AStep();
    return NowMs() - begin;
}

struct TWindowResult {
    bool Ok = false;
    TStats Refresh, SystemInformation, VNCServer, TrayIconHint, Paint;
    int Refreshes = 0;
};

// What one question to the service manager costs by itself (the VNC indicator asks for "tvnserver"): connecting to
// the manager each time, and with the manager's handle kept open.
struct TServiceQueryCost {
    TStats Connecting, Connected;
};

bool QueryService(SC_HANDLE AManager) {
    SC_HANDLE service = ::OpenServiceW(AManager, L"tvnserver", SERVICE_QUERY_STATUS);
    if (!service) return false;
    SERVICE_STATUS status{};
    const bool running = ::QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    ::CloseServiceHandle(service);
    return running;
}

TServiceQueryCost MeasureServiceQuery(int ACount) {
    std::vector<double> connecting, connected;
    for (int i = 0; i < ACount; ++i) {
        connecting.push_back(TimeMs([] {
            if (SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {
                QueryService(manager);
                ::CloseServiceHandle(manager);
            }
        }));
    }
    if (SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {
        for (int i = 0; i < ACount; ++i) connected.push_back(TimeMs([&] { QueryService(manager); }));
        ::CloseServiceHandle(manager);
    }
    return {Summary(connecting), Summary(connected)};
}

// The first reads of a fresh status source in this process, one by one: what the first activation's refresh pays.
void MeasureFirstStatusReads() {
    std::printf("\nFirst reads of a fresh status source in this process (what the first refresh pays; ms):\n");
    std::unique_ptr<TAssistanceStatus> status;
    const double made = TimeMs([&] { status = std::make_unique<TAssistanceStatus>(ClosedProbe); });
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"made", nullptr},
        {"NetworkIPAddress", [&] { status->NetworkIPAddress(); }},
        {"NetworkComputerName", [&] { status->NetworkComputerName(); }},
        {"NetworkDomain", [&] { status->NetworkDomain(); }},
        {"NetworkUserName", [&] { status->NetworkUserName(); }},
        {"OSVersion", [&] { status->OSVersion(); }},
        {"OSUptime", [&] { status->OSUptime(); }},
        {"SessionType", [&] { status->SessionType(); }},
        {"RemoteIPAddress", [&] { status->RemoteIPAddress(); }},
        {"InternetConnected (probe)", [&] { status->InternetConnected(); }},
        {"IsServiceRunning", [&] { status->IsServiceRunning(L"tvnserver"); }},
        {"NetworkIPList", [&] { status->NetworkIPList(); }},
    };
    double total = made;
    std::printf("  %-28s %7.1f\n", reads[0].first, made);
    for (size_t i = 1; i < reads.size(); ++i) {
        const double ms = TimeMs(reads[i].second);
        total += ms;
        std::printf("  %-28s %7.1f\n", reads[i].first, ms);
    }
    std::printf("  %-28s %7.1f\n", "together", total);
}

TWindowResult MeasureWindow(int ARefreshes) {
    TWindowResult result;
    std::printf("\nStart-up steps made in this process, in the program's order (each once; the status reads are warm now):\n");
    const double log = TimeMs([] {
        vorn::StartLog(L"assistance_bench", vorn::logDebug, true, false, false, false, L"", L"localhost", 9559);
    });
    std::printf("  %-58s %9.1f ms\n", "StartLog (UDP to localhost:9559, settings line sent)", log);
    std::printf("  %-58s %9.1f ms\n", "Application().Initialize (common controls, owner window)",
                TimeMs([] { Application().Initialize(); }));
    Application().SetTitle(L"Brixom Assistance");

    TAssistanceServices services;
    services.CreateStatus = [] { return std::make_unique<TAssistanceStatus>(ClosedProbe); };
    std::unique_ptr<TfrmAssistance> form;
    std::printf("  %-58s %9.1f ms\n", "TfrmAssistance constructed (controls, images, tray icon)", TimeMs([&] {
                    form = std::make_unique<TfrmAssistance>(std::move(services));
                    form->SetCommandLine({});
                }));
    std::printf("  %-58s %9.1f ms%s\n", "ShowApplication (the window shown)",
                TimeMs([] { Application().ShowApplication(); }),
                form->AppActive() ? " (the first activation ran inside it)" : "");
    if (!form->AppActive()) {
        std::printf("  %-58s %9.1f ms\n", "first activation (menu, first status refresh with the probe)",
                    TimeMs([&] { ::SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0); }));
    }
    std::printf("  %-58s %9.1f ms\n", "messages after it (first paint)", TimeMs([&] {
                    ::RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                    Pump();
                }));
    if (!form->AppActive() || !::IsWindowVisible(form->Handle())) {
        std::printf("  the window did not become visible and active\n");
        return result;
    }

    std::vector<double> refresh, systemInformation, vncServer, trayIconHint, paint;
    for (int i = 0; i < ARefreshes; ++i) {
        // As the timer does it; the parts are timed inside the whole.
        refresh.push_back(TimeMs([&] {
            systemInformation.push_back(TimeMs([&] { form->RefreshSystemInformation(); }));
            vncServer.push_back(TimeMs([&] { form->RefreshVNCServerStatus(); }));
            trayIconHint.push_back(TimeMs([&] { form->RefreshTrayIconHint(); }));
        }));
        paint.push_back(TimeMs([&] {
            ::RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            Pump();
        }));
    }
    // The rest of the first activation's work: the menu's buttons (each with its image list), built again here.
    std::printf("  %-58s %9.1f ms\n", "menu buttons built again (part of the first activation)", TimeMs([&] {
                    form->BuildMenuButtons(*form->ActionList);
                    ::RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                    Pump();
                }));
    form.reset();
    Pump();
    result.Ok = true;
    result.Refresh = Summary(refresh);
    result.SystemInformation = Summary(systemInformation);
    result.VNCServer = Summary(vncServer);
    result.TrayIconHint = Summary(trayIconHint);
    result.Paint = Summary(paint);
    result.Refreshes = ARefreshes;
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = 7, refreshes = 50;
    bool milestones = false;
    std::wstring programPath;  // another build of the program, e.g. one without debug sections
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--log-milestones") == 0) {
            milestones = true;
        } else if (std::wcsncmp(argv[i], L"--program=", 10) == 0) {
            programPath = argv[i] + 10;
        } else if (positional++ == 0) {
            runs = std::max(1, _wtoi(argv[i]));
        } else {
            refreshes = std::max(1, _wtoi(argv[i]));
        }
    }
    // Inherited by the programs started here: the assistant's internet test goes to a closed port of this machine.
    ::SetEnvironmentVariableW(L"ORVEL_INTERNET_PROBE_URL", ClosedProbe);
    ::SetEnvironmentVariableW(L"ORVEL_UPDATE_URL", L"http://127.0.0.1:1/autoupdate.ini");

    if (programPath.empty()) programPath = HostPath(ORVEL_EXE);
    if (programPath[0] == L'/') programPath = HostPath(vorn::WideToUtf8(programPath).c_str());
    const TProgram real{"OrvelAssistance", programPath, L"TfrmAssistance"};
    const TProgram minimal{"MinimalTray", HostPath(MINIMAL_TRAY_EXE), L"TMinimalTray"};
    const TProgram styled{"MinimalTray+CC6", HostPath(MINIMAL_TRAY_CC6_EXE), L"TMinimalTray"};
    const TProgram waiting{"MinimalTray+thread", HostPath(MINIMAL_TRAY_WAITING_EXE), L"TMinimalTray"};
    if (::FindWindowW(L"TfrmAssistance", nullptr)) {
        std::printf("An Orvel Assistance window is already open in this session; end it first (one instance only).\n");
        return 2;
    }

    std::printf("%s beside MinimalTray, %d runs each in turn (the order turning each round) after one unrecorded start "
                "of each\n",
                vorn::WideToUtf8(real.Path).c_str(), runs);
    std::printf("  %-18s %2s  %9s  %9s  %9s  %9s\n", "program", "#", "shown ms", "idle ms", "private", "work.set");
    std::printf("  %-18s %2s  %9s  %9s  %9s  %9s\n", "", "", "", "", "MiB", "MiB");
    PrintRun("OrvelAssistance", 0, MeasureRun(real, nullptr));
    PrintRun("MinimalTray", 0, MeasureRun(minimal, nullptr));
    PrintRun("MinimalTray+CC6", 0, MeasureRun(styled, nullptr));
    PrintRun("MinimalTray+thread", 0, MeasureRun(waiting, nullptr));
    std::vector<TRun> realRuns, minimalRuns, styledRuns, waitingRuns;
    // The order turns each round: a program starts slower right after some programs than after others (the one
    // before still winds down in the session), and in a fixed order each would always follow the same one.
    const std::pair<const TProgram*, std::vector<TRun>*> turn[] = {
        {&real, &realRuns}, {&minimal, &minimalRuns}, {&styled, &styledRuns}, {&waiting, &waitingRuns}};
    const int programs = static_cast<int>(std::size(turn));
    for (int i = 1; i <= runs; ++i) {
        for (int k = 0; k < programs; ++k) {
            const auto& [program, results] = turn[(i - 1 + k) % programs];
            results->push_back(MeasureRun(*program, nullptr));
            PrintRun(program->Name, i, results->back());
        }
    }

    std::vector<TRun> milestoneRuns;
    if (milestones) {
        TCollector collector;
        if (!collector.Bound()) {
            std::printf("\nMilestones: port 9559 of 127.0.0.1 is taken; pass left out.\n");
        } else {
            for (int i = 1; i <= runs; ++i) milestoneRuns.push_back(MeasureRun(real, &collector));
        }
    }

    MeasureFirstStatusReads();
    const TWindowResult window = MeasureWindow(refreshes);
    const TServiceQueryCost serviceQuery = MeasureServiceQuery(refreshes);

    const TStats realStart = Summary(Field(realRuns, &TRun::StartMs));
    const TStats realIdle = Summary(Field(realRuns, &TRun::IdleMs));
    const TStats realPrivate = Summary(Field(realRuns, &TRun::PrivateBytes));
    const TStats realWs = Summary(Field(realRuns, &TRun::WorkingSetBytes));
    const TStats styledStart = Summary(Field(styledRuns, &TRun::StartMs));
    const TStats styledIdle = Summary(Field(styledRuns, &TRun::IdleMs));
    const TStats styledPrivate = Summary(Field(styledRuns, &TRun::PrivateBytes));
    const TStats styledWs = Summary(Field(styledRuns, &TRun::WorkingSetBytes));
    const TStats minimalStart = Summary(Field(minimalRuns, &TRun::StartMs));
    const TStats minimalPrivate = Summary(Field(minimalRuns, &TRun::PrivateBytes));
    const TStats waitingStart = Summary(Field(waitingRuns, &TRun::StartMs));
    const TStats waitingIdle = Summary(Field(waitingRuns, &TRun::IdleMs));
    const TStats waitingPrivate = Summary(Field(waitingRuns, &TRun::PrivateBytes));
    const TStats waitingWs = Summary(Field(waitingRuns, &TRun::WorkingSetBytes));
    const bool measured = !Field(realRuns, &TRun::StartMs).empty() && !Field(styledRuns, &TRun::StartMs).empty() &&
                          !Field(waitingRuns, &TRun::StartMs).empty();

    // The yardstick is MinimalTray+thread: the smallest tray program with the assistant's own manifest (what
    // common controls 6 cost every program with visual styles is on both sides) and one background thread that
    // waits, as the updater's thread of the assistant must.
    std::printf("\n%-44s %-26s %-26s %7s  %-8s\n", "measure (median, min..max)", "OrvelAssistance",
                "MinimalTray+thread", "ratio", "goal");
    auto row = [](const char* AName, const TStats& AReal, const TStats& AReference, double AScale, const char* AUnit,
                  double AGoal) {
        char realText[64], referenceText[64];
        std::snprintf(realText, sizeof(realText), "%.1f (%.1f..%.1f) %s", AReal.Median / AScale, AReal.Min / AScale,
                      AReal.Max / AScale, AUnit);
        std::snprintf(referenceText, sizeof(referenceText), "%.1f (%.1f..%.1f) %s", AReference.Median / AScale,
                      AReference.Min / AScale, AReference.Max / AScale, AUnit);
        const double ratio = AReference.Median > 0 ? AReal.Median / AReference.Median : 0;
        char goalText[32] = "-";
        if (AGoal > 0)
            std::snprintf(goalText, sizeof(goalText), "<= %.1f: %s", AGoal, ratio <= AGoal ? "met" : "NOT met");
        std::printf("%-44s %-26s %-26s %7.2f  %s\n", AName, realText, referenceText, ratio, goalText);
        return AGoal <= 0 || ratio <= AGoal;
    };
    bool startMet = false, memoryMet = false, activationMet = false;
    if (measured) {
        startMet = row("start: CreateProcess to window visible", realStart, waitingStart, 1.0, "ms", StartGoal);
        activationMet = row("first activation done: CreateProcess to input idle", realIdle, waitingIdle, 1.0, "ms",
                            ActivationGoal);
        memoryMet = row("private memory after first refresh", realPrivate, waitingPrivate, 1024.0 * 1024.0, "MiB",
                        MemoryGoal);
        row("working set after first refresh", realWs, waitingWs, 1024.0 * 1024.0, "MiB", 0);
        // The earlier yardstick, without the waiting thread (no goal).
        std::printf("\n%-44s %-26s %-26s %7s\n", "beside the earlier yardstick (no goal)", "OrvelAssistance",
                    "MinimalTray+CC6", "ratio");
        row("start: CreateProcess to window visible", realStart, styledStart, 1.0, "ms", 0);
        row("first activation done: CreateProcess to input idle", realIdle, styledIdle, 1.0, "ms", 0);
        row("private memory after first refresh", realPrivate, styledPrivate, 1024.0 * 1024.0, "MiB", 0);
        row("working set after first refresh", realWs, styledWs, 1024.0 * 1024.0, "MiB", 0);
        std::printf("%-44s %-26.1f\n", "  private memory difference (MiB)", MiB(realPrivate.Median - styledPrivate.Median));
        // No goal: how much of the difference is the platform's fixed price of the threads that the assistant
        // runs beyond the minimal program's (its updater), to tell it from what the program itself holds.
        const TStats realThreads = Summary(Field(realRuns, &TRun::Threads));
        const TStats styledThreads = Summary(Field(styledRuns, &TRun::Threads));
        const double threadCost = ThreadPrivateBytes();
        const double extraThreads = std::max(0.0, realThreads.Median - styledThreads.Median);
        std::printf("%-44s %-26.0f %-26.0f\n", "  threads when the memory was read", realThreads.Median,
                    styledThreads.Median);
        std::printf("%-44s %-26.2f\n", "  one waiting thread, measured here (MiB)", MiB(threadCost));
        if (styledPrivate.Median > 0)
            std::printf("%-44s %-26.1f %-26s %7.2f  (no goal)\n", "  private memory less those threads' price",
                        MiB(realPrivate.Median - extraThreads * threadCost), "",
                        (realPrivate.Median - extraThreads * threadCost) / styledPrivate.Median);
        if (!Field(minimalRuns, &TRun::StartMs).empty()) {
            // No goal: what the manifest alone costs, MinimalTray+CC6 beside the same program without it.
            std::printf("\n%-44s %-26s %s\n", "visual styles alone (median)", "MinimalTray", "MinimalTray+CC6 / it");
            std::printf("%-44s %-26.1f %.2f\n", "start: CreateProcess to window visible (ms)", minimalStart.Median,
                        minimalStart.Median > 0 ? styledStart.Median / minimalStart.Median : 0);
            std::printf("%-44s %-26.1f %.2f\n", "private memory after first refresh (MiB)", MiB(minimalPrivate.Median),
                        minimalPrivate.Median > 0 ? styledPrivate.Median / minimalPrivate.Median : 0);
        }
    } else {
        std::printf("the program starts failed; no start or memory figures\n");
    }
    if (!milestoneRuns.empty()) {
        const TStats logStart = Summary(Field(milestoneRuns, &TRun::LogStartMs));
        const TStats shown = Summary(Field(milestoneRuns, &TRun::StartMs));
        const TStats activation = Summary(Field(milestoneRuns, &TRun::ActivationMs));
        const TStats idle = Summary(Field(milestoneRuns, &TRun::IdleMs));
        std::printf("\nOrvelAssistance milestones from CreateProcess, with a collector on 127.0.0.1:9559 (%zu runs, median, "
                    "min..max ms):\n",
                    milestoneRuns.size());
        auto line = [](const char* AName, const TStats& AStats) {
            std::printf("  %-44s %8.1f (%.1f..%.1f)\n", AName, AStats.Median, AStats.Min, AStats.Max);
        };
        line("log started (settings datagram arrived)", logStart);
        line("window visible", shown);
        line("first activation began (\"Started\" arrived)", activation);
        line("input idle (first activation done)", idle);
    }
    if (window.Ok) {
        std::printf("\n%-44s %-26s %7s  %-8s\n", "status refresh on the window's thread", "median / max", "", "goal");
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f / %.2f ms", window.Refresh.Median, window.Refresh.Max);
        std::printf("%-44s %-26s %7s  max < 50 ms: %s\n", "  refresh, probe from its cache", text, "",
                    Verdict(window.Refresh.Max < RefreshGoalMs));
        const std::pair<const char*, const TStats*> parts[] = {{"    RefreshSystemInformation", &window.SystemInformation},
                                                              {"    RefreshVNCServerStatus", &window.VNCServer},
                                                              {"    RefreshTrayIconHint", &window.TrayIconHint},
                                                              {"  paint after it (not in the goal)", &window.Paint}};
        for (const auto& [name, stats] : parts) {
            std::snprintf(text, sizeof(text), "%.2f / %.2f ms", stats->Median, stats->Max);
            std::printf("%-44s %-26s\n", name, text);
        }
        std::printf("  (%d refreshes: RefreshSystemInformation, RefreshVNCServerStatus, RefreshTrayIconHint)\n",
                    window.Refreshes);
        std::printf("%-44s %-26s\n", "one service query through the Win32 API", "median / max");
        std::snprintf(text, sizeof(text), "%.2f / %.2f ms", serviceQuery.Connecting.Median, serviceQuery.Connecting.Max);
        std::printf("%-44s %-26s\n", "  opening the manager each time", text);
        std::snprintf(text, sizeof(text), "%.2f / %.2f ms", serviceQuery.Connected.Median, serviceQuery.Connected.Max);
        std::printf("%-44s %-26s\n", "  the manager's handle kept open", text);
    }
    std::printf("\nGoals: start time %s, first activation %s, private memory %s, refresh %s\n",
                measured ? Verdict(startMet) : "not measured", measured ? Verdict(activationMet) : "not measured",
                measured ? Verdict(memoryMet) : "not measured",
                window.Ok ? Verdict(window.Refresh.Max < RefreshGoalMs) : "not measured");
    return measured && window.Ok ? 0 : 1;
}
