// The log against real outputs: datagrams received on 127.0.0.1, real files, the cache and the listeners.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "LogTestSupport.h"
#include "VornLog.h"
#include "VornPlatform.h"

using namespace vorn;
using logtest::DatagramFields;
using logtest::RecordingListener;
using logtest::UdpCollector;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The log writes this class name as the class field, so renaming it breaks the expectations that
// spell out "TMyClass".
class TMyClass : public TObject {};

// The time separator comes from the format settings, so expected times are built with it rather
// than with a fixed colon. It is converted to UTF-8 because datagrams and files are compared as
// narrow strings.
std::string Sep() { return WideToUtf8(std::wstring(1, FormatSettings().TimeSeparator)); }

// A log of its own sending to a collector on 127.0.0.1, at debug level; the settings line is already drained.
class LogFixture : public ::testing::Test {
protected:
    // Host, port and output are set before SetActive because activation itself sends the settings
    // line. That line is received here, so the first datagram a test reads is its own. It stays in
    // the cache, however, and counts in CacheCount until Clear or a restart.
    void SetUp() override {
        RecordingListener::Reset();
        Log.SetApplicationName(L"TestApp");
        Log.SetHostName(L"127.0.0.1");
        Log.SetPort(Collector.Port());
        Log.SetOutputToRemoteLog(true);
        Log.SetLogLevel(logDebug);
        Log.SetActive(true);
        const std::string settings = Collector.Receive();
        ASSERT_THAT(settings, HasSubstr("|TVornLog|INFORMATION|ApplicationName: TestApp, LogLevel: Debug"));
    }
    // The text fields of the datagrams that arrive now.
    std::vector<std::string> Texts() {
        // Waits until no datagram arrives for the quiet period, so a call whose result is ignored
        // also serves to drain the socket between two steps.
        std::vector<std::string> r;
        for (const auto& d : Collector.ReceiveAll()) r.push_back(DatagramFields(d).back());
        return r;
    }
    // Splits the cache at CR LF and drops whatever follows the last one: "a\r\nb\r\n" gives two
    // lines, and an empty cache gives none.
    std::vector<std::wstring> CacheLines() {
        std::vector<std::wstring> r;
        const std::wstring c = Log.Cache();
        std::size_t from = 0;
        for (;;) {
            const auto e = c.find(L"\r\n", from);
            if (e == std::wstring::npos) break;
            r.push_back(c.substr(from, e - from));
            from = e + 2;
        }
        return r;
    }

