/*
 * Fetches a URL over HTTP or HTTPS with GET, straight or through a SOCKS proxy, an HTTP proxy or
 * the one inside the other. Get turns the options into one wait control and then loops: each pass
 * of TExchange::Run opens a new connection, sends one request and says whether the answer is
 * final, a redirect or a call for proxy credentials. Body bytes flow from the stream through the
 * response parser into the caller's sink, and only those of a final answer get there. Failures are
 * raised as exceptions, while an HTTP error status is an ordinary result. The other overloads of
 * Get and GetToFile differ only in where the body goes.
 */
#include "VornHttp.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "VornBase64.h"
#include "VornCommon.h"
#include "VornNetSocket.h"
#include "VornNetTls.h"

namespace vorn {

using net::TSocket;
using net::TStream;
using net::TWaitControl;

namespace {

// These two, in milliseconds, stand in when the matching option is zero or negative, so leaving an
// option unset does not mean waiting without limit.
constexpr int DefaultConnectTimeout = 30000;
constexpr int DefaultReadTimeout = 60000;
constexpr std::size_t ReadBufferSize = 64 * 1024;

// Ends a transfer that moves fewer than a minimum number of bytes in each window of time.
class TStallGuard {
public:
    // A window or minimum of zero or less switches the guard off. The first window starts here, so
    // the guard is made just before the reading loop it watches.
    TStallGuard(int AWindowMs, std::int64_t AMinimumBytes)
        : FWindow(AWindowMs), FMinimum(AMinimumBytes), FStart(TWaitControl::TClock::now()) {}
    // Time is looked at only when a read has returned, so a read that is still blocked is not
    // noticed here. Windows follow one another instead of sliding: with 10000 ms and a minimum of
    // 1000 bytes, the first call at or after ten seconds raises if the sum is 999, and otherwise
    // starts a new window at zero.
    void Received(std::size_t ABytes) {
        if (FWindow <= 0 || FMinimum <= 0) return;
        FBytes += static_cast<std::int64_t>(ABytes);
        const auto now = TWaitControl::TClock::now();
        if (now - FStart < std::chrono::milliseconds(FWindow)) return;
        if (FBytes < FMinimum)
            throw EVornHttpTimeout(Format(L"The transfer stalled: %d bytes in %d ms", {FBytes, FWindow}));
        FStart = now;
        FBytes = 0;
    }

private:
    int FWindow;
    std::int64_t FMinimum;
    TWaitControl::TClock::time_point FStart;
    std::int64_t FBytes = 0;
};

std::wstring HostPort(const std::string& AHost, std::uint16_t APort) {
    return Utf8ToWide(AHost) + L":" + std::to_wstring(APort);
}

// Header values go on the wire as they are: refuse anything that would end the line.
std::string HeaderValue(const std::wstring& AValue, const wchar_t* AWhat) {
    std::string v = WideToUtf8(AValue);
    if (v.find_first_of("\r\n") != std::string::npos)
        throw EVornHttpError(std::wstring(AWhat) + L" holds a line break");
    return v;
}

// Accepts exactly four decimal parts of 0 to 255; any other text is treated by the caller as a
// name. AAddress may be partly filled when the result is false.
bool ParseIPv4(const std::string& AHost, std::array<std::uint8_t, 4>& AAddress) {
    int part = 0;
    // -1 means that no digit of the current part has been seen, which tells an empty part, as in
    // "1..2.3", from a zero.
    int value = -1;
    for (std::size_t i = 0; i <= AHost.size(); ++i) {
        char c = i < AHost.size() ? AHost[i] : '.';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            // Checked after each digit, so a long run of digits cannot overflow value.
            if (value > 255) return false;
        } else if (c == '.') {
            // The test of part comes before the store and keeps a fifth part from being written
            // past the array.
            if (value < 0 || part > 3) return false;
            AAddress[static_cast<std::size_t>(part++)] = static_cast<std::uint8_t>(value);
            value = -1;
        } else {
            return false;
        }
    }
    return part == 4;
}

// One Receive may bring fewer bytes than asked for, so it is repeated until the length is met. It
// never asks for more than that, which leaves whatever follows the proxy's reply in the socket for
// the next reader.
void ReceiveExact(TSocket& ASocket, void* ABuffer, std::size_t ALength, const TWaitControl& AWait) {
    auto* p = static_cast<char*>(ABuffer);
    while (ALength > 0) {
        std::size_t n = ASocket.Receive(p, ALength, AWait);
        if (n == 0) throw EVornHttpError(L"The SOCKS proxy closed the connection");
        p += n;
        ALength -= n;
    }
}

const wchar_t* Socks5ReplyText(std::uint8_t ACode) {
    switch (ACode) {
        case 1: return L"general SOCKS server failure";
        case 2: return L"connection not allowed by ruleset";
        case 3: return L"network unreachable";
        case 4: return L"host unreachable";
        case 5: return L"connection refused";
        case 6: return L"TTL expired";
        case 7: return L"command not supported";
        case 8: return L"address type not supported";
        default: return L"unknown error";
    }
}

// Asks the SOCKS proxy that ASocket is connected to for a connection to AHost:APort. SOCKS 4A and 5 pass the
// name on for the proxy to resolve; SOCKS 4 sends an address resolved here.
void SocksConnect(TSocket& ASocket, const TVornSocksSettings& ASettings, const std::string& AHost, std::uint16_t APort,
                  const TWaitControl& AWait) {
    std::string user = ASettings.Authentication ? WideToUtf8(ASettings.Username) : std::string();
    std::string request;
    std::array<std::uint8_t, 4> ip{};
    bool literal = ParseIPv4(AHost, ip);
    if (ASettings.Version == TVornSocksVersion::svSocks4 || ASettings.Version == TVornSocksVersion::svSocks4A) {
        // Only SOCKS 4A can carry a name; an address that is already numeric is sent as plain
        // SOCKS 4 under both versions.
        bool remoteName = ASettings.Version == TVornSocksVersion::svSocks4A && !literal;
        if (!literal && !remoteName) ip = net::ResolveIPv4(AHost, AWait);
        // In SOCKS 4A an address of the form 0.0.0.x with x not zero tells the proxy that a host
        // name follows the user id.
        if (remoteName) ip = {0, 0, 0, 1};
        // Both texts end with a zero byte on the wire, so a zero inside one would end it early and
        // shift what follows.
        if (user.find('\0') != std::string::npos || AHost.find('\0') != std::string::npos)
            throw EVornHttpError(L"Invalid SOCKS request");
        // The version, the connect command and the port with its high byte first: port 8080 is
        // sent as 31, 144.
        request = {4, 1, static_cast<char>(APort >> 8), static_cast<char>(APort & 0xFF)};
        request.append(reinterpret_cast<const char*>(ip.data()), 4);
        request += user;
        request += '\0';
        if (remoteName) {
            request += AHost;
            request += '\0';
        }
        ASocket.SendAll(request.data(), request.size(), AWait);
        std::uint8_t reply[8];
        ReceiveExact(ASocket, reply, sizeof reply, AWait);
        // The reply's version byte is 0: anything else is not a SOCKS 4 answer, whatever its status byte says.
        if (reply[0] != 0) throw EVornHttpError(L"The SOCKS 4 proxy sent an invalid reply");
        if (reply[1] != 90) {
            const wchar_t* why = reply[1] == 92   ? L"the proxy could not reach the client's identd"
                                 : reply[1] == 93 ? L"the user id was not accepted"
                                                  : L"request rejected or failed";
            throw EVornHttpError(L"The SOCKS 4 proxy refused the connection to " + HostPort(AHost, APort) + L": " + why);
        }
        return;
    }
    // SOCKS 5
    std::string password = WideToUtf8(ASettings.Password);
    // Offers a single method: 2, user name and password, when Authentication is set, else 0, none.
    request = {5, 1, static_cast<char>(ASettings.Authentication ? 2 : 0)};
    ASocket.SendAll(request.data(), request.size(), AWait);
    std::uint8_t choice[2];
    ReceiveExact(ASocket, choice, 2, AWait);
    if (choice[0] != 5) throw EVornHttpError(L"The proxy does not speak SOCKS 5");
    // With Authentication set, a proxy that picks "none" is refused below too, so the connection
    // never goes on without the login that was asked for.
    if (choice[1] == 2 && ASettings.Authentication) {
        // Each length travels in one byte; a longer text would be sent with a wrong length.
        if (user.size() > 255 || password.size() > 255)
            throw EVornHttpError(L"SOCKS 5 user name or password longer than 255 bytes");
        request = {1, static_cast<char>(user.size())};
        request += user;
        request += static_cast<char>(password.size());
        request += password;
        ASocket.SendAll(request.data(), request.size(), AWait);
        std::uint8_t status[2];
        ReceiveExact(ASocket, status, 2, AWait);
        if (status[1] != 0) throw EVornHttpError(L"The SOCKS 5 proxy did not accept the user name and password");
    } else if (choice[1] != 0 || ASettings.Authentication) {
        throw EVornHttpError(L"The SOCKS 5 proxy accepts none of the offered authentication methods");
    }
    // Address type 1 is four raw bytes; type 3 is a name with its length in front, left to the
    // proxy to resolve.
    if (literal) {
        request = {5, 1, 0, 1};
        request.append(reinterpret_cast<const char*>(ip.data()), 4);
    } else {
        if (AHost.size() > 255) throw EVornHttpError(L"Host name too long for SOCKS 5");
        request = {5, 1, 0, 3, static_cast<char>(AHost.size())};
        request += AHost;
    }
    request += static_cast<char>(APort >> 8);
    request += static_cast<char>(APort & 0xFF);
    ASocket.SendAll(request.data(), request.size(), AWait);
    std::uint8_t reply[4];
    ReceiveExact(ASocket, reply, 4, AWait);
    if (reply[0] != 5) throw EVornHttpError(L"The proxy does not speak SOCKS 5");
    if (reply[1] != 0)
        throw EVornHttpError(L"The SOCKS 5 proxy refused the connection to " + HostPort(AHost, APort) + L": " +
                             Socks5ReplyText(reply[1]));
    // The reply's tail has no fixed size: an IPv4 address gives 2 + 4 = 6 bytes, IPv6 gives 18,
    // and a name its length byte plus up to 255, read separately, so at most 257 fit into skip.
    std::size_t rest = 2;  // the bound address, then the port
    if (reply[3] == 1) {
        rest += 4;
    } else if (reply[3] == 4) {
        rest += 16;
    } else if (reply[3] == 3) {
        std::uint8_t len = 0;
        ReceiveExact(ASocket, &len, 1, AWait);
        rest += len;
    } else {
        throw EVornHttpError(L"Malformed SOCKS 5 reply");
    }
    std::array<char, 260> skip;
    // The bound address is not used but must be taken off the socket, or its bytes would be read
    // as the start of the TLS handshake or the HTTP answer.
    ReceiveExact(ASocket, skip.data(), rest, AWait);
}

// What one exchange leaves for Get to do: return the result, go on to the new location, or repeat
// the same URL with proxy credentials.
enum class TOutcome { Final, Redirect, ProxyAuthRetry };

}  // namespace

