// The updater against the HTTP client's test peers on 127.0.0.1: manifests, signatures and installers that the
// tests serve, the rows of the failure table, the version rule, redirects, proxies, cancel and termination. The
// clock of the hourly rule is the test's; the thread's one-minute wait is cut short with CheckNow.
#include "VornAutoUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "NetPeers.h"
#include "TestSigner.h"
#include "VornSync.h"

using namespace vorn;
using vorn::test::TTestSigner;
namespace fs = std::filesystem;

namespace {

// Runs the main thread's share of Synchronize until ADone answers true or AMaxMs pass (a bound, not a measurement).
bool PumpUntil(const std::function<bool()>& ADone, int AMaxMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMaxMs);
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > end) return false;
#ifdef _WIN32
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
#else
        CheckSynchronize(20);
#endif
    }
    return true;
}

// An updater with the test's clock and running version.
class TTestUpdater : public TVornAutoUpdate {
public:
    explicit TTestUpdater(std::wstring AVersion) : FVersion(std::move(AVersion)) {}
    std::atomic<double> Clock{45000.0};
    // While set, the thread waits at the start of its pass (where it reads the clock).
    std::atomic<bool> Held{false};
    void SetWait(int AMilliseconds) { WaitMilliseconds = AMilliseconds; }
    void SetInformationTimeout(int AMilliseconds) { InformationTimeout = AMilliseconds; }
    void SetInstallerLimits(int ABaseMilliseconds, std::int64_t AMinimumRate) {
        InstallerTimeoutBase = ABaseMilliseconds;
        MinimumInstallerRate = AMinimumRate;
    }

protected:
    TDateTime CurrentTime() const override {
        while (Held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Clock.load();
    }
    std::wstring GetCurrentVersion() override { return FVersion; }

private:
    std::wstring FVersion;
};

std::string Utf8(const std::wstring& S) { return WideToUtf8(S); }

struct Updater : ::testing::Test {
    static void SetUpTestSuite() {
        static bool once = (SetMainThread(), true);
        (void)once;
    }

    void SetUp() override {
        // A temporary folder of the test's own, where the updater's files must come and go.
        Temp = fs::temp_directory_path() / ("vorn_update_" + std::to_string(Serial()));
        fs::remove_all(Temp);
        fs::create_directories(Temp);
        const std::string folder = Temp.string();
#ifdef _WIN32
        ::GetEnvironmentVariableW(L"TMP", SavedTmp, MAX_PATH);
        ::SetEnvironmentVariableW(L"TMP", Temp.wstring().c_str());
#else
        const char* saved = std::getenv("TMPDIR");
        SavedTmp = saved ? saved : "";
        ::setenv("TMPDIR", folder.c_str(), 1);
#endif
        Prefix = "t" + std::to_string(Serial()) + "_";
        Threads = TVornAutoUpdate::RunningThreads();
    }

