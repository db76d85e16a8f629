// The pure, portable parts of the HTTP client: URL splitting and the incremental parser of a response
// (status line, header block, Content-Length, chunked and read-until-close bodies). No sockets here, so the
// unit tests and the fuzz target feed it bytes directly.
//
// Internally the wire text is kept as bytes (UTF-8 where it is text at all); the client converts to std::wstring
// at its API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VornSysUtils.h"

namespace vorn {

// Every failure of the HTTP client: network, TLS, protocol, time-out, cancel. Messages never hold credentials.
VORN_DECLARE_EXCEPTION(EVornHttpError, Exception);
// The peer sent something that is not a valid HTTP/1.x response, or more than the client accepts.
VORN_DECLARE_EXCEPTION(EVornHttpProtocolError, EVornHttpError);
// Connect or read time-out.
VORN_DECLARE_EXCEPTION(EVornHttpTimeout, EVornHttpError);
// The transfer was cancelled by TVornHTTP::Cancel.
VORN_DECLARE_EXCEPTION(EVornHttpCancelled, EVornHttpError);
// The TLS handshake failed or the server's certificate or host name is not trusted.
VORN_DECLARE_EXCEPTION(EVornTlsError, EVornHttpError);

// The parts of an http or https URL that the client needs.
struct TVornHttpURL {
    std::string Scheme;  // "http" or "https", lower case
    std::string Host;    // without brackets for IPv6 literals
    std::uint16_t Port = 0;
    std::string PathAndQuery;  // starts with "/", fragment removed
    bool IPv6Literal = false;

    bool IsHttps() const { return Scheme == "https"; }
    // "host:port" as sent in Host and CONNECT (brackets around IPv6 literals; default port omitted when AOmitDefault).
    std::string Authority(bool AOmitDefault) const;
    // scheme://authority/path, as the client reports it (never with user information).
    std::string Text() const;
};

// Splits an absolute http or https URL. User information ("user:password@") is dropped. Throws EVornHttpError
// for any other scheme, an empty or malformed host, or a bad port.
TVornHttpURL ParseHttpURL(std::string_view AURL);
// Resolves a Location value against the URL it came from (absolute URL, "//host/...", "/path" or relative path).
// Throws EVornHttpError when the result is not http or https.
TVornHttpURL ResolveRedirect(const TVornHttpURL& ABase, std::string_view ALocation);

// Incremental parser of one HTTP/1.x response. Feed it what the connection delivers; body bytes go to the sink
// as they arrive (never buffered here). Interim 1xx responses are skipped, at most MaxInterimResponses of them, and
// their header blocks count against the final one's budget. Limits: the status line and header block together
// (and the chunked trailer block) hold at most AMaxHeaderBytes; a chunk size line holds at most
// 1 KiB; sizes must fit in 63 bits. Anything malformed or beyond a limit throws EVornHttpProtocolError.
class TVornHttpResponseParser {
public:
    using TBodySink = std::function<void(const char* AData, std::size_t ALength)>;
    static constexpr std::size_t DefaultMaxHeaderBytes = 64 * 1024;
    // Interim (1xx) responses before the final one: more raise EVornHttpProtocolError.
    static constexpr int MaxInterimResponses = 16;

    explicit TVornHttpResponseParser(bool AHeadRequest = false, std::size_t AMaxHeaderBytes = DefaultMaxHeaderBytes);

    // Consumes bytes; returns how many were used. It stops early at the end of the header block (so that the
    // caller can look at the header before the body flows: call again with the rest) and once the response is
    // complete (what follows is not part of it).
    std::size_t Feed(const char* AData, std::size_t ALength, const TBodySink& ABody);
    // The connection ended. Completes a read-until-close body; throws EVornHttpProtocolError when the response is
    // incomplete (no header yet, or a body shorter than announced, or a chunked body without its last chunk).
    void FeedEof();

    bool HeaderComplete() const { return FState > TState::Headers; }
    bool Done() const { return FState == TState::Done; }

    int StatusCode() const { return FStatusCode; }
    const std::string& StatusLine() const { return FStatusLine; }  // without the line break
    const std::string& ReasonPhrase() const { return FReasonPhrase; }
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return FHeaders; }
    // First header of that name (ASCII case-insensitive), or nullptr.
    const std::string* Header(std::string_view AName) const;
    // Announced body length, -1 when none (chunked or read until close).
    std::int64_t ContentLength() const { return FContentLength; }
    bool Chunked() const { return FBodyMode == TBodyMode::Chunked; }
    // The body has no length and no chunks: it ends with the connection.
    bool ReadsUntilClose() const { return FBodyMode == TBodyMode::UntilClose; }
    std::int64_t BodyBytes() const { return FBodyBytes; }

private:
    enum class TState { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };
    enum class TBodyMode { None, Length, Chunked, UntilClose };

    bool TakeLine(const char*& AData, const char* AEnd, std::size_t ALimit, const char* AWhat);
    void ParseStatusLine();
    void ParseHeaderLine();
    void EndOfHeaders();
    void ParseChunkSize();
    void Reset();

    bool FHeadRequest;
    std::size_t FMaxHeaderBytes;
    TState FState = TState::StatusLine;
    TBodyMode FBodyMode = TBodyMode::None;
    std::string FLine;
    std::size_t FHeaderBytes = 0;
    int FInterimResponses = 0;
    int FStatusCode = 0;
    std::string FStatusLine;
    std::string FReasonPhrase;
    std::vector<std::pair<std::string, std::string>> FHeaders;
    std::int64_t FContentLength = -1;
    std::int64_t FRemaining = 0;  // of the Content-Length body or the current chunk
    std::int64_t FBodyBytes = 0;
};

}  // namespace vorn