    // Declared before Log so that it is destroyed after it: the socket is still open while the log
    // shuts down.
    UdpCollector Collector;
    TVornLog Log;
    TMyClass Sender;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Message forms

TEST(LogMessage, ThreadNameAddsTheIdUnlessTheNameIsTheId) {
    // The ID is left out only when the name is that same number. "99" with ID 1234 is an ordinary
    // name and becomes "99 (1234)", and an empty name still leaves the space before the bracket.
    struct Case {
        const wchar_t* Name;
        std::uint32_t Id;
        const wchar_t* Expected;
    } cases[] = {{L"1234", 1234, L"1234"}, {L"", 1234, L" (1234)"}, {L"Worker", 1234, L"Worker (1234)"}, {L"99", 1234, L"99 (1234)"}};
    for (const auto& c : cases) {
        TVornLogMessage m;
        m.SetThreadName(c.Name);
        m.SetThreadID(c.Id);
        EXPECT_EQ(m.ThreadName(), c.Expected) << WideToUtf8(c.Name);
    }
}

TEST(LogMessage, TextLineAndJson) {
    TVornLogMessage m;
    // The 42 milliseconds tell the two forms apart: the text line stops at the seconds, while the
    // JSON date ends in "09.042Z".
    m.SetDateTime(EncodeDateTime(2025, 3, 7, 14, 5, 9, 42));
    m.SetLogClass(L"TfrmAssistance");
    m.SetLogMessage(L"Refresh finished.");
    EXPECT_EQ(WideToUtf8(m.AsString()), "2025-03-07 14" + Sep() + "05" + Sep() + "09;TfrmAssistance;Refresh finished.");

    m.SetThreadID(77);
    m.SetLogType(ltWarning);
    m.SetThreadName(L"W");
    m.SetApplicationName(L"A\"p\\p");
    m.SetLogMessage(L"line\tone\x01");
    EXPECT_EQ(WideToUtf8(m.AsJSON()),
              "{\"threadID\":77,\"logType\":\"ltWarning\",\"dateTime\":\"2025-03-07T14:05:09.042Z\",\"threadName\":\"W\","
              "\"logClass\":\"TfrmAssistance\",\"applicationName\":\"A\\\"p\\\\p\",\"logMessage\":\"line\\tone\\u0001\"}");
    // A message with nothing set has date value 0, which is midnight of 1899-12-30, and ltError as
    // its type. Empty strings are written as empty values, not left out.
    EXPECT_EQ(WideToUtf8(TVornLogMessage().AsJSON()),
              "{\"threadID\":0,\"logType\":\"ltError\",\"dateTime\":\"1899-12-30T00:00:00.000Z\",\"threadName\":\"\","
              "\"logClass\":\"\",\"applicationName\":\"\",\"logMessage\":\"\"}");
}

// ---------------------------------------------------------------------------------------------------------------
// Entry operations, levels and the cache

TEST_F(LogFixture, DatagramHeaderFields) {
    Log.Warning(&Sender, L"disk low");
    const auto d = Collector.Receive();
    const auto f = DatagramFields(d);
    ASSERT_EQ(f.size(), 7u) << d;
    // No name is registered for this thread, so the name field falls back to the ID and fields 1
    // and 2 are equal.
    const std::string id = std::to_string(platform::CurrentThreadId());
    EXPECT_EQ(f[0], "TestApp");
    EXPECT_EQ(f[1], id);
    EXPECT_EQ(f[2], id);
    // The milliseconds follow the same separator as the rest of the time, unlike the dot used in
    // the JSON form.
    EXPECT_TRUE(std::regex_match(f[3], std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d" + Sep() + "\\d\\d" + Sep() + "\\d\\d" + Sep() + "\\d{3}")))
        << f[3];
    EXPECT_EQ(f[4], "TMyClass");
    EXPECT_EQ(f[5], "WARNING");
    EXPECT_EQ(f[6], "disk low");
}

TEST_F(LogFixture, LevelDecidesWhatIsWrittenButEverythingIsCached) {
    // Each row: level, then whether Log, Log forced, Warning, Debug and Error are written out.
    struct Row {
        TVornLogLevel Level;
        bool Log, Forced, Warning, Debug, Error;
    } rows[] = {
        {logError, false, true, false, false, true},
        {logWarning, false, true, true, false, true},
        {logInformation, true, true, true, false, true},
        {logDebug, true, true, true, true, true},
    };
    // The five texts differ from one another, so repeat counting cannot hide one. Debug puts the
    // procedure name before its text ("Proc:d") and Error puts the code ("5:e"), which is why
    // those two expected strings are longer than what is passed in.
    for (const auto& r : rows) {
        Log.SetLogLevel(r.Level);
        const int before = Log.CacheCount();
        Log.Log(&Sender, L"i");
        Log.Log(&Sender, L"f", true);
        Log.Warning(&Sender, L"w");
        Log.Debug(&Sender, L"Proc", L"d");
        Log.Error(&Sender, L"e", 5);
        std::vector<std::string> expected;
        if (r.Log) expected.push_back("i");
        if (r.Forced) expected.push_back("f");
        if (r.Warning) expected.push_back("w");
        if (r.Debug) expected.push_back("Proc:d");
        if (r.Error) expected.push_back("5:e");
        EXPECT_EQ(Texts(), expected) << LogLevelWord(r.Level);
        // Five calls add five cache entries even at logError, where just two of them are sent: the
        // level filters the outputs, not the cache.
        EXPECT_EQ(Log.CacheCount(), before + 5) << LogLevelWord(r.Level);
        // Every text ends a run, so the next level starts fresh.
        Log.Error(&Sender, LogLevelWord(r.Level), 0);
        // Takes the closing error's datagram off the socket, or it would head the list compared
        // for the next row.
        Texts();
    }
}

TEST_F(LogFixture, CacheLinesNewestFirstAndBounded) {
    // Removes the settings line, so the lines counted below come from the loop alone.
    Log.Clear();
    Log.SetCacheSize(2);
    for (int i = 1; i <= 5; ++i) Log.Log(&Sender, L"m" + IntToStr(i));
    const auto lines = CacheLines();
    // With a size of 2, three of the five messages are expected to remain: m5, m4 and m3, in that
    // order. Index i therefore holds message 5 - i.
    ASSERT_EQ(lines.size(), 3u);
    // The dots between the time parts match whatever separator the format settings use. The group
    // captures the message number.
    const std::wregex plain(L"\\d{4}-\\d\\d-\\d\\d \\d\\d.\\d\\d.\\d\\d.\\d{3}\\|m(\\d)");
    std::wsmatch m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, plain)) << WideToUtf8(lines[i]);
        EXPECT_EQ(m[1].str(), IntToStr(5 - i));
    }

    Log.SetCacheDetailed(true);
    // A null sender is logged as UNKNOWN. The CR LF inside the text becomes one space and the
    // blanks and line ends around it go, leaving "two lines".
    Log.Warning(nullptr, L"  two\r\nlines\n ");
    const std::wstring id = IntToStr(platform::CurrentThreadId());
    // The detailed form adds thread name, thread ID, class and type between time and text. The ID
    // appears twice because no name is registered for this thread.
    const std::wregex detailed(L"\\d{4}-\\d\\d-\\d\\d \\d\\d.\\d\\d.\\d\\d.\\d{3}\\|" + id + L"\\|" + id +
                               L"\\|UNKNOWN\\|WARNING\\|two lines");
    EXPECT_TRUE(std::regex_match(CacheLines().front(), detailed)) << WideToUtf8(CacheLines().front());
}

