// Messages per second through LogMessage at the Debug level with (a) only the cache, (b) the UDP output to a local
// socket that is drained, (c) the file output; next to spdlog's UDP sink and its file sinks (synchronous and
// asynchronous) on the same text. The rate is that of the logging thread's CPU time. Each case runs several times,
// the cases interleaved in random order (the machine may be shared); the run ends with each case's median, lowest
// and highest rate and the ratios of the medians. Both UDP cases send to the same kind of drained socket and
// report the datagrams' mean size and the share of them that arrived.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/udp_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "VornLog.h"

namespace {

const std::wstring Text = L"Refresh finished: 3 adapters, internet reachable, tvnserver running";
const std::string TextUtf8 = vorn::WideToUtf8(Text);

class TBenchSender : public vorn::TObject {};

// The first two processors this process may use (-1 when there are fewer): in the UDP cases the logging thread
// runs on the first and the drain on the second, so that every send wakes the drain on the other processor in the
// same way for both loggers. Left to the scheduler, the cost of a send depends on where the drain happens to run
// (on a shared two-processor machine by 50% from one run to the next), far more than the loggers differ.
std::pair<int, int> TwoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::pair<int, int> r{-1, -1};
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return r;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (!CPU_ISSET(i, &set)) continue;
        if (r.first < 0) {
            r.first = i;
        } else {
            r.second = i;
            break;
        }
    }
    return r.second < 0 ? std::pair<int, int>{-1, -1} : r;
}

