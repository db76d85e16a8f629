// A month in the tray, faster than real time: the assistance window made in this process as the program makes it,
// driven through what weeks of a desktop's life bring it, and the process's resources read at the start, after
// the first tenth and at the end. Windows builds only, under Wine:
//   scripts/wine-run.sh build/<preset>/bench/app/soak_bench.exe [scale (default 1.0)]
// The work (scaled): 100,000 status refreshes (the internet probe answered by a server of this process that goes up
// and down, the "tvnserver" test service installed and removed), 10,000 tray hint updates, 1,000 show and hide
// cycles, 1,000 update checks against the same server (up to date, 404, refused signature, by turns) and 100,000
// log messages to a collector of this process. Goal: no handle count grows after the first tenth, and private
// memory ends within 1 MiB of its value then.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemTestSupport.h"
#include "TestSigner.h"
#include "VornAutoUpdate.h"
#include "VornLog.h"
#include "VornSync.h"
#include "VornSystemInformation.h"
#include "AssistanceStatus.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;
using namespace orvel;

// Every C++ allocation of the process is counted: what the program's own code holds, apart from what the system's
// libraries keep in the process heap.
namespace {
std::atomic<long long> LiveAllocations{0}, LiveBytes{0};
}  // namespace

void* operator new(std::size_t ASize) {
    void* p = std::malloc(ASize ? ASize : 1);
    if (!p) throw std::bad_alloc();
    ++LiveAllocations;
    LiveBytes += static_cast<long long>(_msize(p));
    return p;
}
void operator delete(void* APointer) noexcept {
    if (!APointer) return;
    --LiveAllocations;
    LiveBytes -= static_cast<long long>(_msize(APointer));
    std::free(APointer);
}
void operator delete(void* APointer, std::size_t) noexcept { operator delete(APointer); }
void* operator new[](std::size_t ASize) { return operator new(ASize); }
void operator delete[](void* APointer) noexcept { operator delete(APointer); }
void operator delete[](void* APointer, std::size_t) noexcept { operator delete(APointer); }

namespace {

constexpr double MemoryGoalMiB = 1.0;

// ---------------------------------------------------------------------------------------------------------------
// The process's resources

struct TCounters {
    DWORD GdiObjects = 0, UserObjects = 0;  // GetGuiResources (0 under Wine: not implemented)
    long FrameworkGdiObjects = 0;           // the GDI objects the framework's owners hold
    int Windows = 0;                        // this process's windows, top-level and children
    ULONG Handles = 0, Threads = 0;         // from the system's process list
    double PrivateMiB = 0;                  // PrivateUsage, or PagefileUsage where that is 0 (Wine)
    long long Allocations = 0, AllocatedBytes = 0;  // the C++ heap's live blocks
};

BOOL CALLBACK CountChild(HWND, LPARAM AParam) noexcept {
    ++*reinterpret_cast<int*>(AParam);
    return TRUE;
}

BOOL CALLBACK CountWindow(HWND AWnd, LPARAM AParam) noexcept {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(AWnd, &pid);
    if (pid != ::GetCurrentProcessId()) return TRUE;
    ++*reinterpret_cast<int*>(AParam);
    ::EnumChildWindows(AWnd, CountChild, AParam);
    return TRUE;
}

using TNtQuerySystemInformation = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

void ProcessListCounts(ULONG& AHandles, ULONG& AThreads) {
    static const auto query = reinterpret_cast<TNtQuerySystemInformation>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) != 0) {
        if (buffer.size() > (64u << 20)) return;
        buffer.resize(buffer.size() * 2);
    }
    const auto self = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(::GetCurrentProcessId()));
    for (std::size_t offset = 0;;) {
        const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
        if (p->UniqueProcessId == self) {
            AHandles = p->HandleCount;
            AThreads = p->NumberOfThreads;
            return;
        }
        if (!p->NextEntryOffset) return;
        offset += p->NextEntryOffset;
    }
}