// The first header of that name in any letter case wins. An absent header and one with an empty
// value both give an empty text.
std::wstring TVornHttpResponse::Header(const std::wstring& AName) const {
    for (const auto& h : Headers)
        if (SameText(h.first, AName)) return h.second;
    return {};
}

void TVornHTTP::Status(const std::wstring& AText) {
    if (OnStatus) OnStatus(AText);
}

struct TVornHTTP::TExchange {
    // Performs one request on a connection of its own. AResult is filled once the header is
    // complete, ALocation only for Redirect. On both non-final outcomes it returns before the sink
    // is given the rest of the answer, and the connection is dropped by the destructors.
    static TOutcome Run(TVornHTTP& AClient, const TVornHttpURL& AURL, bool AProxyAuth, const TVornHttpBodySink& ABody,
                        TVornHttpResponse& AResult, std::string& ALocation, const TWaitControl& AWait) {
        const TVornHttpOptions& o = AClient.FOptions;
        bool httpProxy = !o.ProxyParams.ProxyServer.empty();
        bool socks = o.Socks.Version != TVornSocksVersion::svNoSocks && !o.Socks.Host.empty();
        // The hop is the machine the HTTP bytes go to first. With both proxies set, the SOCKS
        // proxy is asked for a connection to the HTTP proxy, not to the URL's host.
        std::string hopHost = httpProxy ? WideToUtf8(o.ProxyParams.ProxyServer) : AURL.Host;
        std::uint16_t hopPort = httpProxy ? o.ProxyParams.ProxyPort : AURL.Port;
        if (httpProxy && hopPort == 0) throw EVornHttpError(L"The HTTP proxy's port is not set");
        std::string proxyAuth;
        // Credentials go out at once with BasicAuthentication, otherwise only on the repeat that
        // follows a 407 answer.
        if (httpProxy && (o.ProxyParams.BasicAuthentication || AProxyAuth))
            proxyAuth = "Proxy-Authorization: Basic " +
                        EncodeBase64(HeaderValue(o.ProxyParams.ProxyUsername, L"The proxy user name") + ":" +
                               WideToUtf8(o.ProxyParams.ProxyPassword)) +
                        "\r\n";
        std::string userAgent = HeaderValue(o.UserAgent, L"The user agent");

        // Declared before stream, so that on an early return or an exception the stream built on
        // it is destroyed first.
        TSocket socket;
        if (socks) {
            std::string socksHost = WideToUtf8(o.Socks.Host);
            AClient.Status(L"Connecting to SOCKS proxy " + HostPort(socksHost, o.Socks.Port) + L".");
            socket.Connect(socksHost, o.Socks.Port, AWait);
            SocksConnect(socket, o.Socks, hopHost, hopPort, AWait);
        } else {
            AClient.Status(L"Resolving hostname " + Utf8ToWide(hopHost) + L".");
            AClient.Status(L"Connecting to " + HostPort(hopHost, hopPort) + L".");
            socket.Connect(hopHost, hopPort, AWait);
        }
        AClient.Status(L"Connected.");

        std::unique_ptr<TStream> stream;
        if (AURL.IsHttps()) {
            if (httpProxy) {
                std::string connect = "CONNECT " + AURL.Authority(false) + " HTTP/1.1\r\nHost: " + AURL.Authority(false) +
                                      "\r\nUser-Agent: " + userAgent + "\r\n" + proxyAuth + "\r\n";
                socket.SendAll(connect.data(), connect.size(), AWait);
                TVornHttpResponseParser answer(true, o.MaxHeaderBytes);
                TStallGuard stall(o.StallWindow, o.StallMinimumBytes);
                char buf[4096];
                std::size_t used = 0, got = 0;
                while (!answer.HeaderComplete()) {
                    got = socket.Receive(buf, sizeof buf, AWait);
                    stall.Received(got);
                    if (got == 0) answer.FeedEof();
                    used = answer.Feed(buf, got, {});
                }
                int code = answer.StatusCode();
                // AProxyAuth is true on the repeat, so a second 407 raises below instead of
                // looping.
                if (code == 407 && !AProxyAuth && !o.ProxyParams.ProxyUsername.empty()) return TOutcome::ProxyAuthRetry;
                if (code == 407)
                    throw EVornHttpError(L"The proxy requires authentication: " + Utf8ToWide(answer.StatusLine()));
                if (code / 100 != 2)
                    throw EVornHttpError(L"The proxy refused the tunnel to " + HostPort(AURL.Host, AURL.Port) + L": " +
                                         Utf8ToWide(answer.StatusLine()));
                // Bytes after the answer's header have already left the socket, so the TLS stream
                // made next could not see them.
                if (used != got) throw EVornHttpProtocolError(L"Unexpected data from the proxy after its answer");
            }
            // The TLS session is made for the URL's host even when the socket leads to a proxy.
            auto tls = std::make_unique<net::TTlsStream>(socket, AURL.Host, AWait);
            AClient.Status(L"Secure connection established (" + tls->ProtocolName() + L").");
            stream = std::move(tls);
        } else {
            stream = std::make_unique<net::TSocketStream>(socket, AWait);
        }

        // An HTTP proxy needs the whole URL in the request line to know where to forward a plain
        // request; inside a tunnel, or without a proxy, the path and query are enough.
        std::string target = (httpProxy && !AURL.IsHttps()) ? AURL.Scheme + "://" + AURL.Authority(true) + AURL.PathAndQuery
                                                            : AURL.PathAndQuery;
        // "identity" asks for a body without compression, since nothing here unpacks one.
        // "Connection: close" matches the use of a connection for one request only.
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + AURL.Authority(true) +
                              "\r\nUser-Agent: " + userAgent +
                              "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
        // For https the credentials went with CONNECT; repeating them here would hand them to the
        // destination server through the tunnel.
        if (httpProxy && !AURL.IsHttps()) request += proxyAuth;
        request += "\r\n";
        stream->Write(request.data(), request.size());

        TVornHttpResponseParser parser(false, o.MaxHeaderBytes);
        std::int64_t received = 0;
        bool began = false;
        // The body goes to the caller before the progress report, so OnWork counts only bytes the
        // sink has accepted. An exception from the sink ends the transfer.
        TVornHttpResponseParser::TBodySink sink = [&](const char* AData, std::size_t ALength) {
            if (ABody) ABody(AData, ALength);
            received += static_cast<std::int64_t>(ALength);
            if (AClient.OnWork) AClient.OnWork(received);
        };
        std::vector<char> buffer(ReadBufferSize);
        TStallGuard stall(o.StallWindow, o.StallMinimumBytes);
        while (!parser.Done()) {
            AWait.CheckCancel();
            std::size_t n = stream->Read(buffer.data(), buffer.size());
            stall.Received(n);
            if (n == 0) {
                // A body that ends with the connection is only whole when TLS said so: a bare close of the
                // connection under TLS may have been made by anyone on the way.
                if (parser.ReadsUntilClose() && !stream->EndedCleanly())
                    throw EVornHttpProtocolError(
                        L"The response was cut short: the connection closed without the TLS end of data");
                bool hadHeader = parser.HeaderComplete();
                parser.FeedEof();
                if (hadHeader) break;
            }
            std::size_t offset = 0;
            // One read may hold the header and the start of the body, so Feed is called again from
            // where it stopped until the buffer is used up or the response is done.
            while (offset < n && !parser.Done()) {
                bool hadHeader = parser.HeaderComplete();
                offset += parser.Feed(buffer.data() + offset, n - offset, sink);
                // Everything below runs once, right after the call to Feed that completed the
                // header.
                if (hadHeader || !parser.HeaderComplete()) continue;
                AResult.ResponseCode = parser.StatusCode();
                AResult.ResponseText = Utf8ToWide(parser.StatusLine());
                AResult.ReasonPhrase = Utf8ToWide(parser.ReasonPhrase());
                AResult.ContentLength = parser.ContentLength();
                AResult.Headers.clear();
                for (const auto& h : parser.Headers()) AResult.Headers.emplace_back(Utf8ToWide(h.first), Utf8ToWide(h.second));
                int code = parser.StatusCode();
                if (code == 407 && httpProxy && !AProxyAuth && !o.ProxyParams.ProxyUsername.empty())
                    return TOutcome::ProxyAuthRetry;
                const std::string* location = parser.Header("Location");
                // Without HandleRedirects or a Location header, a 3xx answer is treated as final
                // and its body delivered.
                if (o.HandleRedirects && location &&
                    (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) {
                    ALocation = *location;
                    return TOutcome::Redirect;
                }
                began = true;
                // A negative content length is reported as 0.
                if (AClient.OnWorkBegin) AClient.OnWorkBegin(std::max<std::int64_t>(parser.ContentLength(), 0));
            }
        }
        // Reached only by a final answer read to its end; an exception skips OnWorkEnd even if
        // OnWorkBegin was called.
        if (began && AClient.OnWorkEnd) AClient.OnWorkEnd();
        AClient.Status(L"Disconnecting.");
        // The stream works on the socket, so it goes before the socket is closed.
        stream.reset();
        socket.Close();
        AClient.Status(L"Disconnected.");
        return TOutcome::Final;
    }
};

TVornHttpResponse TVornHTTP::Get(const std::wstring& AURL, const TVornHttpBodySink& ABody) {
    // Clears an earlier cancel, so only one requested while this call runs has an effect.
    FCancel.store(false);
    TWaitControl wait;
    wait.ConnectTimeout = FOptions.ConnectTimeout > 0 ? FOptions.ConnectTimeout : DefaultConnectTimeout;
    wait.ReadTimeout = FOptions.ReadTimeout > 0 ? FOptions.ReadTimeout : DefaultReadTimeout;
    wait.Cancel = &FCancel;
    // The deadline is set once, before the loop, so all redirects and the proxy repeat share it:
    // with 10000 ms, a first hop that takes 7000 leaves 3000 for the rest.
    if (FOptions.TotalTimeout > 0) {
        wait.TotalTimeout = FOptions.TotalTimeout;
        wait.Deadline = TWaitControl::TClock::now() + std::chrono::milliseconds(FOptions.TotalTimeout);
    }
    TVornHttpURL url = ParseHttpURL(WideToUtf8(AURL));
    int redirects = 0;
    bool proxyAuth = false;
    while (true) {
        TVornHttpResponse result;
        std::string location;
        switch (TExchange::Run(*this, url, proxyAuth, ABody, result, location, wait)) {
            case TOutcome::ProxyAuthRetry:
                // Stays set for the rest of the call, so later hops send the credentials at once
                // and at most one repeat is made. It does not count as a redirect.
                proxyAuth = true;
                continue;
            case TOutcome::Redirect: {
                // Tested before counting: with a maximum of 5, five redirects are followed and the
                // sixth raises; with 0 the first one does.
                if (redirects >= FOptions.RedirectMaximum)
                    throw EVornHttpError(Format(L"Too many redirects: more than %d", {FOptions.RedirectMaximum}));
                // The location may be relative, so it is resolved against the URL that sent it,
                // not the one Get was called with.
                TVornHttpURL next = ResolveRedirect(url, location);
                if (url.IsHttps() && !next.IsHttps() && !FOptions.AllowHttpsToHttpRedirect)
                    throw EVornHttpError(L"A redirect from https to http was refused: " + Utf8ToWide(next.Text()));
                url = std::move(next);
                ++redirects;
                Status(L"Redirected to " + Utf8ToWide(url.Text()) + L".");
                continue;
            }
            case TOutcome::Final:
                // The address that finally answered, which differs from AURL after a redirect.
                result.URL = Utf8ToWide(url.Text());
                result.RedirectCount = redirects;
                return result;
        }
    }
}

TVornHttpResponse TVornHTTP::Get(const std::wstring& AURL, std::ostream& ABody) {
    return Get(AURL, [&ABody](const char* AData, std::size_t ALength) {
        ABody.write(AData, static_cast<std::streamsize>(ALength));
        // Tested after each block, so a full disk or a failed stream stops the transfer at once.
        // What was written before stays in the stream.
        if (!ABody) throw EVornHttpError(L"The response body could not be written");
    });
}

// An empty sink: the body is still read to its end and counted for OnWork, but not kept.
TVornHttpResponse TVornHTTP::Get(const std::wstring& AURL) { return Get(AURL, TVornHttpBodySink()); }

TVornHttpResponse TVornHTTP::GetToFile(const std::wstring& AURL, const std::wstring& AFileName) {
    // The framework's one way to write a file that must be whole: a new file beside it, moved over it only when
    // the body is complete (a failed transfer leaves nothing, and an earlier file stays as it was).
    TAtomicFileWriter file(AFileName);
    TVornHttpResponse r = Get(AURL, [&](const char* AData, std::size_t ALength) {
        file.Write(std::string_view(AData, ALength));
    });
    // Reached only when Get did not raise. The status plays no part, so the body of a 404 answer
    // is committed as well; the caller can tell from ResponseCode.
    file.Commit();
    return r;
}

}  // namespace vorn