    void TearDown() override {
        Stop();
        for (const auto& name : Served) Peers.Unserve(name);
#ifdef _WIN32
        ::SetEnvironmentVariableW(L"TMP", SavedTmp[0] ? SavedTmp : nullptr);
#else
        if (SavedTmp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", SavedTmp.c_str(), 1);
#endif
        std::error_code ec;
        fs::remove_all(Temp, ec);
    }

    static int Serial() {
        static int serial = 0;
        static const int base = static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
        return base + serial++;
    }

    // Serves AContent as Prefix + AName and answers its URL on the http peer (or another route).
    std::wstring Serve(const std::string& AName, const std::string& AContent, const std::string& ARoute = "files",
                       const std::string& APeer = "http") {
        Peers.Serve(Prefix + AName, AContent);
        Served.push_back(Prefix + AName);
        return Peers.URL(APeer, "/" + ARoute + "/" + Prefix + AName);
    }

    // A signed manifest offering AVersion of the installer AInstaller (served as setup.exe unless given).
    std::wstring ServeRelease(const std::string& AVersion, const std::string& AInstaller = "installer bytes",
                              const std::string& AExtra = "", const std::string& AInstallerURL = "") {
        const std::wstring installer = AInstallerURL.empty() ? Serve("setup.exe", AInstaller) : Utf8ToWide(AInstallerURL);
        const std::string manifest = "[OrvelAssistance]\r\nVersion=" + AVersion + "\r\nURL=" + Utf8(installer) +
                                     "\r\nParams=/qn\r\nSHA256=" + Sha256Hex(AInstaller) +
                                     "\r\nSize=" + std::to_string(AInstaller.size()) + "\r\n" + AExtra;
        return ServeManifest(manifest);
    }

    std::wstring ServeManifest(const std::string& AManifest, bool ASigned = true) {
        const std::wstring url = Serve("autoupdate.ini", AManifest);
        if (ASigned) {
            Serve("autoupdate.ini.minisig", Signer.Sign(AManifest));
        } else {
            Peers.Unserve(Prefix + "autoupdate.ini.minisig");
        }
        return url;
    }

    // A running updater for the manifest at AURL, active from its first pass (which checks at once); AConfigure
    // changes its settings before the thread starts.
    TTestUpdater& Make(const std::wstring& AURL, const std::function<void(TTestUpdater&)>& AConfigure = {},
                       const std::wstring& AVersion = L"1.2.3.4") {
        auto updater = std::make_unique<TTestUpdater>(AVersion);
        TTestUpdater& u = *updater;
        Update = updater.get();
        u.UpdateURL = AURL;
        u.ApplicationName = L"OrvelAssistance";
        u.PublicKey = Signer.PublicKey();
        u.AutoUpdate = true;
        u.OnMessage = [this](TObject* S, const std::wstring& M) { Event(S, L"message: " + M); };
        u.OnUpdateError = [this](TObject* S, const std::wstring& M) { Event(S, L"error: " + M); };
        u.OnUpdateProgress = [this](TObject* S, const std::wstring& M, int P, bool& C) {
            Event(S, L"progress: " + M + L" | " + std::to_wstring(P));
            if (CancelOn && M.find(CancelOn) != std::wstring::npos) C = true;
        };
        u.OnUpdateAvailable = [this](TObject* S, const std::wstring& A, const std::wstring& N, const std::wstring& O,
                                     bool& Start) {
            Event(S, L"available: " + A + L" " + N + L" over " + O + (Start ? L" (offered)" : L""));
            if (Refuse) Start = false;
        };
        u.OnUpdateBegin = [this](TObject* S) { Event(S, L"begin"); };
        u.OnUpdateNotRequired = [this](TObject* S, const std::wstring& A, const std::wstring& V) {
            Event(S, L"not required: " + A + L" " + V);
        };
        u.OnUpdateComplete = [this](TObject* S, const std::wstring& F, const std::wstring& P, const std::wstring& A,
                                    const std::wstring& N, const std::wstring& O) {
            Event(S, L"complete: " + F + L" | " + P + L" | " + A + L" " + N + L" over " + O);
        };
        u.OnUpdateChecked = [this](TObject* S, const TVornUpdateCheck& C) {
            static const wchar_t* const outcomes[] = {L"up to date", L"ready", L"declined", L"failed"};
            Event(S, std::wstring(L"checked: ") + outcomes[C.Outcome] + L" " + C.CurrentVersion + L" " +
                         C.OfferedVersion + L" | " + C.Reason);
        };
        if (AConfigure) AConfigure(u);
        u.SetActive(true);
        TVornAutoUpdate::Start(std::move(updater));
        return u;
    }

    void Event(TObject* ASender, const std::wstring& AText) {
        EXPECT_EQ(ASender, Update);
        std::lock_guard<std::mutex> lock(Lock);
        Events.push_back(AText);
    }

    // Waits for the first check (which starts with the thread) to end, then asks for AMore further ones, one after
    // the other, each when the previous one has ended.
    void RunChecks(int AMore = 0) {
        const auto started = [this] { return Count(L"message: Update Server: "); };
        for (int i = 0; i <= AMore; ++i) {
            if (i > 0) Update->CheckNow();
            ASSERT_TRUE(PumpUntil([&] { return started() >= i + 1 && !Update->Busy(); })) << Dump();
            // Nothing more comes for this check once the thread waits again.
            PumpUntil([] { return false; }, 100);
        }
    }

    int Count(const std::wstring& APrefix) {
        std::lock_guard<std::mutex> lock(Lock);
        return static_cast<int>(std::count_if(Events.begin(), Events.end(),
                                              [&](const std::wstring& E) { return E.rfind(APrefix, 0) == 0; }));
    }
    std::vector<std::wstring> Matching(const std::wstring& APrefix) {
        std::lock_guard<std::mutex> lock(Lock);
        std::vector<std::wstring> out;
        for (const auto& e : Events)
            if (e.rfind(APrefix, 0) == 0) out.push_back(e);
        return out;
    }
    std::string Dump() {
        std::lock_guard<std::mutex> lock(Lock);
        std::string out;
        for (const auto& e : Events) out += Utf8(e) + "\n";
        return out;
    }
    // Where the installer AName of the last check went: the one download folder in the test's temporary folder.
    std::wstring Installed(const std::string& AName) const {
        for (const auto& entry : fs::directory_iterator(Temp))
            if (entry.is_directory() && entry.path().filename().string().rfind("VornUpdate-", 0) == 0)
                return (entry.path() / AName).wstring();
        return L"(no download folder)";
    }
    // The files left in the test's temporary folder.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Temp)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void Stop() {
        if (!Update) return;
        Update->SetActive(false);
        Update->Terminate();
        Update = nullptr;
        EXPECT_TRUE(PumpUntil([this] { return TVornAutoUpdate::RunningThreads() == Threads; }, 10000));
    }

