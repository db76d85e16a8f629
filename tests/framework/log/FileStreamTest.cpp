// The buffered log file writer against real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "LogTestSupport.h"
#include "VornLog.h"

using namespace vorn;
using logtest::ReadFileBytes;

namespace {

const std::string Bom = "\xEF\xBB\xBF";

// A writer whose batch writes can be held at a gate, to see what happens while a batch is being written.
class GatedStream : public TVornLogFileStream {
public:
    explicit GatedStream(const std::wstring& AName) : TVornLogFileStream(AName, NoStart{}) {
        SetFlushInterval(3600 * 1000);  // only the test flushes
        Start();
    }
    ~GatedStream() override { StopThread(); }

    void Hold() {
        std::lock_guard<std::mutex> l(FLock);
        FHeld = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> l(FLock);
            FHeld = false;
        }
        FCv.notify_all();
    }
    // Waits until a batch write is waiting at the gate.
    void WaitForWriter() {
        std::unique_lock<std::mutex> l(FLock);
        FCv.wait(l, [&] { return FWaiting > 0; });
    }
    std::atomic<int> MaxConcurrent{0};
    std::atomic<int> FailNext{0};

protected:
    void WriteBatch(const char* AData, std::size_t ACount) override {
        const int now = ++FInside;
        if (now > MaxConcurrent) MaxConcurrent = now;
        {
            std::unique_lock<std::mutex> l(FLock);
            ++FWaiting;
            FCv.notify_all();
            FCv.wait(l, [&] { return !FHeld; });
            --FWaiting;
        }
        --FInside;
        if (FailNext > 0) {
            --FailNext;
            throw EInOutError(L"disk full");
        }
        TVornLogFileStream::WriteBatch(AData, ACount);
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FHeld = false;
    int FWaiting = 0;
    std::atomic<int> FInside{0};
};

}  // namespace

TEST(LogFileStream, NewFileGetsTheMarkOnceAndStopWritesEverything) {
    logtest::TempDir dir;
    const std::wstring name = dir.File(L"w.log");
    {
        TVornLogFileStream w(name);
        EXPECT_EQ(w.FlushInterval(), 1000u);
        w.AppendStr(std::string_view("one\r\n"));
        w.AppendStr(std::wstring_view(L"t\u00e9\u20ac\r\n"));
        EXPECT_EQ(w.Write("x", 0), 0);
    }  // stopping right after the appends
    EXPECT_EQ(ReadFileBytes(dir.Path() / "w.log"), Bom + "one\r\nt\xC3\xA9\xE2\x82\xAC\r\n");
    {
        TVornLogFileStream w(name);
        w.AppendStr(std::string_view("two\r\n"));
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() / "w.log"), Bom + "one\r\nt\xC3\xA9\xE2\x82\xAC\r\ntwo\r\n");
}

TEST(LogFileStream, TheThreadFlushesOnItsInterval) {
    logtest::TempDir dir;
    TVornLogFileStream w(dir.File(L"t.log"));
    w.SetFlushInterval(20);
    w.AppendStr(std::string_view("line\r\n"));
    for (int i = 0; i < 200 && ReadFileBytes(dir.Path() / "t.log").size() < 9; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "t.log"), Bom + "line\r\n");
    EXPECT_EQ(w.PendingBytes(), 0u);
}

TEST(LogFileStream, AppendsDuringABatchWriteGoToTheNextBatchInOrder) {
    logtest::TempDir dir;
    GatedStream w(dir.File(L"g.log"));
    w.AppendStr(std::string_view("A\r\n"));
    w.Hold();
    auto first = std::async(std::launch::async, [&] { w.Flush(); });
    w.WaitForWriter();
    // While the first batch is held: appends land at once in the other buffer, a second flush waits, and so does Clear.
    EXPECT_EQ(w.AppendStr(std::string_view("B\r\n")), 3);
    EXPECT_EQ(w.PendingBytes(), 3u);
    auto second = std::async(std::launch::async, [&] { w.Flush(); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    w.Release();
    first.get();
    second.get();
    EXPECT_EQ(w.MaxConcurrent, 1);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "g.log"), Bom + "A\r\nB\r\n");

    w.AppendStr(std::string_view("C\r\n"));
    w.Hold();
    auto third = std::async(std::launch::async, [&] { w.Flush(); });
    w.WaitForWriter();
    auto clear = std::async(std::launch::async, [&] { w.Clear(); });
    EXPECT_EQ(clear.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    w.Release();
    third.get();
    clear.get();
    // Clear ran after the flush: the file is empty and stays without a mark.
    EXPECT_EQ(ReadFileBytes(dir.Path() / "g.log"), "");
    w.AppendStr(std::string_view("D\r\n"));
    w.Flush();
    w.Flush();  // nothing pending: nothing written
    EXPECT_EQ(ReadFileBytes(dir.Path() / "g.log"), "D\r\n");
}

TEST(LogFileStream, AFailedWriteKeepsTheBatch) {
    logtest::TempDir dir;
    GatedStream w(dir.File(L"f.log"));
    w.AppendStr(std::string_view("1\r\n"));
    w.FailNext = 1;
    EXPECT_THROW(w.Flush(), EInOutError);
    w.AppendStr(std::string_view("2\r\n"));
    EXPECT_EQ(w.PendingBytes(), 9u);  // the mark, the failed batch and the new line, in that order
    w.Flush();
    EXPECT_EQ(ReadFileBytes(dir.Path() / "f.log"), Bom + "1\r\n2\r\n");
}

TEST(LogFileStream, FilesThatCannotBeOpened) {
    logtest::TempDir dir;
    EXPECT_THROW(TVornLogFileStream(dir.File(L"missing") + L"/x.log"), EFCreateError);
    TVornLogFileStream holder(dir.File(L"held.log"));
    EXPECT_THROW(TVornLogFileStream second(dir.File(L"held.log")), EFOpenError);  // one writer at a time
}
