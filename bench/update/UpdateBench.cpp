// The updater's check of an up-to-date manifest, end to end on loopback (native only; run by hand):
//   update_bench [checks (default 50)]
// A server in this process answers the manifest and its minisign signature; each check downloads both, verifies
// the signature, reads the INI and decides, with every event delivered to this (main) thread. Reported: the median
// check, the median of the two bare GETs the check makes (the network round trips), and what the check costs beyond
// them (goal: under 50 ms). Then the thread's idleness between checks: the process's CPU time and the updater
// thread's context switches over three seconds of waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSigner.h"
#include "VornAutoUpdate.h"
#include "VornHttp.h"
#include "VornSync.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

std::string Manifest, Signature;
std::atomic<bool> Serving{true};

void Serve(int AListener) noexcept {
    while (Serving) {
        const int fd = ::accept(AListener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const long n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const std::string& body = head.find(".minisig") != std::string::npos ? Signature : Manifest;
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
}

class TBenchUpdater : public TVornAutoUpdate {
protected:
    std::wstring GetCurrentVersion() override { return L"1.2.3.4"; }
};

double Median(std::vector<double> A) {
    std::sort(A.begin(), A.end());
    return A[A.size() / 2];
}

double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Voluntary and involuntary context switches of every thread of this process but the main one.
long OtherThreadSwitches() {
    long total = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    const std::string self = std::to_string(::getpid());
    while (dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.' || self == e->d_name) continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos) total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    ::closedir(tasks);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int checks = argc > 1 ? std::max(3, std::atoi(argv[1])) : 50;
    SetMainThread();
    const vorn::test::TTestSigner signer;
    Manifest = "[OrvelAssistance]\r\nVersion=1.2.3.4\r\nURL=http://127.0.0.1:1/setup.exe\r\nParams=/qn\r\nSHA256=" +
               std::string(64, '0') + "\r\nSize=1\r\n";
    Signature = signer.Sign(Manifest);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("update_bench");
        return 1;
    }
    std::thread server(Serve, listener);
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/autoupdate.ini";

    // The network alone: the two GETs a check makes.
    std::vector<double> network;
    for (int i = 0; i < checks; ++i) {
        const auto start = Clock::now();
        TVornHTTP http;
        http.Get(url, [](const char*, std::size_t) {});
        http.Get(url + L".minisig", [](const char*, std::size_t) {});
        network.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::atomic<int> done{0};
    TVornAutoUpdate* updater = TVornAutoUpdate::Start(std::make_unique<TBenchUpdater>());
    updater->ApplicationName = L"OrvelAssistance";
    updater->PublicKey = signer.PublicKey();
    updater->UpdateURL = url;
    updater->MonitorIntervalHours = 0;  // every pass checks
    updater->OnUpdateNotRequired = [&](TObject*, const std::wstring&, const std::wstring&) { ++done; };
    updater->OnUpdateError = [](TObject*, const std::wstring& E) { std::printf("error: %ls\n", E.c_str()); };
    std::vector<double> check;
    updater->SetActive(true);
    for (int i = 0; i <= checks; ++i) {  // the first one warms up
        const int target = done + 1;
        const auto start = Clock::now();
        updater->CheckNow();
        while (done < target || updater->Busy()) CheckSynchronize(5);
        if (i > 0) check.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    // Idle: the thread waits for its next pass; nothing should run.
    updater->SetActive(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = CpuMs();
    const long switches0 = OtherThreadSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double idleCpu = CpuMs() - cpu0;
    const long idleSwitches = OtherThreadSwitches() - switches0;
    updater->Terminate();
    while (TVornAutoUpdate::RunningThreads() > 0) CheckSynchronize(5);
    Serving = false;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();

    const double beyond = Median(check) - Median(network);
    std::printf("Up-to-date check on loopback, %d checks (median ms)\n", checks);
    std::printf("  whole check (manifest, signature, verification, INI, events)  %7.2f\n", Median(check));
    std::printf("  the two GETs alone                                             %7.2f\n", Median(network));
    std::printf("  beyond the round trips                                         %7.2f  goal < 50: %s\n", beyond,
                beyond < 50 ? "met" : "MISSED");
    std::printf("Idle between checks, over 3 s: process CPU %.2f ms, context switches of the other threads %ld\n",
                idleCpu, idleSwitches);
    return 0;
}
