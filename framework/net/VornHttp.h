// The framework's HTTP client: HTTP/1.1 GET of http and https URLs with redirects, an HTTP proxy (absolute-form
// requests, CONNECT tunnels for https, basic authentication), SOCKS 4, 4A and 5, TLS 1.2 or newer validated
// against the system's trust store, connect and read time-outs, progress notifications and cancel.
//
// Text at this API is std::wstring; on the wire URLs and header values are UTF-8 (header bytes that are not
// UTF-8 come back as U+FFFD). One request per connection ("Connection: close"). HTTP error statuses (4xx, 5xx)
// are results, not exceptions; every failure to obtain a complete response throws EVornHttpError or a
// descendant (see VornHttpParser.h). No message or status text ever holds a password or an Authorization value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "VornHttpParser.h"

namespace vorn {

enum class TVornSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };

struct TVornHttpProxySettings {
    std::wstring ProxyServer;  // empty: no HTTP proxy
    std::uint16_t ProxyPort = 0;
    std::wstring ProxyUsername;
    std::wstring ProxyPassword;
    // Send the credentials with every request; otherwise only after the proxy answers 407 (when a user name is set).
    bool BasicAuthentication = false;
};

struct TVornSocksSettings {
    TVornSocksVersion Version = TVornSocksVersion::svNoSocks;
    std::wstring Host;
    std::uint16_t Port = 1080;
    // SOCKS 5: user name and password authentication. SOCKS 4/4A: the user name is sent as the user id.
    bool Authentication = false;
    std::wstring Username;
    std::wstring Password;
};

struct TVornHttpOptions {
    // Milliseconds; values <= 0 mean these defaults. The connect time-out bounds the TCP connection (to the
    // server or the first proxy), the lookup of its name included. The read time-out bounds every wait for the
    // peer after that: proxy negotiation, the TLS handshake, each read of the response.
    int ConnectTimeout = 30000;
    int ReadTimeout = 60000;
    // Milliseconds; > 0 bounds the whole GET besides: redirects, proxy answers, the handshake and the body. When it
    // runs out the GET ends with EVornHttpTimeout within about 50 ms, also while a name is being looked up.
    int TotalTimeout = 0;
    // A transfer that has moved fewer than StallMinimumBytes in StallWindow milliseconds ends with EVornHttpTimeout
    // (a peer that sends a byte now and then never trips the read time-out). The defaults (1 KiB a minute) are far
    // below any usable line; either value <= 0 turns the check off.
    int StallWindow = 60000;
    std::int64_t StallMinimumBytes = 1024;
    bool HandleRedirects = true;
    int RedirectMaximum = 15;
    // A redirect from https to plain http is refused (EVornHttpError) unless this is set: it would send the rest of
    // the exchange, and what comes back, in the clear.
    bool AllowHttpsToHttpRedirect = false;
    std::wstring UserAgent = L"Mozilla/5.0";
    std::size_t MaxHeaderBytes = TVornHttpResponseParser::DefaultMaxHeaderBytes;
    TVornHttpProxySettings ProxyParams;
    TVornSocksSettings Socks;  // the connection to the next hop (the HTTP proxy, or else the server) goes through it
};

struct TVornHttpResponse {
    int ResponseCode = 0;
    std::wstring ResponseText;  // the status line, e.g. "HTTP/1.1 200 OK"
    std::wstring ReasonPhrase;  // "OK"
    std::vector<std::pair<std::wstring, std::wstring>> Headers;
    std::wstring URL;  // the final URL after redirects
    std::int64_t ContentLength = -1;  // as announced, -1 when not
    int RedirectCount = 0;

    // The first header of that name (ASCII case-insensitive), or empty text.
    std::wstring Header(const std::wstring& AName) const;
};

using TVornHttpBodySink = std::function<void(const char* AData, std::size_t ALength)>;

class TVornHTTP {
public:
    TVornHTTP() = default;
    explicit TVornHTTP(TVornHttpOptions AOptions) : FOptions(std::move(AOptions)) {}
    TVornHTTP(const TVornHTTP&) = delete;
    TVornHTTP& operator=(const TVornHTTP&) = delete;

    TVornHttpOptions& Options() { return FOptions; }

    // GET; the final response's body goes to the sink, the stream or the file, or is discarded.
    TVornHttpResponse Get(const std::wstring& AURL, const TVornHttpBodySink& ABody);
    TVornHttpResponse Get(const std::wstring& AURL, std::ostream& ABody);
    TVornHttpResponse Get(const std::wstring& AURL);
    // Writes the body into the file through the core's TAtomicFileWriter: the file is replaced only by a complete
    // body; a GET that fails leaves no file of its own and an earlier one as it was.
    TVornHttpResponse GetToFile(const std::wstring& AURL, const std::wstring& AFileName);

    // Ends the running GET (from any thread, or from a notification handler) within about 50 ms with
    // EVornHttpCancelled. Each GET starts uncancelled.
    void Cancel() noexcept { FCancel.store(true); }
    bool Cancelled() const noexcept { return FCancel.load(); }

    // Notifications, called on the thread that runs the GET.
    std::function<void(const std::wstring& AStatusText)> OnStatus;
    std::function<void(std::int64_t AWorkCountMax)> OnWorkBegin;  // announced body size, 0 when not announced
    std::function<void(std::int64_t AWorkCount)> OnWork;          // body bytes received so far
    std::function<void()> OnWorkEnd;                              // the body is complete

private:
    struct TExchange;
    bool Exchange(const TVornHttpURL& AURL, bool AProxyAuth, const TVornHttpBodySink& ABody, TVornHttpResponse& AResult,
                  std::string& ALocation);
    void Status(const std::wstring& AText);

    TVornHttpOptions FOptions;
    std::atomic<bool> FCancel{false};
};

}  // namespace vorn