    const TNetPeers& Peers = TNetPeers::Get();
    TTestSigner Signer;
    TVornAutoUpdate* Update = nullptr;
    fs::path Temp;
#ifdef _WIN32
    wchar_t SavedTmp[MAX_PATH] = {};
#else
    std::string SavedTmp;
#endif
    std::string Prefix;
    std::vector<std::string> Served;
    std::mutex Lock;
    std::vector<std::wstring> Events;
    const wchar_t* CancelOn = nullptr;
    bool Refuse = false;
    int Threads = 0;
};

}  // namespace

// The version rule: only a newer version is offered; the check that finds none, and the one that completes a
// download, count as done, and the next is due an hour later on the updater's clock.
TEST_F(Updater, OffersOnlyANewerVersion) {
    const struct {
        const char* Offered;
        bool Update;
    } cases[] = {{"1.2.3.4", false}, {"1.2.3.5", true}, {"1.3.0.0", true}, {"1.2.3.3", false}, {"", false}};
    for (const auto& c : cases) {
        Events.clear();
        const std::wstring url = c.Offered[0] ? ServeRelease(c.Offered)
                                              : ServeManifest("[OrvelAssistance]\r\nURL=" + Utf8(Serve("setup.exe", "x")) + "\r\n");
        Make(url);
        RunChecks();
        EXPECT_EQ(Count(L"available: "), c.Update ? 1 : 0) << c.Offered << "\n" << Dump();
        EXPECT_EQ(Count(L"complete: "), c.Update ? 1 : 0) << c.Offered << "\n" << Dump();
        EXPECT_EQ(Count(L"not required: "), c.Update ? 0 : 1) << c.Offered << "\n" << Dump();
        EXPECT_EQ(Count(L"error: "), 0) << Dump();
        EXPECT_EQ(Count(c.Update ? L"checked: ready 1.2.3.4 " : L"checked: up to date 1.2.3.4 "), 1)
            << c.Offered << "\n" << Dump();
        Stop();
    }
}

TEST_F(Updater, DownloadsTheVerifiedInstallerAndHandsItOver) {
    const std::string installer(100000, 'i');
    const std::string local = Prefix + "setup.exe";
    // The download folder of an earlier run goes when the thread starts; the section is found whatever its
    // letter case; a query in the installer's address is not part of its name.
    fs::create_directories(Temp / "VornUpdate-EARLIER1");
    std::ofstream(Temp / "VornUpdate-EARLIER1" / local) << "old";
    const std::wstring url = Serve("setup.exe", installer) + L"?v=9";
    TTestUpdater& u = Make(ServeRelease("1.2.3.5", installer, "", Utf8(url)),
                           [](TTestUpdater& U) { U.ApplicationName = L"orvelassistance"; });
    RunChecks();
    // Only the installer's own folder stays, with the installer alone; the manifest, the signature and the partial
    // files are gone.
    const auto left = TempFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex("VornUpdate-[A-Z0-9]{8}"))) << left[0];
    EXPECT_NE(left[0], "VornUpdate-EARLIER1");
    const std::wstring expected = Installed(local);
    EXPECT_EQ(std::distance(fs::directory_iterator(Temp / left[0]), fs::directory_iterator()), 1);
    ASSERT_EQ(Matching(L"complete: "),
              std::vector<std::wstring>{L"complete: " + expected + L" | /qn | orvelassistance 1.2.3.5 over 1.2.3.4"})
        << Dump();
    EXPECT_EQ(Matching(L"available: "),
              std::vector<std::wstring>{L"available: orvelassistance 1.2.3.5 over 1.2.3.4 (offered)"});
    EXPECT_EQ(Count(L"begin"), 1);
    std::ifstream in(fs::path(expected), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), installer);
    EXPECT_EQ(Count(L"progress: 100% (100000 of 100000 Bytes) | 100"), 1) << Dump();
    EXPECT_EQ(Count(L"message: Update available: 1.2.3.5"), 1);
    EXPECT_EQ(Count(L"message: Current Version: 1.2.3.4, New version: 1.2.3.5"), 1);

    // Completed: nothing more until an hour has passed on the updater's clock.
    u.CheckNow();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Count(L"message: Update Server: "), 1);
    u.Clock = u.Clock.load() + 1.0 / 24 + 1e-6;
    u.CheckNow();
    EXPECT_TRUE(PumpUntil([&] { return Count(L"message: Update Server: ") == 2 && !u.Busy(); }));
}