TEST_F(LogFixture, TextIsCleanedAndBlankTextWritesNothing) {
    Log.RegisterLogThread(platform::CurrentThreadId(), L"");  // a blank name shows the ID
    // Line breaks turn into single spaces and the ends are trimmed, but character 1 inside the
    // text is kept as it is.
    Log.Log(nullptr, L" \t first\r\nsecond\nthird\x01x \r\n");
    Log.Log(&Sender, L" \r\n\t ");
    // A class of blanks is treated like a null sender. The bar in the text survives the check
    // below because DatagramFields stops splitting after six bars.
    Log.Error(std::wstring(L"  "), L"x|y", 3);
    // Three calls give two datagrams, since the blank one is not sent. The cache holds four
    // entries: the settings line from SetUp and one for each call.
    const auto all = Collector.ReceiveAll();
    ASSERT_EQ(all.size(), 2u);
    const auto f = DatagramFields(all[0]);
    EXPECT_EQ(f[1], std::to_string(platform::CurrentThreadId()));
    EXPECT_EQ(f[4], "UNKNOWN");
    EXPECT_EQ(f[6], "first second third\x01x");
    EXPECT_EQ(DatagramFields(all[1])[4], "UNKNOWN");
    EXPECT_EQ(DatagramFields(all[1])[6], "3:x|y");
    // The blank message still took its place in the cache.
    EXPECT_EQ(Log.CacheCount(), 4);
}

TEST_F(LogFixture, ExceptionTexts) {
    RecordingListener::Reset();
    Log.AddListener(L"rec", ListenerClass<RecordingListener>());
    const Exception plain(L"Access denied");
    // The text of an exception is built as code, own text, class in brackets, then the exception's
    // message. Without an own text, or with a blank one as in the third call, the bracket follows
    // the code directly: "0:[TMyClass] boom".
    Log.Error(&Sender, plain, L"Opening file");
    Log.Error(&Sender, plain);
    Log.Error(&Sender, std::runtime_error("boom"), L" ");
    // The exception must really be thrown: the same kind of call with an exception that was merely
    // constructed, as above, gives no stack trace. It is caught through the std::exception base,
    // and its message still has to come through.
    try {
        throw EInOutError(L"Disk gone");
    } catch (const std::exception& e) {
        Log.Error(&Sender, e, L"Saving");
    }
    // Taken after the last log call, because the recorder's callbacks lock the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> l(RecordingListener::Lock);
    ASSERT_EQ(RecordingListener::Messages.size(), 4u);
    EXPECT_EQ(RecordingListener::Messages[0], "TMyClass|ERROR|0:Opening file [TMyClass] Access denied");
    EXPECT_EQ(RecordingListener::Messages[1], "TMyClass|ERROR|0:[TMyClass] Access denied");
    EXPECT_EQ(RecordingListener::Messages[2], "TMyClass|ERROR|0:[TMyClass] boom");
    // A thrown exception carries its stack trace, on one line.
    EXPECT_THAT(RecordingListener::Messages[3], HasSubstr("TMyClass|ERROR|0:Saving [TMyClass] Disk gone. Stack Trace: "));
    EXPECT_EQ(RecordingListener::Messages[3].find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// Repeats and the file

TEST_F(LogFixture, RepeatsAreCountedAndReportedBeforeTheNextMessage) {
    logtest::TempDir dir;
    const std::wstring file = dir.File(L"app.log");
    Log.SetFileName(file);  // restarts the log: a second settings line
    // Takes the settings line of the restart off the socket. File output is switched on only
    // afterwards, so that line is not in the file either.
    Collector.ReceiveAll();
    Log.SetOutputToLogFile(true);
    class TOther : public TObject {} other;
    // Just the text decides what a repeat is; neither the class nor the type matters. The first
    // "same" is written to the file, and the next two are counted until "next" arrives and brings
    // out the note with the number 2.
    Log.Log(&Sender, L"same");
    Log.Log(&other, L"same");  // another class: still a repeat
    Log.Warning(&Sender, L"same");
    Log.Log(&other, L"next");
    Log.Log(&other, L"next");
    Log.SetActive(false);  // flushes the file

    // The collector gets all five messages one by one and no note: repeats are folded in the file,
    // not in the datagrams.
    EXPECT_THAT(Texts(), ElementsAre("same", "same", "same", "next", "next"));
    const std::string content = logtest::ReadFileBytes(file);
    // A new file starts with the three-byte UTF-8 mark, so the search for lines begins at offset
    // 3.
    ASSERT_EQ(content.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines;
    std::size_t from = 3;
    for (auto e = content.find("\r\n", from); e != std::string::npos; from = e + 2, e = content.find("\r\n", from))
        lines.push_back(content.substr(from + 20, e - from - 20));  // after "yyyy-mm-dd hh:nn:ss;"
    // The position after the last CR LF equals the file size, so no unfinished line is left at the
    // end.
    EXPECT_EQ(from, content.size());
    // The second "next" leaves no trace: stopping the log does not write a note for a run that is
    // still open.
    EXPECT_THAT(lines, ElementsAre("TMyClass;same", "TOther;Last message repeated 2 time(s)", "TOther;next"));
}

TEST_F(LogFixture, RepeatNoteOnlyFromInformationLevel) {
    Log.SetLogLevel(logWarning);
    RecordingListener::Reset();
    Log.AddListener(L"rec", ListenerClass<RecordingListener>());
    // The listener hears the first "w" and not its repeat. At information level the error would be
    // preceded by a note of one repeat; at logWarning the count is dropped, so the error comes
    // directly after the first warning.
    Log.Warning(&Sender, L"w");
    Log.Warning(&Sender, L"w");
    Log.Error(&Sender, L"e", 1);
    std::lock_guard<std::mutex> l(RecordingListener::Lock);
    EXPECT_THAT(RecordingListener::Messages, ElementsAre("TMyClass|WARNING|w", "TMyClass|ERROR|1:e"));
}

TEST_F(LogFixture, ClearEmptiesTheFileAndTheCache) {
    logtest::TempDir dir;
    Log.SetFileName(dir.File(L"c.log"));
    Log.SetOutputToLogFile(true);
    Log.Log(&Sender, L"before");
    // Brings "before" to the disk, so that Clear has file content to remove and not just a buffer.
    Log.LogFileStream()->Flush();
    Log.Clear();
    EXPECT_EQ(Log.CacheCount(), 0);
    // The file is cut to zero bytes, mark included, while the log stays active and goes on writing
    // to it.
    EXPECT_EQ(logtest::ReadFileBytes(dir.File(L"c.log")), "");
    Log.Log(&Sender, L"after");
    Log.SetActive(false);
    const std::string content = logtest::ReadFileBytes(dir.File(L"c.log"));
    EXPECT_THAT(content, ::testing::EndsWith(";TMyClass;after\r\n"));
    EXPECT_EQ(content.find("before"), std::string::npos);
    // After Clear the file starts directly with the first line. The UTF-8 mark is not written a
    // second time.
    EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF");
}

// ---------------------------------------------------------------------------------------------------------------
// UDP output

TEST_F(LogFixture, LongTextsAreSplitIntoAtMostFourParts) {
    // Measures the header for this sender and type. The fields before the text keep their length
    // in the messages below, so the size found here holds for each case.
    Log.Log(&Sender, L"probe");
    const std::string probe = Collector.Receive();
    const std::size_t header = probe.size() - 6;  // without "|probe"
    struct Case {
        int Max;
        std::size_t Length;
        std::vector<std::size_t> Parts;  // text characters per datagram
    };
    // The limit counts header and text but not the bar between them. With a header of 60 bytes,
    // for example, a part holds 1988 characters and 5000 characters split into 1988, 1988 and
    // 1024.
    const std::size_t part = 2048 - header;
    const std::vector<Case> cases = {
        {2048, 5000, {part, part, 5000 - 2 * part}},
        {2048, 5 * part, {part, part, part, part}},  // the fifth part is dropped
        {-1, 20000, {20000}},
        {static_cast<int>(header), 10, {}},                 // no room for text: nothing is sent
        {static_cast<int>(header) + 1, 10, {1, 1, 1, 1}},  // one character per part
    };
    // Moves the alphabet on by one letter per case, so the two texts of ten characters differ.
    char fill = 'a';
    for (const auto& c : cases) {
        Log.SetMaxUDPMessageSize(c.Max);
        std::wstring text;
        // Steps of 7 run through all 26 letters before repeating, which makes a lost or misplaced
        // piece show up when the parts are joined. The first case starts with 97 % 26 = 19, so its
        // text begins "tah".
        for (std::size_t i = 0; i < c.Length; ++i) text.push_back(static_cast<wchar_t>(L'a' + (i * 7 + fill) % 26));
        ++fill;
        Log.Log(&Sender, text);
        const auto all = Collector.ReceiveAll();
        // The number of parts is checked first because the comparison of the joined text accepts
        // any prefix, even an empty one when nothing was sent.
        ASSERT_EQ(all.size(), c.Parts.size()) << c.Max << "/" << c.Length;
        std::string joined;
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].substr(0, header), all[0].substr(0, header));  // same header and timestamp
            EXPECT_EQ(all[i].size(), header + 1 + c.Parts[i]);
            // A full part is 2049 bytes long: the limit of 2048 plus the bar.
            if (c.Parts[i] == part) {
                EXPECT_EQ(all[i].size(), 2049u);
            }
            joined += all[i].substr(header + 1);
        }
        // Where parts were dropped, what did arrive must still be the unbroken beginning of the
        // text.
        EXPECT_EQ(joined, WideToUtf8(text).substr(0, joined.size()));
    }
}