TCounters Read() {
    TCounters c;
    c.GdiObjects = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    c.UserObjects = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    c.FrameworkGdiObjects = LiveGdiObjects();
    ::EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&c.Windows));
    ProcessListCounts(c.Handles, c.Threads);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    const double bytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    c.PrivateMiB = bytes / (1024.0 * 1024.0);
    c.Allocations = LiveAllocations.load();
    c.AllocatedBytes = LiveBytes.load();
    return c;
}

void Print(const char* AWhen, const TCounters& C) {
    std::printf("  %-14s GDI %4lu  USER %4lu  framework GDI %4ld  windows %3d  handles %5lu  threads %3lu  private "
                "%7.2f MiB  C++ heap %6lld blocks %9lld bytes\n",
                AWhen, C.GdiObjects, C.UserObjects, C.FrameworkGdiObjects, C.Windows, C.Handles, C.Threads,
                C.PrivateMiB, C.Allocations, C.AllocatedBytes);
}

// ---------------------------------------------------------------------------------------------------------------
// The peers: an HTTP server (the internet probe's site and the update server) and the log's collector

class THttpServer {
public:
    THttpServer() {
        FListener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(a);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(FListener, 64);
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &length);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this]() noexcept { Serve(); });
    }
    ~THttpServer() {
        FStop = true;
        ::closesocket(FListener);
        FThread.join();
    }
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    int Port() const { return FPort; }
    std::atomic<bool> ProbeUp{true};
    std::atomic<int> UpdateMode{0};  // 0 up to date, 1 not found, 2 signed with another key
    std::string Manifest, Signature, ForeignSignature;