// The hourly rule on a clock that jumps (a time zone or daylight saving change, a corrected clock): an hour forward
// makes the check due at once, an hour back after a check counts as an hour as well, and short steps either way
// never make it due; after each check the rule starts again from that check.
TEST_F(Updater, TheHourlyRuleHoldsWhenTheClockJumps) {
    TTestUpdater& u = Make(ServeRelease("1.2.3.4"));
    RunChecks();
    const double minute = 1.0 / (24 * 60);
    const struct {
        double Jump;  // minutes
        bool Due;
    } steps[] = {{30, false}, {0, false}, {60, true}, {-60, true}, {-10, false}, {20, false}, {50, true}};
    int checks = 1;
    for (const auto& step : steps) {
        u.Clock = u.Clock.load() + step.Jump * minute;
        u.CheckNow();
        if (step.Due) {
            ++checks;
            EXPECT_TRUE(PumpUntil([&] { return Count(L"message: Update Server: ") == checks && !u.Busy(); }))
                << step.Jump << "\n" << Dump();
        } else {
            PumpUntil([] { return false; }, 300);
            EXPECT_EQ(Count(L"message: Update Server: "), checks) << step.Jump << "\n" << Dump();
        }
    }
    EXPECT_EQ(Count(L"checked: up to date 1.2.3.4 "), checks) << Dump();
}

// A wake-up asked for before a pass begins is answered by that pass's check: a failing check runs once, not once
// more straight after.
TEST_F(Updater, AWakeUpBeforeTheCheckIsAnsweredByIt) {
    TTestUpdater& u = Make(L"", [](TTestUpdater& U) { U.Held = true; });
    u.CheckNow();
    u.Held = false;
    ASSERT_TRUE(PumpUntil([&] { return Count(L"error: ") >= 1 && !u.Busy(); })) << Dump();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Count(L"message: Update Server: "), 1) << Dump();
    // A later wake-up still runs a check.
    u.CheckNow();
    EXPECT_TRUE(PumpUntil([&] { return Count(L"message: Update Server: ") == 2 && !u.Busy(); })) << Dump();
}

