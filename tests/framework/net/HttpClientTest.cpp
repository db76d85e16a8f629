// The HTTP client against real peers on 127.0.0.1 (see NetPeers.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "NetPeers.h"
#include "VornHttp.h"
#include "VornNetSocket.h"

using namespace vorn;

namespace {

// The body the peers send for /big, /until-close and /truncated: the bytes 0..255 over and over.
std::string Pattern(std::size_t ASize) {
    std::string r(ASize, '\0');
    for (std::size_t i = 0; i < ASize; ++i) r[i] = static_cast<char>(i & 0xFF);
    return r;
}

// A client whose notifications are recorded.
struct TRecorder {
    TVornHTTP Http;
    std::vector<std::wstring> Statuses;
    std::vector<std::int64_t> Begins;
    std::int64_t LastWork = -1;
    int Ends = 0;

    TRecorder() {
        Http.Options().ReadTimeout = 5000;
        Http.Options().ConnectTimeout = 5000;
        Http.OnStatus = [this](const std::wstring& S) { Statuses.push_back(S); };
        Http.OnWorkBegin = [this](std::int64_t N) { Begins.push_back(N); };
        Http.OnWork = [this](std::int64_t N) {
            EXPECT_GT(N, LastWork);
            LastWork = N;
        };
        Http.OnWorkEnd = [this] { ++Ends; };
    }

    std::string Body(const std::wstring& AURL, TVornHttpResponse* AResponse = nullptr) {
        std::ostringstream out;
        TVornHttpResponse r = Http.Get(AURL, out);
        if (AResponse) *AResponse = r;
        return out.str();
    }

    std::wstring AllTexts() const {
        std::wstring r;
        for (const auto& s : Statuses) r += s + L"\n";
        return r;
    }
};

std::string SocksLog() {
    std::ostringstream out;
    TVornHTTP http;
    http.Get(TNetPeers::Get().URL("http", "/socks-log"), out);
    std::string log = out.str();
    return log.substr(log.rfind('\n') + 1);
}

// The sessions that a dante instance relayed, oldest first, from its log: "user=<the user it authenticated>
// to=<the port it connected to>". A session's line reads
// "... pass(1): tcp/connect [: username%sockuser@127.0.0.1.39516 127.0.0.1.42067 -> 127.0.0.1.52605 127.0.0.1.41107".
std::vector<std::string> DanteSessions(const std::string& AProxy) {
    std::vector<std::string> sessions;
    const std::string mark = "tcp/connect [: ";
    for (const auto& line : TNetPeers::Get().LogLines(AProxy)) {
        auto at = line.find(mark);
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + mark.size()));
        std::string client, accepted, arrow, from, target;
        words >> client >> accepted >> arrow >> from >> target;
        auto method = client.find('%');
        auto host = client.rfind('@');
        std::string user;
        if (method != std::string::npos && host != std::string::npos && method < host)
            user = client.substr(method + 1, host - method - 1);
        sessions.push_back("user=" + user + " to=" + target.substr(target.rfind('.') + 1));
    }
    return sessions;
}

class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TNetPeers::Get(); }
    const TNetPeers& Peers = TNetPeers::Get();
};

}  // namespace

TEST_F(HttpClient, GetsBodyStatusHeadersAndNotifications) {
    for (const char* peer : {"http", "https"}) {
        SCOPED_TRACE(peer);
        TRecorder rec;
        TVornHttpResponse r;
        EXPECT_EQ(rec.Body(Peers.URL(peer, "/hello"), &r), "Hello, world!");
        EXPECT_EQ(r.ResponseCode, 200);
        EXPECT_EQ(r.ResponseText, L"HTTP/1.1 200 OK");
        EXPECT_EQ(r.ReasonPhrase, L"OK");
        EXPECT_EQ(r.Header(L"x-peer"), L"vorn");
        EXPECT_EQ(r.Header(L"Content-Type"), L"text/plain");
        EXPECT_EQ(r.ContentLength, 13);
        EXPECT_EQ(r.URL, Peers.URL(peer, "/hello"));
        EXPECT_EQ(r.RedirectCount, 0);
        EXPECT_EQ(rec.Begins, std::vector<std::int64_t>{13});
        EXPECT_EQ(rec.LastWork, 13);
        EXPECT_EQ(rec.Ends, 1);
        EXPECT_NE(rec.AllTexts().find(L"Connected."), std::wstring::npos) << rec.AllTexts();
    }
}

