// The framework's base classes, exception and version details, logging through the process-wide log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogTestSupport.h"
#include "VornLog.h"
#include "VornTypes.h"

using namespace vorn;
using logtest::DatagramFields;
using logtest::UdpCollector;
using ::testing::ElementsAre;

namespace {

// These empty subclasses exist for their names: each derives from a different framework root, and
// the log must show the derived class, not the root.
class TMyClass : public TVornObject {};
class TMyPersistent : public TVornPersistent {};
class TMyComponent : public TVornComponent {
public:
    using TVornComponent::TVornComponent;
};
class TMyDataSource : public TVornDataSource {};
class TMyCollection : public TVornCollection {};

// Overrides Log: formatted messages arrive here too, through the virtual slot.
class TCounting : public TVornObject {
public:
    // Mutable because Log is const and still has to record what it was given.
    mutable std::vector<std::wstring> Seen;
    void Log(const std::wstring& AMessage, bool AForce = false) const override {
        Seen.push_back(AMessage);
        // Passing the message on keeps it in the real log, so a test can compare both what arrived
        // here and what was sent.
        TVornObject::Log(AMessage, AForce);
    }
};

// The process-wide log, started towards a collector on 127.0.0.1.
class BaseFixture : public ::testing::Test {
protected:
    void Start(TVornLogLevel ALevel) {
        StartLog(L"Base Test", ALevel, true, false, false, false, L"", L"127.0.0.1", Collector.Port());
        // Takes away anything that starting the log sent, so the first Received call returns the
        // test's own messages.
        Collector.ReceiveAll(100);
    }
    // "class|TYPE|text" of each datagram that arrives now.
    std::vector<std::string> Received() {
        std::vector<std::string> r;
        for (const auto& d : Collector.ReceiveAll()) {
            const auto f = DatagramFields(d);
            r.push_back(f[4] + "|" + f[5] + "|" + f[6]);
        }
        return r;
    }
    // The log outlives each test. Stopping it here, while the fixture's Collector still exists,
    // keeps it from sending to a collector that is gone.
    void TearDown() override { VornLog()->SetActive(false); }
    UdpCollector Collector;
};

}  // namespace

TEST_F(BaseFixture, LogHonoursLevelAndForce) {
    Start(logWarning);
    TMyClass obj;
    // The log is shared by the whole process and may already hold entries, so the test compares
    // against this starting count instead of zero.
    const int cached = VornLog()->CacheCount();
    obj.Log(L"x");
    EXPECT_EQ(VornLog()->CacheCount(), cached);  // not even cached
    // Force carries an information message past the Warning level; the same call without it left
    // no trace.
    obj.Log(L"x", true);
    obj.Debug(L"Proc", L"hidden");
    obj.Warning(L"careful");
    obj.Error(L"Unsupported registry type", 0);
    EXPECT_THAT(Received(), ElementsAre("TMyClass|INFORMATION|x", "TMyClass|WARNING|careful", "TMyClass|ERROR|0:Unsupported registry type"));
    // The three are the forced message, the warning and the error; the Debug call was dropped
    // before the cache too.
    EXPECT_EQ(VornLog()->CacheCount(), cached + 3);
}

TEST_F(BaseFixture, EveryRootLogsUnderItsRunTimeClassName) {
    Start(logDebug);
    TMyPersistent p;
    TMyComponent c;
    TMyDataSource d;
    TMyCollection k;
    TCounting counting;
    p.Log(L"p");
    c.Warning(L"c");
    // Debug puts the procedure name before the text and Error puts its code there, both with a
    // colon: "Open:d" and "7:k".
    d.Debug(L"Open", L"d");
    k.Error(L"k", 7);
    counting.LogFmt(L"%s has %d items", {std::wstring(L"List"), 3});
    EXPECT_THAT(Received(), ElementsAre("TMyPersistent|INFORMATION|p", "TMyComponent|WARNING|c", "TMyDataSource|DEBUG|Open:d",
                                        "TMyCollection|ERROR|7:k", "TCounting|INFORMATION|List has 3 items"));
    EXPECT_THAT(counting.Seen, ElementsAre(L"List has 3 items"));
    // A format that does not match its arguments raises before anything is logged.
    EXPECT_THROW(counting.LogFmt(L"%d", {std::wstring(L"text")}), EConvertError);
    // Still one entry: formatting comes before the virtual Log call, so the failed call never
    // reached the override.
    EXPECT_EQ(counting.Seen.size(), 1u);
}