void PinThisThread(int ACpu) {
    if (ACpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(ACpu, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

// Pins the logging thread to the first of the two processors while it lives, then gives it back all it had.
class SenderPin {
public:
    SenderPin() {
        ::sched_getaffinity(0, sizeof FOld, &FOld);
        PinThisThread(TwoProcessors().first);
    }
    ~SenderPin() { ::pthread_setaffinity_np(::pthread_self(), sizeof FOld, &FOld); }
    SenderPin(const SenderPin&) = delete;
    SenderPin& operator=(const SenderPin&) = delete;

private:
    cpu_set_t FOld;
};

// A UDP socket on 127.0.0.1 whose thread (on the second processor) reads and discards every datagram.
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
        FThread = std::thread([this]() noexcept {
            PinThisThread(TwoProcessors().second);
            char buf[70000];
            while (!FStop) {
                const ssize_t n = ::recv(FSocket, buf, sizeof buf, 0);
                if (n > 0) {
                    Bytes += n;
                    LastSize = n;
                    ++Received;
                }
            }
        });
    }
    ~Drain() {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    int Port() const { return FPort; }
    // Waits (up to a second) until no more datagrams arrive, then reports their mean size and the share of the
    // sent ones that arrived.
    void Report(benchmark::State& AState, long ASent) {
        long last = -1;
        for (int i = 0; i < 20 && Received.load() != last; ++i) {
            last = Received.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const long received = Received.load();
        AState.counters["bytes"] = received > 0 ? static_cast<double>(Bytes.load()) / static_cast<double>(received) : 0;
        AState.counters["arrived"] = ASent > 0 ? static_cast<double>(received) / static_cast<double>(ASent) : 0;
    }
    // Waits (up to a second) for the next datagram and returns its size.
    long NextSize() {
        const long before = Received.load();
        for (int i = 0; i < 100 && Received.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return LastSize.load();
    }
    std::atomic<long> Received{0};
    std::atomic<long> Bytes{0};
    std::atomic<long> LastSize{0};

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

// The steady state is measured in (a) and (b): before the timing, the started log takes as many messages as its cache
// holds, so that the cache is full and recycles its oldest line for each new one, as in a program that has run for
// a while (a new log allocates a line per message until then). The spdlog UDP cases take as many messages first.
constexpr int WarmUpMessages = 10001;  // the default CacheSize + 1
void WarmUp(const TBenchSender& ASender) {
    for (int i = 0; i < WarmUpMessages; ++i) vorn::LogMessage(&ASender, Text);
}

void RunVorn(benchmark::State& state, bool AWarmUp = true) {
    TBenchSender sender;
    if (AWarmUp) WarmUp(sender);
    for (auto _ : state) vorn::LogMessage(&sender, Text);
    state.SetItemsProcessed(state.iterations());
}

void Vorn_CacheOnly(benchmark::State& state) {
    vorn::StartLog(L"Bench", vorn::logDebug, false, false, false, false, L"", L"127.0.0.1", 9);
    RunVorn(state);
    vorn::VornLog()->SetActive(false);
}

void Vorn_Udp(benchmark::State& state) {
    SenderPin pin;
    Drain drain;
    vorn::StartLog(L"Bench", vorn::logDebug, true, false, false, false, L"", L"127.0.0.1", drain.Port());
    RunVorn(state);
    vorn::VornLog()->SetActive(false);
    drain.Report(state, static_cast<long>(state.iterations()) + WarmUpMessages + 1);  // and the settings line
}

void Vorn_File(benchmark::State& state) {
    const auto file = BenchDir() / ("vorn-" + std::to_string(state.iterations()) + ".log");
    std::filesystem::remove(file);
    vorn::StartLog(L"Bench", vorn::logDebug, false, true, false, false, file.wstring(), L"127.0.0.1", 9);
    RunVorn(state, false);
    vorn::VornLog()->SetActive(false);  // the final flush is outside the timing, as for the asynchronous spdlog
    std::filesystem::remove(file);
}

void Spdlog_Udp(benchmark::State& state) {
    SenderPin pin;
    Drain drain;
    auto sink = std::make_shared<spdlog::sinks::udp_sink_mt>(spdlog::sinks::udp_sink_config("127.0.0.1", static_cast<uint16_t>(drain.Port())));
    spdlog::logger logger("udp", sink);
    logger.set_level(spdlog::level::debug);
    for (int i = 0; i < WarmUpMessages; ++i) logger.debug(TextUtf8);
    for (auto _ : state) logger.debug(TextUtf8);
    state.SetItemsProcessed(state.iterations());
    drain.Report(state, static_cast<long>(state.iterations()) + WarmUpMessages);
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

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Case (b) once more, paired: Vorn, spdlog and a bare send() take turns in blocks of messages (the order rotating
// from round to round) to one drained socket, so that all three meet the same load of a shared machine. A side's
// rate is its messages over the logging thread's CPU time summed over its blocks. The bare send is one datagram of
// the size of Vorn's on a connected socket: the floor under both.
struct TPaired {
    double Vorn = 0, Spdlog = 0, Bare = 0;  // messages per second
    double MedianRoundRatio = 0;            // Vorn / spdlog, the median over the rounds
    long VornBytes = 0, SpdlogBytes = 0;
};

TPaired PairedUdp(int ARounds, int ABlock) {
    TPaired r;
    SenderPin pin;
    Drain drain;
    vorn::StartLog(L"Bench", vorn::logDebug, true, false, false, false, L"", L"127.0.0.1", drain.Port());
    TBenchSender sender;
    auto sink = std::make_shared<spdlog::sinks::udp_sink_mt>(spdlog::sinks::udp_sink_config("127.0.0.1", static_cast<uint16_t>(drain.Port())));
    spdlog::logger logger("udp", sink);  // as in Spdlog_Udp
    logger.set_level(spdlog::level::debug);
    drain.NextSize();  // the settings line
    vorn::LogMessage(&sender, Text);
    r.VornBytes = drain.NextSize();
    logger.debug(TextUtf8);
    r.SpdlogBytes = drain.NextSize();

    const int bare = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(drain.Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(bare, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const std::string datagram(static_cast<std::size_t>(std::max(r.VornBytes, 1L)), 'x');

    WarmUp(sender);
    for (int i = 0; i < WarmUpMessages; ++i) logger.debug(TextUtf8);
    double seconds[3] = {};
    std::vector<double> ratios;
    for (int round = 0; round < ARounds; ++round) {
        double block[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            const double t0 = ThreadCpuSeconds();
            if (side == 0) {
                for (int i = 0; i < ABlock; ++i) vorn::LogMessage(&sender, Text);
            } else if (side == 1) {
                for (int i = 0; i < ABlock; ++i) logger.debug(TextUtf8);
            } else {
                for (int i = 0; i < ABlock; ++i) ::send(bare, datagram.data(), datagram.size(), 0);
            }
            block[side] = ThreadCpuSeconds() - t0;
            seconds[side] += block[side];
        }
        if (block[0] > 0) ratios.push_back(block[1] / block[0]);
    }
    ::close(bare);
    vorn::VornLog()->SetActive(false);
    const double n = static_cast<double>(ARounds) * ABlock;
    r.Vorn = n / seconds[0];
    r.Spdlog = n / seconds[1];
    r.Bare = n / seconds[2];
    std::sort(ratios.begin(), ratios.end());
    r.MedianRoundRatio = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    return r;
}

// Keeps every repetition's messages per second for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) Rates[r.benchmark_name().substr(0, r.benchmark_name().find('/'))].push_back(it->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& AName) {
        auto v = Rates[AName];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> Rates;
};

}  // namespace

int main(int argc, char** argv) {
    // Five repetitions in random order unless the command line says otherwise (its flags come later and win).
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmessages per second (one thread): median [lowest, highest]\n");
    for (auto& [name, v] : reporter.Rates) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::printf("  %-18s %12.0f  [%.0f, %.0f]  %zu runs\n", name.c_str(), reporter.Median(name), *lo, *hi, v.size());
    }
    auto ratio = [&](const char* a, const char* b, double goal) {
        const double mb = reporter.Median(b);
        const double x = mb > 0 ? reporter.Median(a) / mb : 0;
        std::printf("  %-16s / %-18s = %6.2f  (goal >= %.2f) %s\n", a, b, x, goal, x >= goal ? "met" : "NOT met");
    };
    std::printf("\nratios of the medians\n");
    ratio("Vorn_Udp", "Spdlog_Udp", 1.0);
    ratio("Vorn_File", "Spdlog_AsyncFile", 0.5);
    ratio("Vorn_File", "Spdlog_File", 0.0);
    const double cache = reporter.Median("Vorn_CacheOnly");
    std::printf("  Vorn_CacheOnly: %.0f messages per second (goal >= 1000000) %s\n", cache, cache >= 1e6 ? "met" : "NOT met");
    if (reporter.Rates.count("Vorn_Udp") && reporter.Rates.count("Spdlog_Udp")) {
        const TPaired p = PairedUdp(150, 1000);
        std::printf("\npaired UDP run (150 rounds of 1000 messages per side; datagrams of %ld and %ld bytes)\n", p.VornBytes,
                    p.SpdlogBytes);
        std::printf("  Vorn %.0f, spdlog %.0f, bare send %.0f messages per second\n", p.Vorn, p.Spdlog, p.Bare);
        std::printf("  Vorn_Udp / Spdlog_Udp paired = %6.2f, median of the rounds %.2f  (goal >= 1.00) %s\n",
                    p.Vorn / p.Spdlog, p.MedianRoundRatio, p.Vorn >= p.Spdlog ? "met" : "NOT met");
    }
    std::filesystem::remove_all(BenchDir());
    return 0;
}