TEST_F(LogFixture, NonAsciiBecomesQuestionMarks) {
    std::wstring text = L"caf\u00e9 \u20ac ";
    if constexpr (sizeof(wchar_t) == 2) {
        text += L"\xD83D\xDE00";  // one character outside the BMP: two code units
        text += L"\xD800";        // a lone surrogate
    } else {
        text += static_cast<wchar_t>(0x1F600);
        text += static_cast<wchar_t>(0xD800);
    }
    text += L" end";
    Log.SetApplicationName(L"App\u00c4");
    Log.Log(&Sender, text);
    const auto d = Collector.Receive();
    // The replacement applies to the header as well, not just to the text.
    EXPECT_EQ(DatagramFields(d)[0], "App?");
    EXPECT_EQ(DatagramFields(d).back(), "caf? ? ??? end");
}

TEST_F(LogFixture, HostAndPortChangesTakeEffectOnTheNextMessage) {
    UdpCollector second;
    Log.SetPort(second.Port());
    Log.Log(&Sender, L"to second");
    EXPECT_EQ(DatagramFields(second.Receive()).back(), "to second");
    Log.SetHostName(L"no-such-host.invalid");
    // The top-level domain "invalid" is reserved, so the lookup fails on any proper resolver.
    Log.Log(&Sender, L"lost");  // an unresolvable host: nothing is sent, nothing is raised
    Log.SetHostName(L"localhost");
    Log.SetPort(Collector.Port());
    Log.Log(&Sender, L"back");
    // Only "back" arrives: the message for the unknown host was given up, not kept for a later
    // send.
    EXPECT_THAT(Texts(), ElementsAre("back"));
    EXPECT_EQ(second.Receive(100), "<timeout>");
    // Port: only the low 16 bits count.
    Log.SetPort(Collector.Port() + 0x10000);
    // With a collector on port 50000, for example, the port just set is 115536, whose low 16 bits
    // are 50000 again.
    Log.Log(&Sender, L"low bits");
    EXPECT_THAT(Texts(), ElementsAre("low bits"));
}