// Every row of the failure table, and the refusals of the safe form: each is an error event after its "ERROR: "
// message (the manifest's own download failure only a message), nothing is handed over, no file stays behind, and
// the check repeats at the next pass.
TEST_F(Updater, FailuresAreReportedAndNeverAnUpdate) {
    const TTestSigner other;
    const std::string installer = "the real installer";
    struct Case {
        const char* What;
        std::function<std::wstring()> Prepare;  // the manifest URL
        std::wstring Error;                     // expected error text (start), empty: messages only
        std::wstring Message;                   // a message that must come
        std::wstring Reason = L"";              // in the check's end (the error text when empty)
        std::function<void(TTestUpdater&)> Configure = {};
    };
    const auto release = [&](const std::string& AExtra) {
        return "[OrvelAssistance]\r\nVersion=1.2.3.5\r\nURL=" + Utf8(Serve("setup.exe", installer)) + "\r\nSHA256=" +
               Sha256Hex(installer) + "\r\nSize=" + std::to_string(installer.size()) + "\r\n" + AExtra;
    };
    const std::vector<Case> cases = {
        {"no URL", [] { return std::wstring(); }, L"Invalid automatic update  URL, please check your settings.", L""},
        {"manifest 404", [&] { return Peers.URL("http", "/files/" + Prefix + "missing.ini"); }, L"",
         L"message: Error downloading automatic update information, please check internet connection.",
         L"could not be downloaded from http://127.0.0.1:"},
        {"closed port", [&] { return std::wstring(L"http://127.0.0.1:") + Utf8ToWide(Peers.Value("closed")) + L"/u.ini"; },
         L"", L"message: Error downloading automatic update information, please check internet connection.",
         L"Could not connect to 127.0.0.1:"},
        {"silent server", [&] { return Peers.URL("http", "/stall-header"); }, L"",
         L"message: Error downloading automatic update information, please check internet connection.",
         L"did not finish within 300 ms", [](TTestUpdater& U) { U.SetInformationTimeout(300); }},
        {"redirect loop", [&] { return Peers.URL("http", "/redirect/40"); }, L"",
         L"message: Error downloading automatic update information, please check internet connection.",
         L"redirect"},
        {"file redirect", [&] { return Peers.URL("http", "/redirect-to?file%3A%2F%2F%2Fetc%2Fpasswd"); }, L"",
         L"message: Error downloading automatic update information, please check internet connection.",
         L"unsupported URL scheme \"file\""},
        {"https to http", [&] {
             std::string target = Utf8(ServeRelease("1.2.3.5"));
             target.replace(target.find("://"), 3, "%3A%2F%2F");
             return Peers.URL("https", "/redirect-to?" + target);
         }, L"", L"message: Error downloading automatic update information, please check internet connection.",
         L"A redirect from https to http was refused"},
        {"manifest too large", [&] { return Peers.URL("http", "/big?3000000"); }, L"",
         L"message: Error downloading automatic update information, please check internet connection.",
         L"larger than expected"},
        {"no section", [&] { return ServeManifest("[Other]\r\nVersion=9.0\r\n"); },
         L"Error loading \"OrvelAssistance\" update details.", L""},
        {"empty section", [&] { return ServeManifest("[OrvelAssistance]\r\n[Other]\r\nVersion=9.0\r\n"); },
         L"Error loading \"OrvelAssistance\" update details.", L""},
        {"unsigned", [&] { return ServeManifest(release(""), false); },
         L"The update information is not signed", L""},
        {"tampered manifest", [&] {
             const std::wstring url = ServeManifest(release(""));
             Serve("autoupdate.ini", release("Params=/evil\r\n"));
             return url;
         }, L"The update information's signature is not valid: The signature does not match the data.", L""},
        {"another key", [&] {
             const std::wstring url = Serve("autoupdate.ini", release(""));
             Serve("autoupdate.ini.minisig", other.Sign(release("")));
             return url;
         }, L"The update information's signature is not valid: The signature was made with another key", L""},
        {"malformed signature", [&] {
             const std::wstring url = Serve("autoupdate.ini", release(""));
             Serve("autoupdate.ini.minisig", "untrusted comment: x\nnot a signature\n");
             return url;
         }, L"The update information's signature is not valid: The signature is malformed.", L""},
        {"no digest", [&] {
             return ServeManifest("[OrvelAssistance]\r\nVersion=1.2.3.5\r\nURL=" + Utf8(Serve("setup.exe", installer)) + "\r\n");
         }, L"The update information gives no valid SHA256 and Size for the installer.", L""},
        {"path in the file name", [&] {
             return ServeManifest("[OrvelAssistance]\r\nVersion=1.2.3.5\r\nURL=http://127.0.0.1:1/..\\evil.exe\r\n"
                                  "SHA256=" + Sha256Hex("x") + "\r\nSize=1\r\n");
         }, L"The update information names no installer file", L""},
        {"installer 404", [&] {
             return ServeManifest("[OrvelAssistance]\r\nVersion=1.2.3.5\r\nURL=" +
                                  Utf8(Peers.URL("http", "/files/" + Prefix + "gone.exe")) + "\r\nSHA256=" +
                                  Sha256Hex(installer) + "\r\nSize=" + std::to_string(installer.size()) + "\r\n");
         }, L"Failed to download update \"", L""},
        {"a device name", [&] {
             return ServeManifest("[OrvelAssistance]\r\nVersion=1.2.3.5\r\nURL=http://127.0.0.1:1/CON.msi?x=1\r\n"
                                  "SHA256=" + Sha256Hex("x") + "\r\nSize=1\r\n");
         }, L"The update information names no installer file: \"http://127.0.0.1:1/CON.msi?x=1\" (Windows reserves", L""},
        {"an installer that drips", [&] {
             const std::string big(300 * 1024, 'd');
             return ServeRelease("1.2.3.5", big, "", Utf8(Serve("drip.exe", big, "files-slow")));
         }, L"Failed to download update \"", L"", L"did not finish within 792 ms",
         [](TTestUpdater& U) { U.SetInstallerLimits(500, 1024 * 1024); }},
        {"installer shorter", [&] {
             const std::wstring url = ServeManifest(release(""));
             Serve("setup.exe", installer.substr(1));
             return url;
         }, L"The downloaded installer has 17 bytes, the update information says 18.", L""},
        {"installer changed", [&] {
             const std::wstring url = ServeManifest(release(""));
             Serve("setup.exe", "the fake installer");
             return url;
         }, L"The downloaded installer's SHA-256 does not match the update information.", L""},
        {"installer longer", [&] {
             const std::wstring url = ServeManifest(release(""));
             Serve("setup.exe", installer + std::string(1 << 20, 'x'));
             return url;
         }, L"The downloaded installer is larger than the update information says (18 bytes).", L""},
    };
    for (const Case& c : cases) {
        Events.clear();
        Make(c.Prepare(), c.Configure);
        RunChecks(1);
        const auto errors = Matching(L"error: ");
        if (c.Error.empty()) {
            EXPECT_TRUE(errors.empty()) << c.What << "\n" << Dump();
        } else {
            ASSERT_EQ(errors.size(), 2u) << c.What << "\n" << Dump();  // once per pass: the check repeats
            EXPECT_EQ(errors[0].rfind(L"error: " + c.Error, 0), 0u) << c.What << "\n" << Dump();
            EXPECT_EQ(Count(L"message: ERROR: " + c.Error), 2) << c.What;
        }
        if (!c.Message.empty()) {
            EXPECT_EQ(Count(c.Message), 2) << c.What << "\n" << Dump();
        }
        // Every pass ends as failed, with its reason.
        const std::wstring reason = c.Reason.empty() ? c.Error : c.Reason;
        const auto checks = Matching(L"checked: ");
        ASSERT_EQ(checks.size(), 2u) << c.What << "\n" << Dump();
        EXPECT_EQ(checks[0].rfind(L"checked: failed", 0), 0u) << c.What << "\n" << Dump();
        EXPECT_NE(checks[0].find(reason), std::wstring::npos) << c.What << "\n" << Dump();
        EXPECT_EQ(Count(L"complete: "), 0) << c.What;
        EXPECT_TRUE(TempFiles().empty()) << c.What << ": " << (TempFiles().empty() ? "" : TempFiles()[0]);
        Stop();
    }
}

