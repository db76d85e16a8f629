// Eight threads log at once through every path of one log with all of its registries in use: no line accepted for
// the file is lost, each thread's lines keep their order, repeat counts add up, and the listeners see every message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "VornLog.h"
#include "VornPlatform.h"

using namespace vorn;

namespace {

class TWorker : public TObject {};

std::atomic<int> GHeard{0};
class CountingListener : public TVornLogListener {
public:
    void OnLogMessage(const TVornLogMessage& M) override {
        if (M.LogMessage().rfind(L"t", 0) == 0) ++GHeard;
    }
    void OnLogAction(const TVornLogAction&) override {}
};
class QuietListener : public TVornLogListener {
public:
    void OnLogMessage(const TVornLogMessage&) override {}
    void OnLogAction(const TVornLogAction&) override {}
};

}  // namespace

TEST(LogStress, EightThreadsLoggingAtOnce) {
    constexpr int Threads = 8;
    constexpr int PerThread = 600;
    logtest::TempDir dir;
    logtest::UdpCollector collector;
    TVornLog log;
    log.SetApplicationName(L"Stress");
    log.SetHostName(L"127.0.0.1");
    log.SetPort(collector.Port());
    log.SetOutputToRemoteLog(true);
    log.SetLogLevel(logDebug);
    log.SetCacheSize(64);
    log.SetFileName(dir.File(L"stress.log"));
    log.SetOutputToLogFile(true);
    log.SetActive(true);
    log.AddListener(L"count", ListenerClass<CountingListener>());

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t]() noexcept {
            TWorker worker;
            while (!go) std::this_thread::yield();
            log.RegisterLogThread(platform::CurrentThreadId(), L"worker" + IntToStr(t));
            for (int i = 0; i < PerThread; ++i) {
                log.Log(&worker, L"t" + IntToStr(t) + L" m" + IntToStr(i));
                if (i % 50 == 0) {
                    // The action's closing line names the thread, so that only "same" can repeat.
                    const std::wstring action = L"batch" + IntToStr(t);
                    log.LogActionBegin(&worker, action, L"running");
                    log.LogActionProgress(&worker, action, i, PerThread, L"half");
                    log.LogActionEnd(&worker, action);
                }
                if (i % 100 == 0) {
                    // Other registries changing under the loggers.
                    const std::wstring name = L"extra" + IntToStr(t);
                    log.AddListener(name, ListenerClass<QuietListener>());
                    log.RemoveListener(name);
                    log.SetHostName(i % 500 == 0 ? L"localhost" : L"127.0.0.1");
                    (void)log.Cache();
                }
            }
            log.UnregisterLogThread(platform::CurrentThreadId());
        });
    }
    // Repeats from this thread interleave with the others' messages.
    go = true;
    for (int i = 0; i < 300; ++i) log.Warning(L"Main", L"same");
    for (auto& t : threads) t.join();
    log.Log(L"Main", L"end");  // closes the last run of repeats
    log.SetActive(false);

    EXPECT_EQ(GHeard.load(), Threads * PerThread);

    const std::string content = logtest::ReadFileBytes(dir.Path() / "stress.log");
    ASSERT_EQ(content.substr(0, 3), "\xEF\xBB\xBF");
    const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d.\\d\\d.\\d\\d;([A-Za-z]+);(.*)");
    const std::regex mine("t(\\d+) m(\\d+)");
    const std::regex note("Last message repeated (\\d+) time\\(s\\)");
    std::map<int, int> next;
    int sameLines = 0, repeated = 0, malformed = 0;
    std::size_t from = 3;
    for (auto e = content.find("\r\n", from); e != std::string::npos; from = e + 2, e = content.find("\r\n", from)) {
        const std::string l = content.substr(from, e - from);
        std::smatch m, n;
        if (!std::regex_match(l, m, line)) {
            ++malformed;
            continue;
        }
        const std::string text = m[2];
        if (std::regex_match(text, n, mine)) {
            const int t = std::stoi(n[1]), i = std::stoi(n[2]);
            EXPECT_EQ(i, next[t]) << "thread " << t << " out of order or lost";
            next[t] = i + 1;
        } else if (std::regex_match(text, n, note)) {
            repeated += std::stoi(n[1]);
        } else if (text == "same") {
            ++sameLines;
        }
    }
    EXPECT_EQ(from, content.size());
    EXPECT_EQ(malformed, 0);
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(next[t], PerThread) << "thread " << t;
    // Every "same" either made a line or was counted in a note.
    EXPECT_EQ(sameLines + repeated, 300);
    EXPECT_GE(sameLines, 1);
    // The datagrams that arrived are whole and well formed.
    const auto datagrams = collector.ReceiveAll(100);
    EXPECT_FALSE(datagrams.empty());
    for (const auto& d : datagrams) ASSERT_EQ(logtest::DatagramFields(d).size(), 7u) << d;
}