private:
    // One thread per connection, so that a client that connects and waits holds up nobody else; a client that
    // sends nothing is let go after a second.
    void Serve() noexcept {
        while (!FStop) {
            SOCKET c = ::accept(FListener, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            DWORD timeout = 1000;
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
            ++FOpen;
            try {
                std::thread([this, c]() noexcept {
                    try {
                        Answer(c);
                    } catch (...) {
                    }
                    ::closesocket(c);
                    --FOpen;
                }).detach();
            } catch (...) {
                ::closesocket(c);
                --FOpen;
            }
        }
        while (FOpen.load() > 0) ::Sleep(10);
    }
    void Answer(SOCKET AClient) {
        std::string head;
        char buffer[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = ::recv(AClient, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string path = head.substr(4, head.find(' ', 4) - 4);
        std::string status = "200 OK", body;
        if (path == "/probe") {
            if (!ProbeUp) return;  // the site is down: the connection ends without an answer
            body = "up";
        } else if (path == "/autoupdate.ini" || path == "/autoupdate.ini.minisig") {
            const bool signature = path.size() > 15;
            switch (UpdateMode.load()) {
                case 0: body = signature ? Signature : Manifest; break;
                case 1: status = "404 Not Found", body = "gone"; break;
                default: body = signature ? ForeignSignature : Manifest; break;
            }
        } else {
            status = "404 Not Found";
        }
        const std::string response = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body;
        ::send(AClient, response.data(), static_cast<int>(response.size()), 0);
    }

    SOCKET FListener = INVALID_SOCKET;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FOpen{0};
    std::thread FThread;
};

class TCollector {
public:
    TCollector() {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(a);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &length);
        FPort = ntohs(a.sin_port);
        DWORD timeout = 100;
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
        FThread = std::thread([this]() noexcept {
            char buffer[65536];
            while (!FStop)
                if (::recv(FSocket, buffer, sizeof(buffer), 0) > 0) ++Received;
        });
    }
    ~TCollector() {
        FStop = true;
        FThread.join();
        ::closesocket(FSocket);
    }
    TCollector(const TCollector&) = delete;
    TCollector& operator=(const TCollector&) = delete;
    int Port() const { return FPort; }
    std::atomic<long> Received{0};

private:
    SOCKET FSocket = INVALID_SOCKET;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// ---------------------------------------------------------------------------------------------------------------
// The window and its status source on the benchmark's clock

class TClockedInformation : public TVornSystemInformation {
public:
    TDateTime Clock = 46000.0;

protected:
    TDateTime CurrentTime() const override { return Clock; }
};

class TSoakWindow : public TfrmAssistance {
public:
    using TfrmAssistance::TfrmAssistance;
    TDateTime Clock = 46000.0;

protected:
    TDateTime CurrentTime() const override { return Clock; }
};

class TSoakUpdater : public TVornAutoUpdate {
public:
    std::atomic<double> Clock{46000.0};

protected:
    TDateTime CurrentTime() const override { return Clock.load(); }
    std::wstring GetCurrentVersion() override { return L"1.0.0.0"; }
};

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

template <typename F>
bool PumpUntil(F ADone, DWORD AMaxMs = 30000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    while (!ADone()) {
        if (::GetTickCount64() > end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const double scale = argc > 1 ? std::max(0.01, _wtof(argv[1])) : 1.0;
    const auto scaled = [&](int ACount) { return std::max(10, static_cast<int>(ACount * scale)); };
    const int refreshes = scaled(100000), hints = scaled(10000), cycles = scaled(1000), checks = scaled(1000),
              messages = scaled(100000);

    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    SetMainThread();
    Application().Initialize();
    Application().SetTitle(L"Brixom Assistance");

    THttpServer server;
    TCollector collector;
    const vorn::test::TTestSigner signer, other;
    server.Manifest = "[OrvelAssistance]\r\nVersion=1.0.0.0\r\n";
    server.Signature = signer.Sign(server.Manifest);
    server.ForeignSignature = other.Sign(server.Manifest);
    const std::wstring site = L"http://127.0.0.1:" + std::to_wstring(server.Port());
    StartLog(L"Orvel Assistance", logDebug, true, false, false, false, L"", L"127.0.0.1", collector.Port());

    // The program's status source over a system information on the benchmark's clock.
    TClockedInformation* clocked = nullptr;
    TAssistanceServices services;
    services.CreateStatus = [&] {
        auto information = std::make_unique<TClockedInformation>();
        information->SetInternetProbeURL(site + L"/probe");
        clocked = information.get();
        return std::make_unique<TAssistanceStatus>(std::move(information));
    };
    services.OpenURL = [](const std::wstring&) {};
    services.ExecuteFile = [](const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                              int) {};
    // The window's own updater asks a closed port now and then; the checks of the soak have an updater of their own.
    auto form = std::make_unique<TSoakWindow>(
        std::move(services), TDeploymentValues{L"help@orvel.example", L"555 0100", L"https://www.orvel.example/",
                                               L"go.orvel.example", L"http://127.0.0.1:1/",
                                               L"http://127.0.0.1:1/autoupdate.ini", L""});
    form->SetCommandLine({L"/HIDE"});
    Application().ShowApplication();
    ::SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    Pump();
    // The first activation made the status source.
    if (!clocked) {
        std::printf("the window made no status source\n");
        return 2;
    }
    TClockedInformation& information = *clocked;

    std::atomic<int> checked{0};
    auto updater = std::make_unique<TSoakUpdater>();
    TSoakUpdater* soak = updater.get();
    soak->UpdateURL = site + L"/autoupdate.ini";
    soak->ApplicationName = L"OrvelAssistance";
    soak->PublicKey = signer.PublicKey();
    soak->OnUpdateChecked = [&](TObject*, const TVornUpdateCheck&) { ++checked; };
    soak->SetActive(true);
    TVornAutoUpdate::Start(std::move(updater));
    PumpUntil([&] { return checked.load() >= 1 && !soak->Busy(); });

    const std::wstring serviceProgram = vorn::test::HostPath(ORVEL_TEST_SERVICE_EXE);
    std::unique_ptr<vorn::test::TTestService> service;

    std::printf("Soak: %d status refreshes, %d tray hints, %d show and hide cycles, %d update checks, %d log "
                "messages, in ten slices\n",
                refreshes, hints, cycles, checks, messages);
    const TCounters start = Read();
    TCounters tenth;
    const ULONGLONG began = ::GetTickCount64();
    ULONGLONG phase[5] = {};  // milliseconds spent in each kind of work
    const auto timed = [&](int AKind, const auto& AWork) {
        const ULONGLONG from = ::GetTickCount64();
        AWork();
        phase[AKind] += ::GetTickCount64() - from;
    };
    ULONGLONG slowestCheck = 0;
    int unanswered = 0;
    for (int slice = 0; slice < 10; ++slice) {
        timed(0, [&] {
            for (int i = 0; i < refreshes / 10; ++i) {
                // The VNC service is there in the first half of every slice.
                if (i == 0) service = std::make_unique<vorn::test::TTestService>(L"tvnserver", serviceProgram);
                if (i == refreshes / 20) service.reset();
                // Fifteen seconds pass on both clocks: a full refresh each time, a probe every fourth.
                form->Clock += 15.0 / 86400.0;
                information.Clock += 15.0 / 86400.0;
                if (i % std::max(1, refreshes / 40) == 0) server.ProbeUp = !server.ProbeUp;  // up and down by quarters
                form->TimerTimer(form.get());
                if (i % 50 == 0) Pump();
            }
        });
        timed(1, [&] {
            for (int i = 0; i < hints / 10; ++i) form->RefreshTrayIconHint();
        });
        timed(2, [&] {
            for (int i = 0; i < cycles / 10; ++i) {
                form->ShowAssistance();
                Pump();
                form->HideAssistance();
                Pump();
            }
        });
        timed(3, [&] {
            for (int i = 0; i < checks / 10; ++i) {
                server.UpdateMode = (slice * (checks / 10) + i) % 3;
                const int before = checked.load();
                soak->Clock = soak->Clock.load() + 2.0 / 24;  // the last check two hours ago
                soak->CheckNow();
                const ULONGLONG from = ::GetTickCount64();
                // Answered, and the thread back at its wait with the time of this check recorded (on the clock as
                // it stands: it moves on only after that).
                if (!PumpUntil([&] { return checked.load() > before && !soak->Busy(); })) ++unanswered;
                slowestCheck = std::max(slowestCheck, ::GetTickCount64() - from);
            }
        });
        timed(4, [&] {
            for (int i = 0; i < messages / 10; ++i) LogMessage(nullptr, L"Soak message " + std::to_wstring(i), false);
        });
        PumpUntil([&] { return !information.InternetProbeRunning(); });
        Pump();
        if (slice == 0) tenth = Read();
    }
    service.reset();
    const TCounters end = Read();
    const double seconds = (::GetTickCount64() - began) / 1000.0;

    std::printf("Resources (GDI and USER from GetGuiResources: 0 under Wine, where they are not implemented; the "
                "framework's own GDI count and the windows stand in):\n");
    Print("at the start", start);
    Print("after a tenth", tenth);
    Print("at the end", end);
    const bool handlesMet = end.GdiObjects <= tenth.GdiObjects && end.UserObjects <= tenth.UserObjects &&
                            end.FrameworkGdiObjects <= tenth.FrameworkGdiObjects && end.Windows <= tenth.Windows &&
                            end.Handles <= tenth.Handles && end.Threads <= tenth.Threads;
    const double growth = end.PrivateMiB - tenth.PrivateMiB;
    std::printf("  no handle count grows after the first tenth: %s\n", handlesMet ? "met" : "NOT met");
    std::printf("  private memory after the first tenth: %+.2f MiB, goal within %.1f MiB: %s\n", growth, MemoryGoalMiB,
                growth <= MemoryGoalMiB ? "met" : "NOT met");
    std::printf("  time: refreshes %.1f s, hints %.1f s, show and hide %.1f s, update checks %.1f s, log %.1f s\n",
                phase[0] / 1000.0, phase[1] / 1000.0, phase[2] / 1000.0, phase[3] / 1000.0, phase[4] / 1000.0);
    std::printf("  slowest update check %llu ms, %d unanswered within 30 s\n", slowestCheck, unanswered);
    std::printf("  %.1f s; %ld log datagrams received of about %d sent\n", seconds, collector.Received.load(),
                messages);

    soak->SetActive(false);
    soak->OnUpdateChecked = nullptr;
    soak->Terminate();
    form.reset();
    Pump();
    ReleaseVornLog();
    WaitForSelfEndingThreads(std::chrono::seconds(5));
    return handlesMet && growth <= MemoryGoalMiB ? 0 : 1;
}