TEST_F(HttpClient, SendsAWellFormedRequest) {
    TRecorder rec;
    rec.Http.Options().UserAgent = L"Mozilla/5.0";
    std::string head = rec.Body(Peers.URL("http", "/echo?q=a%20b"));
    EXPECT_EQ(head.rfind("GET /echo?q=a%20b HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + Peers.Value("http") + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/5.0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nConnection: close"), std::string::npos) << head;
    EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos) << head;
}

TEST_F(HttpClient, BodiesOfEveryFramingArriveWhole) {
    struct Case {
        const char* Path;
        std::string Body;
        std::int64_t Announced;
    };
    const Case cases[] = {
        {"/chunked", "first-second-the-third", 0},
        {"/until-close", Pattern(100000), 0},
        {"/big?3000000", Pattern(3000000), 3000000},
        {"/interim", "final", 5},
    };
    for (const char* peer : {"http", "https"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(peer) + c.Path);
            TRecorder rec;
            std::string body = rec.Body(Peers.URL(peer, c.Path));
            EXPECT_EQ(body.size(), c.Body.size());
            EXPECT_TRUE(body == c.Body);
            EXPECT_EQ(rec.Begins, std::vector<std::int64_t>{c.Announced});
            EXPECT_EQ(rec.LastWork, static_cast<std::int64_t>(c.Body.size()));
            EXPECT_EQ(rec.Ends, 1);
        }
}

TEST_F(HttpClient, ErrorStatusesAreResultsNotExceptions) {
    for (const char* path : {"/status/404", "/status/500", "/status/503", "/nowhere"}) {
        TVornHTTP http;
        TVornHttpResponse r = http.Get(Peers.URL("http", path));
        int expected = std::string(path) == "/nowhere" ? 404 : std::stoi(std::string(path).substr(8));
        EXPECT_EQ(r.ResponseCode, expected) << path;
    }
}

