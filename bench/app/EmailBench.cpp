// The support e-mail under Wine, from the click on "Help me Email Support" to the mail program's MAPISendMail
// call, with the test mail provider of tests/app as the default mail program and the internet tests sent, in turn,
// to a closed port of this machine (the network refuses at once) and to a silent host (a port of this machine that
// takes the connection and never answers, as a broken network does). The window is made in this process as the
// program makes it. Windows builds only:
//   scripts/wine-run.sh build/<preset>/bench/app/email_bench.exe [runs (default 5)]
// Goal, for both: at most 1.5 s beyond the scan's fixed one-second pause. Where the time goes comes from the scan's
// progress notices (each marks the end of a step) and from the screen capture and JPEG save timed on their own.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "SystemTestSupport.h"
#include "VornImaging.h"
#include "VornWindows.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;

namespace {

constexpr const wchar_t* ClosedSite = L"http://127.0.0.1:1/";
constexpr double PauseMs = 1000.0;
constexpr double GoalMs = 1500.0;

double FileTimeMs(unsigned long long AFileTime) { return static_cast<double>(AFileTime) / 10000.0; }

double NowMs() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return FileTimeMs((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

double Median(std::vector<double> A) {
    std::sort(A.begin(), A.end());
    return A.empty() ? 0 : A[A.size() / 2];
}

// A listening socket of 127.0.0.1 that never accepts: the system completes the connection, and no answer comes.
class TSilentHost {
public:
    TSilentHost() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        FSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (FSocket == INVALID_SOCKET || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(FSocket, 64) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
    }
    ~TSilentHost() {
        if (FSocket != INVALID_SOCKET) ::closesocket(FSocket);
        ::WSACleanup();
    }
    TSilentHost(const TSilentHost&) = delete;
    TSilentHost& operator=(const TSilentHost&) = delete;
    int Port() const { return FPort; }

private:
    SOCKET FSocket = INVALID_SOCKET;
    int FPort = 0;
};

// The e-mail's runs against one internet test address; false when the mail program was not called.
bool Measure(const wchar_t* AName, const std::wstring& AInternetTestURL, int ARuns,
             orvel::test::TTestMailProvider& AProvider) {
    auto form = std::make_unique<TfrmAssistance>(
        TAssistanceServices{}, TDeploymentValues{L"help@orvel.example", L"555 0100", L"https://www.orvel.example/",
                                                 L"go.orvel.example", AInternetTestURL,
                                                 L"http://127.0.0.1:1/autoupdate.ini", L""});
    form->SetCommandLine({});
    Application().ShowApplication();
    ::SendMessageW(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    Pump();
    HWND button = form->ScrollBoxMenu->Controls(0).Handle();

    // Step names and the notice that ends each.
    const char* const steps[] = {"screenshot (minimise, 1 s pause, capture, save)", "internet test 1, contact",
                                 "host name",  "session, administrator, UAC",  "operating system",
                                 "hardware vendor", "hardware model", "video card", "uptime", "memory",
                                 "user, domain, addresses, DNS, adapters, internet test 2"};
    std::vector<std::vector<double>> stepMs(12);
    std::vector<double> totals;
    std::vector<std::wstring> screenshots;
    for (int run = 0; run <= ARuns; ++run) {  // run 0 warms up (the support request is made by the first click)
        std::vector<double> marks;
        if (form->SupportRequest())
            form->SupportRequest()->OnProgress = [&](const vorn::TObject*, int, const std::wstring&, bool&) {
                marks.push_back(NowMs());
            };
        const std::size_t before = AProvider.Calls().size();
        form->ShowAssistance();
        Pump();
        const double start = NowMs();
        ::SendMessageW(button, BM_CLICK, 0, 0);
        const auto calls = AProvider.Calls();
        if (calls.size() != before + 1) {
            std::printf("%ls, run %d: the mail program was not called\n", AName, run);
            return false;
        }
        if (form->SupportRequest()) screenshots.push_back(form->SupportRequest()->Screenshot());
        const double total = FileTimeMs(calls.back().Time) - start;
        if (run == 0) continue;
        totals.push_back(total);
        if (marks.size() == 11) {
            double previous = start;
            for (std::size_t i = 0; i < 11; ++i) {
                stepMs[i].push_back(marks[i] - previous);
                previous = marks[i];
            }
            stepMs[11].push_back(FileTimeMs(calls.back().Time) - previous);
        }
    }
    for (const auto& f : screenshots) ::DeleteFileW(f.c_str());
    form.reset();

    const double beyond = Median(totals) - PauseMs;
    std::printf("Support e-mail, click to MAPISendMail, internet tests to %ls, %d runs (median; max)\n", AName, ARuns);
    std::printf("  total                %8.1f ms; %.1f ms\n", Median(totals),
                *std::max_element(totals.begin(), totals.end()));
    std::printf("  beyond the 1 s pause %8.1f ms  goal <= %.0f ms: %s\n", beyond, GoalMs,
                beyond <= GoalMs ? "met" : "MISSED");
    std::printf("Where the time goes (median ms of each step, ending at its progress notice):\n");
    for (std::size_t i = 0; i < 11; ++i) std::printf("  %-58s %8.1f\n", steps[i], Median(stepMs[i]));
    std::printf("  %-58s %8.1f\n", "drive list, report, subject, hide, Simple MAPI call", Median(stepMs[11]));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    Application().Initialize();
    Application().SetTitle(L"Brixom Assistance");
    orvel::test::TTestMailProvider provider(vorn::test::HostPath(ORVEL_TEST_MAPI_DLL));
    const TSilentHost silent;
    if (silent.Port() == 0) {
        std::printf("no listening socket for the silent host\n");
        return 1;
    }
    if (!Measure(L"a closed port", ClosedSite, runs, provider)) return 1;
    if (!Measure(L"a silent host", L"http://127.0.0.1:" + std::to_wstring(silent.Port()) + L"/", runs, provider))
        return 1;

    // The capture and the JPEG file on their own.
    std::vector<double> capture, save;
    for (int i = 0; i < runs; ++i) {
        const double t0 = NowMs();
        vorn::ui::TUniqueHbitmap screen = vorn::ui::CaptureScreen();
        const double t1 = NowMs();
        const std::wstring file = vorn::GetTempDirectory() + L"email_bench.jpg";
        vorn::ui::SaveBitmapAsJpeg(screen.get(), file);
        const double t2 = NowMs();
        ::DeleteFileW(file.c_str());
        capture.push_back(t1 - t0);
        save.push_back(t2 - t1);
    }
    std::printf("Of the screenshot: capture %.1f ms, JPEG save %.1f ms (timed on their own)\n", Median(capture),
                Median(save));
    return 0;
}