namespace {

// A free port of 127.0.0.1 that nobody listens on (until a test binds it again).
int ClosedPort() {
    // The system hands out a port, and the socket is closed when the function returns. The port
    // number is read before that.
    UdpCollector closed;
    return closed.Port();
}

// An active log that sends every level to APort of 127.0.0.1.
void StartRemote(TVornLog& ALog, const wchar_t* AName, int APort) {
    // Makes the same settings as the fixture but leaves the settings line alone, since these logs
    // may have no collector to receive it. SetActive comes last because it sends at once.
    ALog.SetApplicationName(AName);
    ALog.SetHostName(L"127.0.0.1");
    ALog.SetPort(APort);
    ALog.SetOutputToRemoteLog(true);
    ALog.SetLogLevel(logDebug);
    ALog.SetActive(true);
}

}  // namespace

TEST(LogRemote, NoCollectorListeningDisturbsNothing) {
    const int port = ClosedPort();
    TVornLog log;
    StartRemote(log, L"NoCollector", port);
    for (int i = 0; i < 50; ++i) log.Log(L"TX", L"message " + IntToStr(i));
    // Fifty messages and the settings line. A failed delivery neither removes entries from the
    // cache nor stops the log.
    EXPECT_EQ(log.CacheCount(), 51);
    EXPECT_TRUE(log.Active());
}

// The collector is away, then comes (the system answered the earlier datagrams with "port unreachable", which the
// next send reports), then reads nothing for a while: every message from its coming on arrives, in order, once it
// reads, as long as they fit in its socket's buffer.
TEST(LogRemote, ACollectorThatComesLateOrReadsSlowlyLosesNothing) {
    const int port = ClosedPort();
    TVornLog log;
    StartRemote(log, L"LateCollector", port);
    for (int i = 0; i < 20; ++i) log.Log(L"TX", L"away " + IntToStr(i));

    // Binds the very port the log has been sending to, so the log needs no new setting to reach
    // it.
    UdpCollector collector(static_cast<std::uint16_t>(port));
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        // Nothing is read inside this loop, so the hundred datagrams wait in the socket's receive
        // buffer.
        log.Log(L"TX", L"there " + IntToStr(i));
        expected.push_back("there " + std::to_string(i));
    }
    std::vector<std::string> texts;
    for (const auto& d : collector.ReceiveAll()) texts.push_back(DatagramFields(d).back());
    // Comparing whole lists checks the order too, and that none of the "away" messages turns up
    // late.
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(log.Active());
}

// ---------------------------------------------------------------------------------------------------------------
// Activation, file name, settings

TEST(LogActivation, BlankApplicationNameIsRefused) {
    TVornLog log;
    // A name of blanks counts as missing, just like an empty one. The refusal comes before
    // anything is cached, so the cache is still empty.
    for (const wchar_t* name : {L"", L"  \t"}) {
        log.SetApplicationName(name);
        try {
            log.SetActive(true);
            ADD_FAILURE() << "no exception";
        } catch (const EVornLogException& e) {
            EXPECT_EQ(e.Message(), L"ApplicationName must be specified.");
        }
        EXPECT_FALSE(log.Active());
        EXPECT_EQ(log.Cache(), L"");
    }
    // An inactive log drops the message altogether. It does not appear in the cache after the
    // later start, which holds one entry.
    log.Log(L"T", L"ignored while inactive");
    log.SetApplicationName(L"Fine");
    log.SetActive(true);
    EXPECT_EQ(log.CacheCount(), 1);  // only the settings line
}

