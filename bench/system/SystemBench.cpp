// Timing of the system information reads: one status refresh (the reads of the status panel, without the internet
// probe) and one SimpleReport. Windows builds only; run under Wine with scripts/wine-run.sh.
//   system_bench [refreshes]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "VornSystemInformation.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration ADuration) { return std::chrono::duration<double, std::milli>(ADuration).count(); }

struct TStats {
    double Min, Median, Max;
};
TStats Summary(std::vector<double> ASamples) {
    std::sort(ASamples.begin(), ASamples.end());
    return {ASamples.front(), ASamples[ASamples.size() / 2], ASamples.back()};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int refreshes = argc > 1 ? std::max(1, _wtoi(argv[1])) : 50;
    TVornSystemInformation info;  // kept for the life of the window, as the status panel does
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"NetworkIPAddress", [&] { info.NetworkIPAddress(); }},
        {"NetworkComputerName", [&] { info.NetworkComputerName(); }},
        {"NetworkDomain", [&] { info.NetworkDomain(); }},
        {"NetworkUserName", [&] { info.NetworkUserName(); }},
        {"OSVersion", [&] { info.OSVersion(); }},
        {"OSUptime", [&] { info.OSUptime(); }},
        {"SessionType", [&] { info.SessionType(); }},
        {"RemoteIPAddress", [&] { info.RemoteIPAddress(); }},
        {"NetworkIPList", [&] { info.NetworkIPList(); }},
    };
    std::vector<std::vector<double>> perRead(reads.size());
    std::vector<double> total;
    // The first refresh (version data read once per process, libraries loaded) is shown on its own.
    for (int i = 0; i <= refreshes; ++i) {
        const auto begin = Clock::now();
        for (std::size_t r = 0; r < reads.size(); ++r) {
            const auto t = Clock::now();
            reads[r].second();
            if (i > 0) perRead[r].push_back(Milliseconds(Clock::now() - t));
        }
        const double ms = Milliseconds(Clock::now() - begin);
        if (i == 0)
            std::printf("first status refresh: %.2f ms\n", ms);
        else
            total.push_back(ms);
    }
    const TStats all = Summary(total);
    std::printf("status refresh (%d runs): min %.2f ms, median %.2f ms, max %.2f ms (goal: under 20 ms)\n", refreshes,
                all.Min, all.Median, all.Max);
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const TStats s = Summary(perRead[r]);
        std::printf("  %-20s median %.3f ms, max %.3f ms\n", reads[r].first, s.Median, s.Max);
    }
    const auto begin = Clock::now();
    const std::wstring report = info.SimpleReport();
    std::printf("SimpleReport: %.1f ms (%zu characters; the processor-load sample sleeps 500 ms only where the counter exists)\n",
                Milliseconds(Clock::now() - begin), report.size());
    return 0;
}