TEST_F(BaseFixture, ErrorWithAnException) {
    Start(logError);
    TMyClass obj;
    const Exception denied(L"Access denied");
    // The entry is built from the code 0, the given text, the logging object's class in brackets
    // and the exception's message. Without a text, as in the next call, the brackets follow the
    // code directly.
    obj.Error(denied, L"Opening file");
    obj.Error(denied);
    EXPECT_THAT(Received(), ElementsAre("TMyClass|ERROR|0:Opening file [TMyClass] Access denied", "TMyClass|ERROR|0:[TMyClass] Access denied"));
}

TEST_F(BaseFixture, FrameworkExceptionLogsItselfOnRequest) {
    Start(logInformation);
    TMyClass obj;
    // None of these four objects is thrown, so the entries received below come from creating them.
    // The last argument decides whether to log, and a null sender is logged as UNKNOWN.
    EXPECT_EQ(EVornException(L"Bad value", nullptr, true).Message(), L"Bad value");
    EXPECT_EQ(EVornException(L"Quiet", nullptr, false).Message(), L"Quiet");
    EXPECT_EQ(EVornException::CreateFmt(L"Port %d", {8080}, &obj, true).Message(), L"Port 8080");
    EXPECT_EQ(EVornException::CreateDebug(&obj, L"Load", L"Missing key %s", {std::wstring(L"Port")}).Message(),
              L"Missing key Port");  // not written below the Debug level
    EXPECT_THAT(Received(), ElementsAre("UNKNOWN|ERROR|0:Bad value", "TMyClass|ERROR|0:Port 8080"));

    // The level can change while the log runs; the same CreateDebug call that stayed silent at
    // Information now writes one entry.
    VornLog()->SetLogLevel(logDebug);
    try {
        throw EVornException::CreateDebug(&obj, L"Load", L"Missing key %s", {std::wstring(L"Port")});
    } catch (const EVornException& e) {
        EXPECT_EQ(e.ClassName(), L"EVornException");
        EXPECT_FALSE(e.StackTrace().empty());
    }
    EXPECT_THAT(Received(), ElementsAre("TMyClass|DEBUG|Load:Missing key Port"));
    const EOutOfRange range(L"Index 5 out of range");
    EXPECT_EQ(ExceptionClassName(range), L"EOutOfRange");
    EXPECT_NE(dynamic_cast<const EListError*>(&range), nullptr);
}

TEST(VersionDetails, ParsesDottedText) {
    struct Case {
        const wchar_t* Text;
        const wchar_t* Expected;
    } cases[] = {{L"2.10", L"2.10.0.0"}, {L"1.x.3", L"1.0.3.0"}, {L"", L"0.0.0.0"}, {L"1.2.3.4.5", L"1.2.3.4"},
                 {L"..7", L"0.0.7.0"}, {L"-1.99999999999.3.4", L"-1.0.3.4"}};
    TApplicationVersionDetails v;
    for (const auto& c : cases) {
        v.SetVersion(L"9.9.9.9");
        v.SetVersion(c.Text);
        EXPECT_EQ(v.Version(), c.Expected) << WideToUtf8(c.Text);
    }
    v.SetVersion(L"4.3.2.1");
    // Each part gets its own decimal place, 4000 + 300 + 20 + 1, so two accessors mixed up would
    // change the sum.
    EXPECT_EQ(v.MajorVersion() * 1000 + v.MinorVersion() * 100 + v.ReleaseVersion() * 10 + v.BuildVersion(), 4321);
    v.Reset();
    EXPECT_EQ(v.AsString(), L"0.0.0.0");
}

TEST_F(BaseFixture, VersionIsCurrentUnlessNewer) {
    // IsCurrent reports its comparison at Debug level, so a higher level would leave nothing for
    // the checks after the loop.
    Start(logDebug);
    struct Case {
        const wchar_t* Own;
        const wchar_t* Other;
        bool Current;
    } cases[] = {{L"1.2.3.4", L"1.2.3.4", true},  {L"1.2.3.4", L"1.2.3.5", true},  {L"1.2.3.4", L"1.2.3.3", false},
                 {L"1.2.3.4", L"1.3.0.0", true},  {L"1.3.0.0", L"1.2.9.9", false}, {L"1.0.0.1000", L"1.0.1.0", true},
                 {L"2.0.0.0", L"1.1000.0.0", true}, {L"2.0.0.0", L"1.999.9.9", false}};
    for (const auto& c : cases) {
        TApplicationVersionDetails v;
        v.SetVersion(c.Own);
        EXPECT_EQ(v.IsCurrent(c.Other), c.Current) << WideToUtf8(c.Own) << " vs " << WideToUtf8(c.Other);
    }
    const auto got = Received();
    // One entry per row also shows that SetVersion logs nothing, which is what lets index 2 stand
    // for the third row.
    ASSERT_EQ(got.size(), std::size(cases));
    EXPECT_EQ(got[2], "TApplicationVersionDetails|DEBUG|IsCurrent:1.2.3.4 <> 1.2.3.3");
}