TEST(LogActivation, FileNameErrorsLeaveTheLogStopped) {
    logtest::TempDir dir;
    // A plain file where a folder is needed: "sub" cannot be created below it on any platform.
    const std::wstring blocker = dir.File(L"plainfile");
    { std::ofstream(std::filesystem::path(blocker)) << "x"; }
    // A two-byte wchar_t stands for Windows here, where the path separator is a backslash.
    const wchar_t d = sizeof(wchar_t) == 2 ? L'\\' : L'/';
    TVornLog log;
    log.SetApplicationName(L"Files");
    log.SetActive(true);
    const std::wstring badFolder = blocker + d + L"sub";
    try {
        log.SetFileName(badFolder + d + L"x.log");
        ADD_FAILURE() << "no exception";
    } catch (const EVornLogException& e) {
        EXPECT_EQ(e.Message(), L"\"" + badFolder + L"\" directory does not exists.");
    }
    // The log was active before the call. A failed change leaves it stopped and with an empty file
    // name, so a caller has to set a good name and start it again.
    EXPECT_FALSE(log.Active());
    EXPECT_EQ(log.FileName(), L"");
    // A name without a folder fails with another exception type than a folder that cannot be made.
    EXPECT_THROW(log.SetFileName(L"bare.log"), EInOutError);
#ifdef _WIN32
    try {
        // Checked on Windows alone, because other systems allow a question mark and an asterisk in
        // file names.
        log.SetFileName(dir.File(L"bad?name*.log"));
        ADD_FAILURE() << "no exception";
    } catch (const EVornLogException& e) {
        EXPECT_EQ(e.Message(), L"\"" + dir.File(L"bad?name*.log") + L"\" is not a valid filename.");
    }
#endif
    // A good name in a folder that does not exist yet: the folders are made, nothing else is left behind.
    const std::wstring good = dir.File(L"a") + d + L"b" + d + L"good.log";
    log.SetFileName(good);
    EXPECT_EQ(log.FileName(), good);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(good).parent_path()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(good)));
}

TEST(LogActivation, RenamingAnActiveLogRestartsIt) {
    logtest::TempDir dir;
    UdpCollector collector;
    TVornLog log;
    log.SetApplicationName(L"Rename");
    log.SetHostName(L"127.0.0.1");
    log.SetPort(collector.Port());
    log.SetOutputToRemoteLog(true);
    log.SetLogLevel(logInformation);
    log.SetActive(true);
    log.Log(L"T", L"x", true);
    log.SetFileName(dir.File(L"one.log"));
    EXPECT_TRUE(log.Active());
    EXPECT_EQ(log.CacheCount(), 1);  // a fresh cache with the new settings line
    const auto all = collector.ReceiveAll();
    // The settings line of the first start, the forced "x", and the settings line of the restart,
    // which already shows the new file name.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(DatagramFields(all[2]).back(),
              "ApplicationName: Rename, LogLevel: Information, OutputToRemoteLog: True, OutputToLogFile: False, OutputToDebugger: "
              "False, OutputToEventLog: False, Filename: " + WideToUtf8(dir.File(L"one.log")) + ", Hostname: 127.0.0.1, Port: " +
                  std::to_string(collector.Port()));
    // The same name in another letter case is no change.
    log.SetFileName(UpperCase(dir.File(L"one.log")));
    EXPECT_EQ(log.CacheCount(), 1);
}

TEST(LogRegistration, EmptyApplicationNameIsRefused) {
    TVornLog log;
    try {
        log.RegisterApplication();
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The two refusals differ in wording, "Application name" here and "ApplicationName" below,
        // so each text is checked separately.
        EXPECT_EQ(e.Message(), L"Application name has not been defined.");
    }
    try {
        log.UnregisterApplication();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), L"ApplicationName has not been defined.");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Actions, thread names, listeners

TEST_F(LogFixture, ActionsReportBeginProgressAndEnd) {
    RecordingListener::Reset();
    Log.AddListener(L"rec", ListenerClass<RecordingListener>());
    // The actions last well under a second, so each duration is expected to be zero.
    const std::string zero = "[0 days, 0 hours, 0 min, 0 secs]";
    // Ending or advancing an action that was never begun does nothing: neither call shows up in
    // the datagrams or at the listener.
    Log.LogActionEnd(&Sender, L"Never begun");
    Log.LogActionProgress(&Sender, L"Never begun", 5, L"x");
    Log.LogActionBegin(&Sender, L"Copy", L"Starting");
    // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives
    // 38. Names are matched without regard to case, and the spelling of the first call is the one
    // reported.
    Log.LogActionProgress(&Sender, L"copy", 1, 8, L"one");    // 12.5 rounds to 12
    Log.LogActionProgress(&Sender, L"COPY", 12, L"again");    // unchanged: no datagram
    Log.LogActionProgress(&Sender, L"Copy", 3, 8, L"three");  // 37.5 rounds to 38
    Log.LogActionProgress(&Sender, L"Copy", 3, 0, L"none");   // no total: 0
    Log.LogActionBegin(std::wstring(), L"Copy", L"Restart");  // the same action again; a blank class stays blank
    EXPECT_EQ(Log.ActionCount(), 1);
    Log.LogActionEnd(&Sender, L"Copy");
    Log.LogActionEnd(&Sender, L"Copy");
    EXPECT_EQ(Log.ActionCount(), 0);

    const auto all = Collector.ReceiveAll();
    std::vector<std::string> got;
    for (const auto& d : all) {
        const auto f = DatagramFields(d);
        got.push_back(f[4] + "|" + f[5] + "|" + f[6]);
    }
    // The text field holds the stage (0 begin, 1 progress, 2 end), name, percentage and text, then
    // the duration. A first begin reports -1, but the restart keeps the last percentage, 0. The
    // end reports 100 with the latest text and is followed by an information line.
    EXPECT_THAT(got, ElementsAre("TMyClass|PROGRESS|0&Copy&-1&Starting " + zero, "TMyClass|PROGRESS|1&Copy&12&one " + zero,
                                 "TMyClass|PROGRESS|1&Copy&38&three " + zero, "TMyClass|PROGRESS|1&Copy&0&none " + zero,
                                 "|PROGRESS|0&Copy&0&Restart " + zero, "TMyClass|PROGRESS|2&Copy&100&Restart " + zero,
                                 "TMyClass|INFORMATION|Action: Copy, Duration: 0 days, 0 hours, 0 min, 0 secs"));
    std::lock_guard<std::mutex> l(RecordingListener::Lock);
    // Listeners hear of progress and end but not of a begin. They also get the unchanged 12 a
    // second time, though no datagram was sent for it.
    EXPECT_THAT(RecordingListener::Actions, ElementsAre("Copy&12", "Copy&12", "Copy&38", "Copy&0", "Copy&100"));
}