// The owner refuses (or has no handler while AutoUpdate is off): "Download cancelled." each pass. A cancel during
// the installer's download ends it the same way. A handler that raises becomes "Exception " + its message.
TEST_F(Updater, RefusalCancelAndRaisingHandlers) {
    const std::string installer(200 * 1024, 'c');
    {
        Refuse = true;
        Make(ServeRelease("2.0"));
        RunChecks(1);
        EXPECT_EQ(Matching(L"error: "), (std::vector<std::wstring>{L"error: Download cancelled.", L"error: Download cancelled."}));
        EXPECT_EQ(Count(L"begin"), 0);
        Stop();
        Refuse = false;
    }
    {
        Events.clear();
        Make(ServeRelease("2.0"), [](TTestUpdater& U) {
            U.AutoUpdate = false;
            U.OnUpdateAvailable = nullptr;
        });
        RunChecks();
        EXPECT_EQ(Matching(L"error: "), std::vector<std::wstring>{L"error: Download cancelled."});
        Stop();
    }
    {
        Events.clear();
        CancelOn = L" of 204800 Bytes";  // the first progress of the installer's body
        Make(ServeRelease("2.0", installer, "", Utf8(Serve("slow.exe", installer, "files-slow"))));
        RunChecks();
        EXPECT_EQ(Count(L"progress: Cancelling... | 100"), 1) << Dump();
        EXPECT_EQ(Matching(L"error: "), std::vector<std::wstring>{L"error: Download cancelled."}) << Dump();
        EXPECT_TRUE(TempFiles().empty());
        Stop();
        CancelOn = nullptr;
    }
    {
        Events.clear();
        Make(ServeRelease("1.0"), [](TTestUpdater& U) {
            U.OnUpdateNotRequired = [](TObject*, const std::wstring&, const std::wstring&) {
                throw Exception(L"handler failed");
            };
        });
        RunChecks();
        EXPECT_EQ(Matching(L"error: "), std::vector<std::wstring>{L"error: Exception handler failed"}) << Dump();
        Stop();
    }
}

