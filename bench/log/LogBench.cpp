// Messages per second through LogMessage at the Debug level with (a) only the cache, (b) the UDP output to a local
// socket that is drained, (c) the file output; next to spdlog's UDP sink and its file sinks (synchronous and
// asynchronous) on the same text. The run ends with the ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/udp_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "VornLog.h"

namespace {

const std::wstring Text = L"Refresh finished: 3 adapters, internet reachable, tvnserver running";
const std::string TextUtf8 = vorn::WideToUtf8(Text);

class TBenchSender : public vorn::TObject {};

// A UDP socket on 127.0.0.1 whose thread reads and discards every datagram.
class Drain {
public:
    Drain() {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 16 * 1024 * 1024;
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval tv{0, 100000};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] {
            char buf[70000];
            while (!FStop) {
                if (::recv(FSocket, buf, sizeof buf, 0) > 0) ++Received;
            }
        });
    }
    ~Drain() {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    int Port() const { return FPort; }
    std::atomic<long> Received{0};

private:
    int FSocket;
    int FPort;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

std::filesystem::path BenchDir() {
    static const auto dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("vorn-log-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void RunVorn(benchmark::State& state) {
    TBenchSender sender;
    for (auto _ : state) vorn::LogMessage(&sender, Text);
    state.SetItemsProcessed(state.iterations());
}

void Vorn_CacheOnly(benchmark::State& state) {
    vorn::StartLog(L"Bench", vorn::logDebug, false, false, false, false, L"", L"127.0.0.1", 9);
    RunVorn(state);
    vorn::VornLog()->SetActive(false);
}

void Vorn_Udp(benchmark::State& state) {
    Drain drain;
    vorn::StartLog(L"Bench", vorn::logDebug, true, false, false, false, L"", L"127.0.0.1", drain.Port());
    RunVorn(state);
    vorn::VornLog()->SetActive(false);
}

void Vorn_File(benchmark::State& state) {
    const auto file = BenchDir() / ("vorn-" + std::to_string(state.iterations()) + ".log");
    std::filesystem::remove(file);
    vorn::StartLog(L"Bench", vorn::logDebug, false, true, false, false, file.wstring(), L"127.0.0.1", 9);
    RunVorn(state);
    vorn::VornLog()->SetActive(false);  // the final flush is outside the timing, as for the asynchronous spdlog
    std::filesystem::remove(file);
}

void Spdlog_Udp(benchmark::State& state) {
    Drain drain;
    auto sink = std::make_shared<spdlog::sinks::udp_sink_mt>(spdlog::sinks::udp_sink_config("127.0.0.1", static_cast<uint16_t>(drain.Port())));
    spdlog::logger logger("udp", sink);
    logger.set_level(spdlog::level::debug);
    for (auto _ : state) logger.debug(TextUtf8);
    state.SetItemsProcessed(state.iterations());
}

void Spdlog_File(benchmark::State& state) {
    const auto file = BenchDir() / "spdlog-sync.log";
    {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
        spdlog::logger logger("file", sink);
        logger.set_level(spdlog::level::debug);
        for (auto _ : state) logger.debug(TextUtf8);
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove(file);
}

void Spdlog_AsyncFile(benchmark::State& state) {
    const auto file = BenchDir() / "spdlog-async.log";
    {
        spdlog::init_thread_pool(8192, 1);
        auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("async", file.string(), true);
        logger->set_level(spdlog::level::debug);
        for (auto _ : state) logger->debug(TextUtf8);
        state.SetItemsProcessed(state.iterations());
        logger->flush();
        spdlog::drop("async");
        spdlog::shutdown();
    }
    std::filesystem::remove(file);
}

BENCHMARK(Vorn_CacheOnly)->MinTime(1.0);
BENCHMARK(Vorn_Udp)->MinTime(1.0);
BENCHMARK(Spdlog_Udp)->MinTime(1.0);
BENCHMARK(Vorn_File)->MinTime(1.0);
BENCHMARK(Spdlog_File)->MinTime(1.0);
BENCHMARK(Spdlog_AsyncFile)->MinTime(1.0);

// Keeps each run's messages per second for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) Rates[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* n) { return reporter.Rates.count(n) ? reporter.Rates[n] : 0.0; };
    std::printf("\nmessages per second (one thread)\n");
    for (const auto& [name, r] : reporter.Rates) std::printf("  %-18s %12.0f\n", name.c_str(), r);
    auto ratio = [&](const char* a, const char* b, double goal) {
        const double x = rate(b) > 0 ? rate(a) / rate(b) : 0;
        std::printf("  %-16s / %-18s = %6.2f  (goal >= %.2f) %s\n", a, b, x, goal, x >= goal ? "met" : "NOT met");
    };
    std::printf("\nratios\n");
    ratio("Vorn_Udp", "Spdlog_Udp", 1.0);
    ratio("Vorn_File", "Spdlog_AsyncFile", 0.5);
    ratio("Vorn_File", "Spdlog_File", 0.0);
    std::printf("  Vorn_CacheOnly: %.0f messages per second (goal >= 1000000) %s\n", rate("Vorn_CacheOnly"),
                rate("Vorn_CacheOnly") >= 1e6 ? "met" : "NOT met");
    std::filesystem::remove_all(BenchDir());
    return 0;
}