TEST_F(LogFixture, ActionsAreKeptPerThread) {
    Log.LogActionBegin(&Sender, L"Job", L"main");
    // The name is the same, but actions belong to the thread that began them, so the worker cannot
    // advance the main thread's "Job" and gets one of its own. Joining before the checks makes the
    // count settled.
    std::thread([&]() noexcept {
        Log.LogActionProgress(&Sender, L"Job", 50, L"not begun here");  // ignored
        Log.LogActionBegin(&Sender, L"Job", L"worker");
    }).join();
    EXPECT_EQ(Log.ActionCount(), 2);
    // Ends the main thread's action. The worker's stays open even though its thread is gone.
    Log.LogActionEnd(&Sender, L"Job");
    EXPECT_EQ(Log.ActionCount(), 1);
    EXPECT_EQ(Collector.ReceiveAll().size(), 4u);  // two begins, one end, its information line
}

TEST_F(LogFixture, ThreadNamesStandInForTheId) {
    const std::uint32_t id = platform::CurrentThreadId();
    Log.RegisterLogThread(id, L"Worker");
    Log.Log(&Sender, L"one");
    // Registering the same ID again replaces the name.
    Log.RegisterLogThread(id, L"Renamed");
    Log.Log(&Sender, L"two");
    Log.UnregisterLogThread(id);
    Log.Log(&Sender, L"three");
    const auto all = Collector.ReceiveAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(DatagramFields(all[0])[1], "Worker");
    EXPECT_EQ(DatagramFields(all[1])[1], "Renamed");
    // Without a name the first thread field shows the ID again. The second one holds the ID in any
    // case.
    EXPECT_EQ(DatagramFields(all[2])[1], std::to_string(id));
    EXPECT_EQ(DatagramFields(all[2])[2], std::to_string(id));
}

namespace {
// Throws a standard exception from one callback and a framework one from the other, so the log has
// to cope with both. It is registered ahead of the recorder, which must still get its calls.
class ThrowingListener : public TVornLogListener {
public:
    void OnLogMessage(const TVornLogMessage&) override { throw std::runtime_error("listener failed"); }
    void OnLogAction(const TVornLogAction&) override { throw Exception(L"listener failed"); }
};
// Logs from inside the call: written out, but not handed to the listeners again.
class ChattyListener : public TVornLogListener {
public:
    // Static because a test hands the log a listener class, not an object, and so has no instance
    // to give the pointer to.
    static TVornLog* Target;
    void OnLogMessage(const TVornLogMessage& M) override { Target->Log(L"Chatty", L"heard " + M.LogMessage(), true); }
    void OnLogAction(const TVornLogAction&) override {}
};
TVornLog* ChattyListener::Target = nullptr;
}  // namespace

TEST_F(LogFixture, ListenerRegistry) {
    RecordingListener::Reset();
    Log.AddListener(L"thrower", ListenerClass<ThrowingListener>());
    Log.AddListener(L"rec", ListenerClass<RecordingListener>());
    try {
        // Listener names are compared without regard to case, so "REC" clashes with "rec". The
        // message quotes the name as it was passed in.
        Log.AddListener(L"REC", ListenerClass<RecordingListener>());
        ADD_FAILURE();
    } catch (const EVornLogException& e) {
        EXPECT_EQ(e.Message(), L"Listener \"REC\" already exists");
    }
    // A blank name with a good class, then a good name with an empty class: either one alone is
    // enough for the refusal.
    for (const auto& bad : {std::make_pair(std::wstring(L" "), ListenerClass<RecordingListener>()),
                            std::make_pair(std::wstring(L"x"), TVornLogListenerClass())}) {
        try {
            Log.AddListener(bad.first, bad.second);
            ADD_FAILURE();
        } catch (const EVornLogException& e) {
            EXPECT_EQ(e.Message(), L"Listener name and class must be specified");
        }
    }
    Log.Log(&Sender, L"heard");
    Log.LogActionBegin(&Sender, L"A", L"");
    Log.LogActionEnd(&Sender, L"A");
    {
        std::lock_guard<std::mutex> l(RecordingListener::Lock);
        EXPECT_THAT(RecordingListener::Messages,
                    ElementsAre("TMyClass|INFORMATION|heard", "TMyClass|INFORMATION|Action: A, Duration: 0 days, 0 hours, 0 min, 0 secs"));
        EXPECT_THAT(RecordingListener::Actions, ElementsAre("A&100"));
    }
    Log.RemoveListener(L"Rec");
    Log.Log(&Sender, L"unheard");
    EXPECT_EQ(RecordingListener::Messages.size(), 2u);

    // The target must be set before the listener is added, since its callback uses the pointer
    // without a check.
    ChattyListener::Target = &Log;
    Log.AddListener(L"chatty", ListenerClass<ChattyListener>());
    Collector.ReceiveAll();
    Log.Log(&Sender, L"ping");
    // One echo and no more: the nested message is sent out but does not come back to the listener,
    // which would otherwise answer itself without end.
    EXPECT_THAT(Texts(), ElementsAre("ping", "heard ping"));

    TVornLogListeners registry;
    // With false as the last argument, a name already present is no error: adding "ONE" returns
    // index 0, the place of "one".
    EXPECT_EQ(registry.Add(L"one", ListenerClass<RecordingListener>(), false), 0);
    EXPECT_EQ(registry.Add(L"two", ListenerClass<RecordingListener>(), false), 1);
    EXPECT_EQ(registry.Add(L"ONE", ListenerClass<RecordingListener>(), false), 0);
    EXPECT_EQ(registry.Find(L"Two"), 1);
    registry.Remove(L"one");
    // Removing the first entry moves the later ones down, so an index is good only until the next
    // Remove.
    EXPECT_EQ(registry.Find(L"two"), 0);
    EXPECT_EQ(registry.Find(L"one"), -1);
}