// Redirects lead to the manifest and the installer; the installer's local name is the manifest's, not the
// redirect target's. A body of unannounced length reports "Recieving..." with 0 for each block.
TEST_F(Updater, RedirectsAndUnannouncedLengths) {
    const std::string installer(50000, 'r');
    Serve("real-name.bin", installer);
    const std::wstring installerURL = Peers.URL("http", "/redirect-file/" + Prefix + "real-name.bin/" + Prefix + "setup.exe");
    const std::wstring manifestURL = ServeManifest("[OrvelAssistance]\r\nVersion=3.0\r\nURL=" + Utf8(installerURL) +
                                                   "\r\nSHA256=" + Sha256Hex(installer) + "\r\nSize=50000\r\n");
    std::string target = Utf8(manifestURL);
    target.replace(target.find("://"), 3, "%3A%2F%2F");
    Make(Peers.URL("http", "/redirect-to?" + target));
    RunChecks();
    ASSERT_EQ(Count(L"complete: " + Installed(Prefix + "setup.exe")), 1) << Dump();
    EXPECT_GE(Count(L"progress: Recieving... | 0"), 1) << Dump();
    EXPECT_EQ(Count(L"progress: 100% (50000 of"), 0);
}

// Through an HTTP proxy with basic authentication, and through SOCKS 4, 4A and 5.
TEST_F(Updater, ThroughProxies) {
    const struct {
        const char* What;
        std::function<void(TVornAutoUpdate&)> Configure;
        const wchar_t* Message;
    } cases[] = {
        {"http proxy", [&](TVornAutoUpdate& U) {
             U.HTTPProxy = true;
             U.HTTPHost = L"127.0.0.1";
             U.HTTPPort = Peers.Port("proxy");
             U.HTTPAuthentication = true;
             U.HTTPUserName = Utf8ToWide(Peers.Value("proxy_user"));
             U.HTTPPassword = Utf8ToWide(Peers.Value("proxy_password"));
         }, L"message: HTTP Proxy: 127.0.0.1 Enabled."},
        {"socks 4", [&](TVornAutoUpdate& U) {
             U.SocksProxy = true;
             U.SocksVersion = TVornSocksVersion::svSocks4;
             U.SocksHost = L"127.0.0.1";
             U.SocksPort = Peers.Port("socks");
         }, L"message: SOCKS Proxy: 127.0.0.1 Enabled."},
        {"socks 4a", [&](TVornAutoUpdate& U) {
             U.SocksProxy = true;
             U.SocksVersion = TVornSocksVersion::svSocks4A;
             U.SocksHost = L"127.0.0.1";
             U.SocksPort = Peers.Port("socks");
         }, L"message: SOCKS Proxy: 127.0.0.1 Enabled."},
        {"socks 5", [&](TVornAutoUpdate& U) {
             U.SocksProxy = true;
             U.SocksVersion = TVornSocksVersion::svSocks5;
             U.SocksHost = L"127.0.0.1";
             U.SocksPort = Peers.Port("socks");
             U.SocksAuthentication = true;
             U.SocksUserName = Utf8ToWide(Peers.Value("socks_user"));
             U.SocksPassword = Utf8ToWide(Peers.Value("socks_password"));
         }, L"message: SOCKS Proxy: 127.0.0.1 Enabled."},
    };
    for (const auto& c : cases) {
        Events.clear();
        Make(ServeRelease("1.0"), [&](TTestUpdater& U) { c.Configure(U); });
        RunChecks();
        EXPECT_EQ(Count(L"not required: OrvelAssistance 1.2.3.4"), 1) << c.What << "\n" << Dump();
        EXPECT_GE(Count(c.Message), 2) << c.What;
        Stop();
    }
}

// Over HTTPS (TLS with the trusted test authority), manifest, signature and installer alike.
TEST_F(Updater, OverHttps) {
    const std::string installer(30000, 'h');
    Serve("setup.exe", installer);
    const std::wstring installerURL = Peers.URL("https", "/files/" + Prefix + "setup.exe");
    ServeManifest("[OrvelAssistance]\r\nVersion=9.0\r\nURL=" + Utf8(installerURL) + "\r\nSHA256=" +
                  Sha256Hex(installer) + "\r\nSize=30000\r\n");
    Make(Peers.URL("https", "/files/" + Prefix + "autoupdate.ini"));
    RunChecks();
    EXPECT_EQ(Count(L"complete: " + Installed(Prefix + "setup.exe")), 1) << Dump();
}