TEST_F(HttpClient, BodyGoesToAFileAndAFailedTransferLeavesNone) {
    // A folder of the test's own, so that what is left beside the file can be counted.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vorn-net-download-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "download.bin";
    TVornHTTP http;
    http.GetToFile(Peers.URL("https", "/big?1000000"), file.wstring());
    std::ifstream in(file, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_TRUE(got == Pattern(1000000));
    // A failed transfer leaves no file, nor anything beside it; over an earlier file, that file as it was.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    };
    EXPECT_THROW(http.GetToFile(Peers.URL("http", "/truncated"), file.wstring()), EVornHttpError);
    EXPECT_EQ(std::filesystem::file_size(file), 1000000u);
    EXPECT_EQ(entries(), 1);
    std::filesystem::remove(file);
    EXPECT_THROW(http.GetToFile(Peers.URL("http", "/truncated"), file.wstring()), EVornHttpError);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(entries(), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(HttpClient, FollowsRedirectsUpToTheLimit) {
    // /redirect/N answers 301, 302, 303, 307 and 308 in turn, with absolute, root-relative and relative locations.
    for (const char* peer : {"http", "https"}) {
        SCOPED_TRACE(peer);
        TRecorder rec;
        rec.Http.Options().RedirectMaximum = 35;
        TVornHttpResponse r;
        EXPECT_EQ(rec.Body(Peers.URL(peer, "/redirect/35"), &r), "arrived");
        EXPECT_EQ(r.ResponseCode, 200);
        EXPECT_EQ(r.RedirectCount, 35);
        EXPECT_EQ(r.URL.substr(r.URL.size() - 11), L"/redirect/0");
        EXPECT_EQ(rec.Begins.size(), 1u);  // redirect bodies are not reported or written
        EXPECT_EQ(rec.LastWork, 7);

        rec.Http.Options().RedirectMaximum = 34;
        try {
            rec.Http.Get(Peers.URL(peer, "/redirect/35"));
            ADD_FAILURE() << "too many redirects accepted";
        } catch (const EVornHttpError& E) {
            EXPECT_NE(E.Message().find(L"Too many redirects"), std::wstring::npos) << E.Message();
        }
    }
    TVornHTTP manual;
    manual.Options().HandleRedirects = false;
    TVornHttpResponse r = manual.Get(Peers.URL("http", "/redirect/2"));
    EXPECT_EQ(r.ResponseCode, 303);
    EXPECT_EQ(r.Header(L"Location"), L"1");
}

TEST_F(HttpClient, RedirectsAcrossSchemesAndRefusesOthers) {
    TVornHTTP http;
    std::string https = "https://localhost:" + Peers.Value("https") + "/hello";
    TVornHttpResponse r = http.Get(Peers.URL("http", "/redirect-to?" + https));
    EXPECT_EQ(r.ResponseCode, 200);
    EXPECT_EQ(r.URL, Utf8ToWide(https));
    for (const char* target : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/"})
        EXPECT_THROW(http.Get(Peers.URL("http", std::string("/redirect-to?") + target)), EVornHttpError) << target;

    // From https down to http only when allowed.
    const std::wstring plain = Peers.URL("http", "/hello");
    try {
        http.Get(Peers.URL("https", "/redirect-to?" + WideToUtf8(plain)));
        ADD_FAILURE() << "a redirect from https to http was followed";
    } catch (const EVornHttpError& E) {
        EXPECT_EQ(E.Message(), L"A redirect from https to http was refused: " + plain);
    }
    http.Options().AllowHttpsToHttpRedirect = true;
    r = http.Get(Peers.URL("https", "/redirect-to?" + WideToUtf8(plain)));
    EXPECT_EQ(r.ResponseCode, 200);
    EXPECT_EQ(r.URL, plain);
}

TEST_F(HttpClient, BrokenResponsesAreErrors) {
    const char* paths[] = {"/truncated", "/truncated-chunked", "/bad-status", "/huge-header", "/absurd-chunk"};
    for (const char* peer : {"http", "https"})
        for (const char* path : paths) {
            TRecorder rec;
            EXPECT_THROW(rec.Http.Get(Peers.URL(peer, path)), EVornHttpProtocolError) << peer << path;
            EXPECT_EQ(rec.Ends, 0) << peer << path;
        }
}

TEST_F(HttpClient, ReadAndConnectFailuresEndTheCall) {
    for (const char* path : {"/stall-header", "/stall"}) {
        TVornHTTP http;
        http.Options().ReadTimeout = 300;
        EXPECT_THROW(http.Get(Peers.URL("http", path)), EVornHttpTimeout) << path;
        EXPECT_THROW(http.Get(Peers.URL("https", path)), EVornHttpTimeout) << path;
    }
    TVornHTTP http;
    http.Options().ConnectTimeout = 300;
    for (const char* peer : {"http", "https"}) {
        std::string url = std::string(peer) + "://127.0.0.1:" + Peers.Value("blackhole") + "/";
        try {
            http.Get(Utf8ToWide(url));
            ADD_FAILURE() << "connected to a port that accepts nothing";
        } catch (const EVornHttpTimeout& E) {
            EXPECT_NE(E.Message().find(L"timed out"), std::wstring::npos) << WideToUtf8(E.Message());
        }
    }
    try {
        http.Get(Peers.URL("http", "").substr(0, 17) + Utf8ToWide(Peers.Value("closed")) + L"/");
        ADD_FAILURE() << "a closed port answered";
    } catch (const EVornHttpError& E) {
        EXPECT_NE(E.Message().find(L"Could not connect to 127.0.0.1:" + Utf8ToWide(Peers.Value("closed"))),
                  std::wstring::npos)
            << E.Message();
    }
}

TEST_F(HttpClient, CancelFromAnotherThreadEndsATransferPromptly) {
    for (const char* peer : {"http", "https"}) {
        TVornHTTP http;
        std::mutex m;
        std::condition_variable cv;
        bool flowing = false;
        http.OnWork = [&](std::int64_t) {
            std::lock_guard<std::mutex> lock(m);
            flowing = true;
            cv.notify_all();
        };
        std::thread canceller([&]() noexcept {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return flowing; });
            http.Cancel();
        });
        // /slow would take minutes to send its 100 MB.
        EXPECT_THROW(http.Get(Peers.URL(peer, "/slow")), EVornHttpCancelled) << peer;
        canceller.join();
    }
    // Cancel inside a progress handler, as the updater does; the next GET starts afresh.
    TVornHTTP http;
    http.OnWork = [&](std::int64_t N) {
        if (N >= 100000) http.Cancel();
    };
    EXPECT_THROW(http.Get(Peers.URL("http", "/big?50000000")), EVornHttpCancelled);
    http.OnWork = nullptr;
    EXPECT_EQ(http.Get(Peers.URL("http", "/hello")).ResponseCode, 200);
}

TEST_F(HttpClient, TotalTimeoutEndsAnExchangeThatKeepsTrickling) {
    // /slow sends something every 20 ms, so no read time-out ever fires; the total time-out ends it.
    TVornHttpOptions options;
    options.TotalTimeout = 300;
    for (const char* peer : {"http", "https"}) {
        TVornHTTP http(options);
        try {
            http.Get(Peers.URL(peer, "/slow"));
            ADD_FAILURE() << peer << ": the trickle was read to its end";
        } catch (const EVornHttpTimeout& E) {
            EXPECT_NE(E.Message().find(L"within 300 ms"), std::wstring::npos) << WideToUtf8(E.Message());
        }
        // The bound is per GET: the next one starts with its full time.
        EXPECT_EQ(http.Get(Peers.URL(peer, "/hello")).ResponseCode, 200) << peer;
    }
}

// A name whose lookup hangs, as with an unreachable DNS server, ends the GET at its bound: the total time-out, or
// the connect time-out without one; a cancel ends it as well. An address literal is not looked up at all.
TEST_F(HttpClient, ANameLookupThatHangsEndsTheCallAtItsBound) {
    // The hook holds a lookup of "localhost" for up to 3 s; the lookups given up here end by themselves, later.
    auto entered = std::make_shared<std::atomic<int>>(0);
    net::detail::SetNameLookupHook([entered](const std::string& AHost) {
        if (AHost != "localhost") return;
        ++*entered;
        std::this_thread::sleep_for(std::chrono::seconds(3));
    });
    const std::wstring named = L"http://localhost:" + Utf8ToWide(Peers.Value("http")) + L"/hello";
    const struct {
        int Connect, Total;
        const wchar_t* Text;
    } bounds[] = {{0, 300, L"did not finish within 300 ms"}, {300, 0, L"did not resolve within"}};
    for (const auto& b : bounds) {
        TVornHttpOptions options;
        options.ConnectTimeout = b.Connect;
        options.TotalTimeout = b.Total;
        TVornHTTP http(options);
        try {
            http.Get(named);
            ADD_FAILURE() << "the lookup was waited for (connect " << b.Connect << ", total " << b.Total << ")";
        } catch (const EVornHttpTimeout& E) {
            EXPECT_NE(E.Message().find(b.Text), std::wstring::npos) << WideToUtf8(E.Message());
        }
    }
    {
        TVornHTTP http;
        const int before = entered->load();
        std::thread canceller([&]() noexcept {
            for (int i = 0; i < 1000 && entered->load() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            http.Cancel();
        });
        EXPECT_THROW(http.Get(named), EVornHttpCancelled);
        canceller.join();
    }
    const int lookups = entered->load();
    TVornHTTP http;
    EXPECT_EQ(http.Get(Peers.URL("http", "/hello")).ResponseCode, 200);  // 127.0.0.1
    EXPECT_EQ(entered->load(), lookups) << "an address literal was looked up";
    net::detail::SetNameLookupHook(nullptr);
    EXPECT_EQ(http.Get(named).ResponseCode, 200);
}

TEST_F(HttpClient, StalledTransferEndsWithoutATotalTimeout) {
    // /trickle sends a byte every 100 ms: no read time-out, and no total time-out is set. With a window of a second
    // and a minimum of 100 bytes it ends after about a second; a normal transfer (/slow, 100 KB a second) goes on.
    TVornHttpOptions options;
    options.StallWindow = 1000;
    options.StallMinimumBytes = 100;
    for (const char* peer : {"http", "https"}) {
        TVornHTTP http(options);
        try {
            http.Get(Peers.URL(peer, "/trickle"));
            ADD_FAILURE() << peer << ": the trickle was read to its end";
        } catch (const EVornHttpTimeout& E) {
            EXPECT_NE(E.Message().find(L"The transfer stalled"), std::wstring::npos) << WideToUtf8(E.Message());
        }
        std::int64_t received = 0;
        http.OnWork = [&](std::int64_t N) {
            received = N;
            if (N >= 150000) http.Cancel();  // more than a window's worth: the guard let it flow
        };
        EXPECT_THROW(http.Get(Peers.URL(peer, "/slow")), EVornHttpCancelled) << peer;
        EXPECT_GE(received, 150000) << peer;
    }
    EXPECT_EQ(TVornHttpOptions().StallWindow, 60000);
    EXPECT_EQ(TVornHttpOptions().StallMinimumBytes, 1024) << "on by default";
}

TEST_F(HttpClient, ABodyCutByABareCloseUnderTlsIsNotWhole) {
    // Without a length, a body ends with the connection: over TLS only close_notify says it is whole.
    TVornHTTP http;
    try {
        http.Get(Peers.URL("https", "/bare-close"));
        ADD_FAILURE() << "a body ended by a bare close was taken as complete";
    } catch (const EVornHttpProtocolError& E) {
        EXPECT_NE(E.Message().find(L"cut short"), std::wstring::npos) << WideToUtf8(E.Message());
    }
    // The same body over plain HTTP, and a TLS body ended with close_notify, are whole.
    TRecorder rec;
    EXPECT_EQ(rec.Body(Peers.URL("http", "/bare-close")).size(), 5000u);
    EXPECT_EQ(rec.Body(Peers.URL("https", "/until-close")).size(), 100000u);
}

TEST_F(HttpClient, UntrustedServersAndOldProtocolsAreRefused) {
    // Unknown authority (a partial chain: its issuer is nowhere), a self-signed root, a certificate for another
    // name, and a server that speaks only TLS 1.1.
    struct Case {
        const char* Peer;
        const wchar_t* Why;
    };
    const Case cases[] = {
        {"https_rogue", L"not trusted"},
        {"https_selfsigned", L"not trusted"},
        {"https_wrongname", L"does not match the host name \"localhost\""},
        {"https_cnonly", L"does not match the host name \"localhost\""},  // no subjectAltName
        {"https_tls11", L"TLS"},
    };
    for (const auto& c : cases) {
        TRecorder rec;
        try {
            rec.Http.Get(Peers.URL(c.Peer, "/hello"));
            ADD_FAILURE() << c.Peer << " was trusted";
        } catch (const EVornTlsError& E) {
            EXPECT_NE(E.Message().find(c.Why), std::wstring::npos) << c.Peer << ": " << WideToUtf8(E.Message());
            std::printf("%s: %s\n", c.Peer, WideToUtf8(E.Message()).c_str());
        }
        EXPECT_TRUE(rec.Begins.empty()) << c.Peer;
    }
}

TEST_F(HttpClient, HttpProxyWithBasicAuthentication) {
    const std::wstring user = Utf8ToWide(Peers.Value("proxy_user"));
    const std::wstring password = Utf8ToWide(Peers.Value("proxy_password"));
    struct Case {
        const char* Peer;
        bool SendAuth;
        bool GiveCredentials;
        int Code;  // 0: the GET throws
    };
    const Case cases[] = {
        {"http", true, true, 200},    {"https", true, true, 200},   // credentials with every request
        {"http", false, true, 200},   {"https", false, true, 200},  // credentials after the proxy's 407
        {"http", false, false, 407},  {"https", false, false, 0},   // no credentials
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Peer) + (c.SendAuth ? " auth" : "") + (c.GiveCredentials ? " credentials" : ""));
        TRecorder rec;
        auto& proxy = rec.Http.Options().ProxyParams;
        proxy.ProxyServer = L"127.0.0.1";
        proxy.ProxyPort = Peers.Port("proxy");
        proxy.BasicAuthentication = c.SendAuth;
        if (c.GiveCredentials) {
            proxy.ProxyUsername = user;
            proxy.ProxyPassword = password;
        }
        if (c.Code == 0) {
            EXPECT_THROW(rec.Http.Get(Peers.URL(c.Peer, "/hello")), EVornHttpError);
            continue;
        }
        TVornHttpResponse r;
        std::string body = rec.Body(Peers.URL(c.Peer, "/hello"), &r);
        EXPECT_EQ(r.ResponseCode, c.Code);
        if (c.Code == 200) {
            EXPECT_EQ(body, "Hello, world!");
        }
        EXPECT_NE(rec.AllTexts().find(L"Connecting to 127.0.0.1:" + Utf8ToWide(Peers.Value("proxy"))),
                  std::wstring::npos);
    }
    // A wrong password: refused, and the secret appears in no text the client reports.
    for (const char* peer : {"http", "https"}) {
        TRecorder rec;
        auto& proxy = rec.Http.Options().ProxyParams;
        proxy.ProxyServer = L"127.0.0.1";
        proxy.ProxyPort = Peers.Port("proxy");
        proxy.ProxyUsername = user;
        proxy.ProxyPassword = L"Wr0ng-S3cret-Value";
        proxy.BasicAuthentication = true;
        std::wstring texts;
        try {
            texts = rec.Http.Get(Peers.URL(peer, "/hello")).ResponseText;
            EXPECT_EQ(std::string(peer), "http");
        } catch (const EVornHttpError& E) {
            texts = E.Message();
            EXPECT_EQ(std::string(peer), "https");
        }
        texts += rec.AllTexts();
        EXPECT_EQ(texts.find(L"Wr0ng-S3cret-Value"), std::wstring::npos) << texts;
        EXPECT_EQ(texts.find(L"V3Ju"), std::wstring::npos) << texts;  // nor its Base64 form
    }
}

TEST_F(HttpClient, SocksProxiesOfEveryVersion) {
    const std::wstring user = Utf8ToWide(Peers.Value("socks_user"));
    const std::wstring password = Utf8ToWide(Peers.Value("socks_password"));
    struct Case {
        const char* Proxy;  // "socks": the tests' own server; "dante", "dante_auth": danted without and with a password
        TVornSocksVersion Version;
        bool Authentication;
        const char* Peer;
        // What the proxy logged. The tests' server: the request (a name means the proxy resolved it); dante: the user
        // it authenticated (" to=<the peer's port>" follows). dante serves no SOCKS 4A: it takes the 0.0.0.1 of the
        // request for the address to connect to.
        const char* Logged;
    };
    const Case cases[] = {
        {"socks", TVornSocksVersion::svSocks4, false, "http", "4 ip=127.0.0.1 user="},
        {"socks", TVornSocksVersion::svSocks4, true, "https", "4 ip=127.0.0.1 user=sockuser"},
        {"socks", TVornSocksVersion::svSocks4A, false, "https", "4a name=localhost user="},
        {"socks", TVornSocksVersion::svSocks5, false, "https", "5 name=localhost user="},
        {"socks", TVornSocksVersion::svSocks5, true, "https", "5 name=localhost user=sockuser"},
        {"socks", TVornSocksVersion::svSocks5, true, "http", "5 ip=127.0.0.1 user=sockuser"},
        {"dante", TVornSocksVersion::svSocks4, false, "http", "user="},
        {"dante", TVornSocksVersion::svSocks4, true, "https", "user="},  // a SOCKS 4 user id is passed, not checked
        {"dante", TVornSocksVersion::svSocks5, false, "https", "user="},
        {"dante_auth", TVornSocksVersion::svSocks5, true, "https", "user=sockuser"},
        {"dante_auth", TVornSocksVersion::svSocks5, true, "http", "user=sockuser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Proxy) + " " + c.Peer + " " + c.Logged);
        const bool dante = std::string(c.Proxy) != "socks";
        const std::size_t before = dante ? DanteSessions(c.Proxy).size() : 0;
        TRecorder rec;
        auto& socks = rec.Http.Options().Socks;
        socks.Version = c.Version;
        socks.Host = L"127.0.0.1";
        socks.Port = Peers.Port(c.Proxy);
        socks.Authentication = c.Authentication;
        socks.Username = user;
        socks.Password = password;
        TVornHttpResponse r;
        EXPECT_EQ(rec.Body(Peers.URL(c.Peer, "/hello"), &r), "Hello, world!");
        EXPECT_EQ(r.ResponseCode, 200);
        if (!dante) {
            EXPECT_EQ(SocksLog(), c.Logged);
            continue;
        }
        // One new session, through dante (its relaying process writes the line; a moment's grace for the write).
        std::vector<std::string> sessions = DanteSessions(c.Proxy);
        for (int i = 0; i < 40 && sessions.size() <= before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sessions = DanteSessions(c.Proxy);
        }
        ASSERT_EQ(sessions.size(), before + 1);
        EXPECT_EQ(sessions.back(), std::string(c.Logged) + " to=" + Peers.Value(c.Peer));
    }
}

TEST_F(HttpClient, SocksRefusalsAreErrors) {
    const std::wstring user = Utf8ToWide(Peers.Value("socks_user"));
    const std::wstring badReply = L"badreply";  // the tests' server answers this user id with a SOCKS 5 version byte
    const wchar_t* const wrong = L"Wr0ng-S0cks-Value";
    struct Case {
        const char* Proxy;
        TVornSocksVersion Version;
        const std::wstring* User;  // nullptr: no authentication
        const wchar_t* Password;   // never shown in a message or a status
        const char* Peer;          // "closed": a port where nothing listens
        const wchar_t* Message;    // how the message begins
    };
    const Case cases[] = {
        {"socks", TVornSocksVersion::svSocks5, &user, wrong, "http",
         L"The SOCKS 5 proxy did not accept the user name and password"},
        {"dante_auth", TVornSocksVersion::svSocks5, &user, wrong, "http",
         L"The SOCKS 5 proxy did not accept the user name and password"},
        {"dante_auth", TVornSocksVersion::svSocks5, nullptr, wrong, "http",
         L"The SOCKS 5 proxy accepts none of the offered authentication methods"},
        {"socks", TVornSocksVersion::svSocks4A, nullptr, wrong, "closed",
         L"The SOCKS 4 proxy refused the connection to 127.0.0.1:"},
        {"dante", TVornSocksVersion::svSocks4, nullptr, wrong, "closed",
         L"The SOCKS 4 proxy refused the connection to 127.0.0.1:"},
        {"dante", TVornSocksVersion::svSocks5, nullptr, wrong, "closed",
         L"The SOCKS 5 proxy refused the connection to 127.0.0.1:"},
        {"socks", TVornSocksVersion::svSocks4, &badReply, wrong, "http", L"The SOCKS 4 proxy sent an invalid reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Proxy) + " " + c.Peer + " " + WideToUtf8(c.Message));
        TRecorder rec;
        auto& socks = rec.Http.Options().Socks;
        socks.Version = c.Version;
        socks.Host = L"127.0.0.1";
        socks.Port = Peers.Port(c.Proxy);
        socks.Authentication = c.User != nullptr;
        socks.Username = c.User ? *c.User : std::wstring();
        socks.Password = c.Password;
        try {
            rec.Http.Get(Peers.URL(c.Peer, "/hello"));
            ADD_FAILURE() << "the proxy's refusal was taken for a connection";
        } catch (const EVornHttpError& E) {
            EXPECT_EQ(E.Message().rfind(c.Message, 0), 0u) << WideToUtf8(E.Message());
            EXPECT_EQ((E.Message() + rec.AllTexts()).find(c.Password), std::wstring::npos);
        }
    }
}