namespace {
// Catches the refusal itself and keeps its text in a static, because exceptions that leave a
// listener do not reach the code that logs.
class Stopper : public TVornLogListener {
public:
    static TVornLog* Target;
    static std::wstring Error;
    void OnLogMessage(const TVornLogMessage&) override {
        try {
            Target->SetActive(false);
        } catch (const EVornLogException& e) {
            Error = e.Message();
        }
    }
    void OnLogAction(const TVornLogAction&) override {}
};
TVornLog* Stopper::Target = nullptr;
std::wstring Stopper::Error;
}  // namespace

TEST_F(LogFixture, ReconfiguringFromInsideAListenerIsRefused) {
    Stopper::Target = &Log;
    Log.AddListener(L"stopper", ListenerClass<Stopper>());
    Log.Log(&Sender, L"x");
    // The refused call changed nothing: the log is still running after the listener returns.
    EXPECT_TRUE(Log.Active());
    EXPECT_EQ(Stopper::Error, L"The log cannot be started, stopped or renamed from inside one of its own operations.");
}

#ifdef _WIN32
// ---------------------------------------------------------------------------------------------------------------
// Event source registration and the message table (the Windows event log itself stores nothing under Wine; the
// reports are checked by log_wine_outputs through Wine's own trace of ReportEventW).

#include <windows.h>

namespace {
std::wstring RegString(HKEY AKey, const wchar_t* AName) {
    // Zeroed because a registry string may be stored without its terminator; the rest of the
    // buffer then ends it.
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    if (::RegQueryValueExW(AKey, AName, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS || type != REG_SZ)
        return L"<missing>";
    return buf;
}
}  // namespace

TEST(LogEventLog, ActivationRegistersTheEventSource) {
    // The process ID keeps test runs going on at the same time from sharing, and deleting, one
    // registry key.
    const std::wstring app = L"Vorn Log Test " + IntToStr(::GetCurrentProcessId());
    const std::wstring keyName = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + app;
    TVornLog log;
    log.SetApplicationName(app);
    log.SetOutputToEventLog(true);
    log.SetLogLevel(logDebug);
    // Activation writes below HKEY_LOCAL_MACHINE, so the test needs an account that may do so.
    log.SetActive(true);
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The running program is named as its own message file, which is why it has to carry the
    // message table checked in the next test.
    EXPECT_EQ(RegString(key, L"EventMessageFile"), self);
    DWORD types = 0, size = sizeof types, type = 0;
    EXPECT_EQ(::RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The sum of the Windows event type flags for error (1), warning (2) and information (4).
    EXPECT_EQ(types, 7u);
    ::RegCloseKey(key);
    // Errors and warnings are reported, the rest is not; none of it may disturb the caller.
    log.Error(L"T", L"event error", 1);
    log.Warning(L"T", L"event warning");
    log.Log(L"T", L"event information");
    log.UnregisterApplication();
    // The key can no longer be opened, so unregistering removes it even while the log is active.
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST(LogEventLog, TheProgramCarriesTheMessageTable) {
    const wchar_t* args[] = {L"inserted text"};
    wchar_t* text = nullptr;
    // Looks up message 0 in the running program. The flags make Windows allocate the result, hence
    // the address passed as a string pointer and the LocalFree, and read the arguments as a plain
    // array, hence the cast to va_list.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                     ::GetModuleHandleW(nullptr), 0, 0, reinterpret_cast<LPWSTR>(&text), 0,
                                     reinterpret_cast<va_list*>(const_cast<wchar_t**>(args)));
    ASSERT_GT(n, 0u) << ::GetLastError();
    EXPECT_EQ(std::wstring(text, n), L"inserted text\r\n");  // FormatMessage ends lines with CR LF
    ::LocalFree(text);
}
#endif