// Terminate ends the thread during its wait at once, and during a download without raising another event.
TEST_F(Updater, TerminateEndsTheThreadAndItsEvents) {
    {
        // Not active: the thread sits in its 60-second wait.
        Make(L"", [](TTestUpdater& U) { U.SetActive(false); });
        PumpUntil([] { return false; }, 100);
        Stop();  // fails unless the thread ends within 10 s of Terminate, far below its 60-second wait
    }
    {
        Events.clear();
        const std::string installer(500 * 1024, 's');
        TVornAutoUpdate& u = Make(ServeRelease("2.0", installer, "", Utf8(Serve("slow.exe", installer, "files-slow"))));
        ASSERT_TRUE(PumpUntil([&] { return Count(L"progress: Starting Download...") == 3; })) << Dump();
        u.Terminate();
        Update = nullptr;
        std::size_t seen;
        {
            std::lock_guard<std::mutex> lock(Lock);
            seen = Events.size();
        }
        EXPECT_TRUE(PumpUntil([&] { return TVornAutoUpdate::RunningThreads() == Threads; }, 10000));
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(Events.size(), seen) << Dump();
        EXPECT_TRUE(TempFiles().empty());
    }
}

// The installer's local name: the last part of the URL's path, never a path, a device or a name that Windows
// would change or refuse.
TEST(UpdaterNames, TheInstallerNameIsAPlainFileName) {
    const struct {
        const wchar_t* URL;
        const wchar_t* Name;  // empty: refused
        const wchar_t* Why;
    } cases[] = {
        {L"https://x.example/p/OrvelAssistance-1.2.0.0.msi", L"OrvelAssistance-1.2.0.0.msi", L""},
        {L"https://x.example/p/setup.exe?v=9", L"setup.exe", L""},
        {L"https://x.example/p/setup.exe#part", L"setup.exe", L""},
        {L"https://x.example/p/a/../setup.exe?x=/y", L"setup.exe", L""},
        {L"https://x.example/p/", L"", L"no file name"},
        {L"https://x.example/p/..", L"", L"no file name"},
        {L"https://x.example/p/..\\evil.exe", L"", L"path separator"},
        {L"https://x.example/p/a:b.exe", L"", L"may not hold"},
        {L"https://x.example/p/a*.exe", L"", L"may not hold"},
        {L"https://x.example/p/CON", L"", L"reserves"},
        {L"https://x.example/p/nul.txt", L"", L"reserves"},
        {L"https://x.example/p/Com1.msi", L"", L"reserves"},
        {L"https://x.example/p/lpt9", L"", L"reserves"},
        {L"https://x.example/p/com10.exe", L"com10.exe", L""},
        {L"https://x.example/p/setup.exe.", L"", L"full stop or a blank"},
        {L"https://x.example/p/setup.exe ", L"", L"full stop or a blank"},
    };
    for (const auto& c : cases) {
        std::wstring why;
        EXPECT_EQ(TVornAutoUpdate::FileNameFromURL(c.URL, &why), c.Name) << Utf8(c.URL);
        EXPECT_NE(why.find(c.Why), std::wstring::npos) << Utf8(c.URL) << ": " << Utf8(why);
    }
    std::wstring why;
    EXPECT_EQ(TVornAutoUpdate::FileNameFromURL(L"https://x.example/" + std::wstring(256, L'a'), &why), L"");
    EXPECT_NE(why.find(L"longer than 255"), std::wstring::npos);
}

// Cancel() called from inside a progress handler stops the download, as the handler's own flag does; progress
// goes to the owner at most about ten times a second (the first and the last notice always).
TEST_F(Updater, ProgressIsBoundedAndCancelFromItsHandlerCounts) {
    const std::string installer(4 << 20, 'p');
    const auto start = std::chrono::steady_clock::now();
    Make(ServeRelease("2.0", installer));
    RunChecks();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(Count(L"complete: "), 1) << Dump();
    // About thirty notices are the check's own steps and each download's first and last; the body's blocks (a few
    // hundred of them) add at most ten a second.
    EXPECT_LE(Count(L"progress: "), static_cast<int>(seconds * 10) + 30) << Dump();
    EXPECT_EQ(Count(L"progress: 100% (4194304 of 4194304 Bytes) | 100"), 1) << Dump();
    Stop();

    Events.clear();
    Make(ServeRelease("2.0", installer, "", Utf8(Serve("slow.exe", installer, "files-slow"))),
         [this](TTestUpdater& U) {
             U.OnUpdateProgress = [this, &U](TObject* S, const std::wstring& M, int P, bool&) {
                 Event(S, L"progress: " + M + L" | " + std::to_wstring(P));
                 if (M.find(L" of 4194304 Bytes") != std::wstring::npos) U.Cancel();
             };
         });
    RunChecks();
    EXPECT_EQ(Matching(L"error: "), std::vector<std::wstring>{L"error: Download cancelled."}) << Dump();
    EXPECT_EQ(Count(L"checked: declined"), 1) << Dump();
    EXPECT_TRUE(TempFiles().empty());
}
