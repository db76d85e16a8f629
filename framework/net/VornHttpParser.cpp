/*
 * Turns URL text into validated TVornHttpURL values and decodes an HTTP/1.x response incrementally
 * from whatever pieces the connection delivers. ParseHttpURL builds the URL, and ResolveRedirect
 * turns a Location value into absolute text and sends it through the same checks. The response
 * parser is a state machine: Feed consumes bytes, gathers lines in FLine and hands body bytes to
 * the sink, while EndOfHeaders picks the body framing. Feed may return before all its input is
 * used, so the caller passes the remainder in again. When the peer closes, FeedEof decides whether
 * the response was complete. Bad input ends in an exception.
 */
#include "VornHttpParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace vorn {

namespace {

// Equals 2^59 - 1, so a value at this limit can still be multiplied by 16 and have 15 added
// without overflowing a signed 64-bit integer.
constexpr std::int64_t MaxBodySize = std::numeric_limits<std::int64_t>::max() / 16;
// Bounds the size digits and any chunk extension together, line ending included, because this line
// does not count against the header budget.
constexpr std::size_t MaxChunkLine = 1024;

// Independent of the C locale, and bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

std::string Lower(std::string_view S) {
    std::string r(S);
    for (auto& c : r) c = LowerAscii(c);
    return r;
}

bool SameAscii(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
    return true;
}

std::string_view TrimOWS(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
}

bool IsTokenChar(unsigned char C) {
    if (C >= '0' && C <= '9') return true;
    if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')) return true;
    // strchr also matches the terminating zero of its string, so without the C != 0 test a NUL
    // byte would pass as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", C) != nullptr && C != 0;
}

// Text fields may hold tab, printable ASCII and bytes from 0x80 up; other control characters are refused.
bool IsFieldText(std::string_view S) {
    for (unsigned char c : S)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

[[noreturn]] void Malformed(const wchar_t* AWhat) { throw EVornHttpProtocolError(AWhat); }

// Digits only, at most MaxBodySize.
bool ParseLength(std::string_view S, std::int64_t& AValue) {
    if (S.empty()) return false;
    std::int64_t v = 0;
    for (char c : S) {
        if (c < '0' || c > '9') return false;
        // Tests before multiplying, so v never exceeds MaxBodySize or overflows. AValue is written
        // only on success; a caller's variable keeps its earlier value when false is returned.
        if (v > (MaxBodySize - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    AValue = v;
    return true;
}

bool IsHostChar(char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '-' || C == '.' ||
           C == '_' || C == '~' || C == '%';
}

// Path and query as sent on the request line: bytes outside printable ASCII, blanks, quotes and angle brackets
// are percent-encoded so that nothing in a URL can break the request's framing.
std::string EncodePath(std::string_view S) {
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(S.size() + 1);
    for (unsigned char c : S) {
        // '%' is not in this list, so existing escapes survive and encoding an already encoded
        // path changes nothing; ResolveRedirect relies on that. A blank becomes "%20", and the
        // UTF-8 bytes C3 A9 become "%C3%A9".
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '}' || c == '|') {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += static_cast<char>(c);
        }
    }
    // The request target must start with a slash: an empty path becomes "/", and "?q=1" becomes
    // "/?q=1".
    if (r.empty() || r.front() != '/') r.insert(r.begin(), '/');
    return r;
}

// The scheme of a reference ("http" for "http://..."), or empty when it has none (a relative reference).
std::string_view SchemeOf(std::string_view S) {
    for (std::size_t i = 0; i < S.size(); ++i) {
        char c = S[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ':') return i > 0 ? S.substr(0, i) : std::string_view();
        // A character that cannot belong to a scheme ends the search, so the colon in "a/b:c" is
        // not taken for a scheme separator. By the same rule "host:80/x" does yield the scheme
        // "host".
        if (i == 0 ? !alpha : !(alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) break;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// URLs

std::string TVornHttpURL::Authority(bool AOmitDefault) const {
    // Host is stored without brackets, so they are put back here; otherwise the colons of the
    // address could not be told from the one before the port. Host "::1" with port 8080 gives
    // "[::1]:8080".
    std::string r = IPv6Literal ? "[" + Host + "]" : Host;
    std::uint16_t def = IsHttps() ? 443 : 80;
    if (!AOmitDefault || Port != def) r += ":" + std::to_string(Port);
    return r;
}

std::string TVornHttpURL::Text() const { return Scheme + "://" + Authority(true) + PathAndQuery; }

// Splits the text from left to right into scheme, authority and rest, and throws EVornHttpError on
// the first part that fails. The result has a lower-case scheme, a non-empty host, a port from 1
// to 65535 and a path that starts with '/'.
TVornHttpURL ParseHttpURL(std::string_view AURL) {
    std::string_view s = TrimOWS(AURL);
    std::size_t sep = s.find("://");
    std::string_view scheme = SchemeOf(s);
    if (scheme.empty() || sep != scheme.size()) throw EVornHttpError(L"Invalid URL: no http or https scheme");
    TVornHttpURL url;
    url.Scheme = Lower(scheme);
    if (url.Scheme != "http" && url.Scheme != "https")
        throw EVornHttpError(L"Unsupported URL scheme \"" + Utf8ToWide(url.Scheme) + L"\"");
    s.remove_prefix(sep + 3);
    // The authority ends at the first of these characters, so an '@' or ':' further on, in the
    // path or query, cannot affect the host or port.
    std::size_t end = s.find_first_of("/?#");
    std::string_view authority = s.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : s.substr(end);
    // User information is dropped and not kept in the result. The last '@' counts, so whatever
    // precedes it can never become part of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) throw EVornHttpError(L"Invalid URL: bad IPv6 address");
        url.Host = std::string(authority.substr(1, close - 1));
        url.IPv6Literal = true;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw EVornHttpError(L"Invalid URL: bad host");
            port = after.substr(1);
        }
        for (char c : url.Host)
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                throw EVornHttpError(L"Invalid URL: bad IPv6 address");
    } else {
        // Only a bracketed address may contain colons. In "a:1:2" the port text becomes "1:2",
        // which the digit check below refuses.
        auto colon = authority.find(':');
        url.Host = Lower(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        for (char c : url.Host)
            if (!IsHostChar(c)) throw EVornHttpError(L"Invalid URL: bad host name");
    }
    if (url.Host.empty()) throw EVornHttpError(L"Invalid URL: no host");
    url.Port = url.IsHttps() ? 443 : 80;
    if (!port.empty()) {
        std::int64_t p = 0;
        if (!ParseLength(port, p) || p < 1 || p > 65535) throw EVornHttpError(L"Invalid URL: bad port");
        url.Port = static_cast<std::uint16_t>(p);
    }
    // The fragment is cut before encoding, since EncodePath leaves '#' alone and would otherwise
    // put it on the request line.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    url.PathAndQuery = EncodePath(rest);
    return url;
}

// Every accepted form ends in ParseHttpURL, so a redirect target meets the same host, port and
// encoding rules as a URL given by the caller. A step from https to http is not refused here;
// AllowHttpsToHttpRedirect is not consulted.
TVornHttpURL ResolveRedirect(const TVornHttpURL& ABase, std::string_view ALocation) {
    std::string_view loc = TrimOWS(ALocation);
    if (loc.empty()) throw EVornHttpError(L"Redirect without a location");
    std::string_view scheme = SchemeOf(loc);
    if (!scheme.empty()) {
        std::string lower = Lower(scheme);
        if (lower != "http" && lower != "https")
            throw EVornHttpError(L"Redirect to an unsupported URL scheme \"" + Utf8ToWide(lower) + L"\" refused");
        return ParseHttpURL(loc);
    }
    // Must be tested before the single slash: "//other/x" names a new host and takes over only the
    // scheme, whereas the next case would treat it as a path on the old host.
    if (loc.size() >= 2 && loc[0] == '/' && loc[1] == '/') return ParseHttpURL(ABase.Scheme + ":" + std::string(loc));
    // The explicit port keeps a relative redirect on the same server port, even a non-default one.
    std::string base = ABase.Scheme + "://" + ABase.Authority(false);
    if (loc.front() == '/') return ParseHttpURL(base + std::string(loc));
    std::string path = ABase.PathAndQuery;
    if (loc.front() == '?') {
        path = path.substr(0, path.find('?'));
    } else {
        // The query goes first, so that a slash inside it is not taken for the last path
        // separator. With the base "/a/b?u=/c" the location "d" resolves to "/a/d", while "?y=2"
        // in the branch above gives "/a/b?y=2".
        path = path.substr(0, path.find('?'));
        path = path.substr(0, path.rfind('/') + 1);
    }
    return ParseHttpURL(base + path + std::string(loc));
}

// ---------------------------------------------------------------------------------------------------------------
// Response parser

TVornHttpResponseParser::TVornHttpResponseParser(bool AHeadRequest, std::size_t AMaxHeaderBytes)
    : FHeadRequest(AHeadRequest), FMaxHeaderBytes(AMaxHeaderBytes) {}

// Returns the first match, or null when there is none. The pointer refers into FHeaders, so it
// must not be kept across Reset or a Feed that still parses headers.
const std::string* TVornHttpResponseParser::Header(std::string_view AName) const {
    for (const auto& h : FHeaders)
        if (SameAscii(h.first, AName)) return &h.second;
    return nullptr;
}

// Clears everything learned from a response; FHeadRequest and FMaxHeaderBytes stay as constructed.
// EndOfHeaders also calls this between an interim response and the next one, and restores the two
// counters that must outlive it.
void TVornHttpResponseParser::Reset() {
    FInterimResponses = 0;
    FState = TState::StatusLine;
    FBodyMode = TBodyMode::None;
    FLine.clear();
    FHeaderBytes = 0;
    FStatusCode = 0;
    FStatusLine.clear();
    FReasonPhrase.clear();
    FHeaders.clear();
    FContentLength = -1;
    FRemaining = 0;
    FBodyBytes = 0;
}

// Collects one line into FLine. The header block's lines count against its byte budget; other lines (chunk
// sizes) against ALimit.
bool TVornHttpResponseParser::TakeLine(const char*& AData, const char* AEnd, std::size_t ALimit, const char* AWhat) {
    const char* nl = static_cast<const char*>(std::memchr(AData, '\n', static_cast<std::size_t>(AEnd - AData)));
    std::size_t take = static_cast<std::size_t>((nl ? nl : AEnd) - AData);
    // An ALimit of 0 selects the shared header budget, of which only the part not yet used by
    // earlier lines is available.
    bool budgeted = ALimit == 0;
    std::size_t limit = budgeted ? FMaxHeaderBytes - std::min(FHeaderBytes, FMaxHeaderBytes) : ALimit;
    // Checked before anything is appended, so a line without an end cannot grow FLine past the
    // limit. The line feed counts too: with 10 bytes left, 9 bytes and a line feed pass, while 10
    // bytes and a line feed throw.
    if (take + (nl ? 1 : 0) > limit - std::min(limit, FLine.size()))
        throw EVornHttpProtocolError(Utf8ToWide(AWhat) + L" of the response exceeds the limit of " +
                                     std::to_wstring(budgeted ? FMaxHeaderBytes : ALimit) + L" bytes");
    FLine.append(AData, take);
    AData += take;
    // The partial line stays in FLine and the next call continues it. For this reason callers must
    // empty FLine once they have used a finished line.
    if (!nl) return false;
    ++AData;
    // Counted before the carriage return is removed, so the budget reflects the bytes received.
    if (budgeted) FHeaderBytes += FLine.size() + 1;
    if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
    return true;
}

void TVornHttpResponseParser::ParseStatusLine() {
    std::string_view s = FLine;
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (s.size() < 12 || s.compare(0, 7, "HTTP/1.") != 0 || (s[7] != '0' && s[7] != '1') || s[8] != ' ')
        Malformed(L"Malformed HTTP status line");
    std::string_view code = s.substr(9, 3);
    for (char c : code)
        if (c < '0' || c > '9') Malformed(L"Malformed HTTP status line");
    FStatusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (FStatusCode < 100 || FStatusCode > 599) Malformed(L"Malformed HTTP status line");
    std::string_view reason;
    if (s.size() > 12) {
        if (s[12] != ' ') Malformed(L"Malformed HTTP status line");
        reason = TrimOWS(s.substr(13));
    }
    if (!IsFieldText(s)) Malformed(L"Malformed HTTP status line");
    FStatusLine = std::string(s);
    FReasonPhrase = std::string(reason);
}

void TVornHttpResponseParser::ParseHeaderLine() {
    std::string_view s = FLine;
    if (!IsFieldText(s)) Malformed(L"Malformed HTTP header line");
    // front() needs a non-empty line; Feed guarantees it by treating an empty line as the end of
    // the headers.
    if (s.front() == ' ' || s.front() == '\t') {
        // An obsolete folded continuation of the previous header's value.
        if (FHeaders.empty()) Malformed(L"Malformed HTTP header line");
        std::string_view more = TrimOWS(s);
        if (!more.empty()) {
            if (!FHeaders.back().second.empty()) FHeaders.back().second += ' ';
            FHeaders.back().second += more;
        }
        return;
    }
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) Malformed(L"Malformed HTTP header line");
    // A blank before the colon is not a token character, so "Name : x" is refused rather than
    // trimmed.
    for (char c : s.substr(0, colon))
        if (!IsTokenChar(static_cast<unsigned char>(c))) Malformed(L"Malformed HTTP header line");
    FHeaders.emplace_back(std::string(s.substr(0, colon)), std::string(TrimOWS(s.substr(colon + 1))));
}

void TVornHttpResponseParser::EndOfHeaders() {
    if (FStatusCode >= 100 && FStatusCode < 200) {
        if (FStatusCode == 101) Malformed(L"Unexpected protocol switch (101) in an HTTP response");
        // An interim response: the real one follows. Interim answers are counted, and their header bytes stay
        // counted against the budget, so a peer cannot keep the exchange going for ever with them.
        const std::size_t used = FHeaderBytes;
        const int interim = FInterimResponses + 1;
        if (interim > MaxInterimResponses) Malformed(L"Too many interim (1xx) HTTP responses");
        Reset();
        FHeaderBytes = used;
        FInterimResponses = interim;
        return;
    }
    FBodyMode = TBodyMode::UntilClose;
    bool chunked = false;
    bool anyEncoding = false;
    for (const auto& h : FHeaders) {
        if (!SameAscii(h.first, "Transfer-Encoding")) continue;
        std::string_view v = h.second;
        while (!v.empty()) {
            auto comma = v.find(',');
            std::string_view item = TrimOWS(v.substr(0, comma));
            v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
            if (item.empty()) continue;
            // Codings are examined in order, across repeated headers as well. "chunked, gzip" and
            // "chunked, chunked" fail here, and "gzip, chunked" fails at the next test because no
            // other coding is supported.
            if (chunked) Malformed(L"Malformed Transfer-Encoding: chunked is not the last coding");
            if (!SameAscii(item, "chunked"))
                throw EVornHttpProtocolError(L"Unsupported Transfer-Encoding \"" + Utf8ToWide(item) + L"\"");
            chunked = true;
            anyEncoding = true;
        }
    }
    // Chunked framing takes precedence: Content-Length is then not even parsed, and the length
    // remains -1.
    if (anyEncoding) {
        FBodyMode = TBodyMode::Chunked;
    } else {
        for (const auto& h : FHeaders) {
            if (!SameAscii(h.first, "Content-Length")) continue;
            std::string_view v = h.second;
            while (true) {
                auto comma = v.find(',');
                std::int64_t n = 0;
                if (!ParseLength(TrimOWS(v.substr(0, comma)), n)) Malformed(L"Malformed Content-Length");
                // Repeats are tolerated when they agree: "5, 5" yields 5, while "5, 6" is refused,
                // as the end of the body would be ambiguous. An empty item, as in "5,", is
                // malformed.
                if (FContentLength >= 0 && FContentLength != n) Malformed(L"Conflicting Content-Length values");
                FContentLength = n;
                if (comma == std::string_view::npos) break;
                v = v.substr(comma + 1);
            }
        }
        if (FContentLength >= 0) FBodyMode = TBodyMode::Length;
    }
    // These responses carry no body whatever their headers announce, and waiting for one would
    // hang. An announced FContentLength is kept for the caller.
    if (FHeadRequest || FStatusCode == 204 || FStatusCode == 304) {
        FBodyMode = TBodyMode::None;
        FState = TState::Done;
        return;
    }
    switch (FBodyMode) {
        case TBodyMode::Chunked:
            FContentLength = -1;
            FState = TState::ChunkSize;
            break;
        case TBodyMode::Length:
            FRemaining = FContentLength;
            // With nothing to receive the response is complete now; Feed's Body state would only
            // notice that when another byte arrived.
            FState = FRemaining == 0 ? TState::Done : TState::Body;
            break;
        default:
            FState = TState::Body;
            break;
    }
}

void TVornHttpResponseParser::ParseChunkSize() {
    std::string_view s = FLine;
    std::size_t i = 0;
    std::int64_t size = 0;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
        char c = s[i];
        int d = c <= '9' ? c - '0' : (LowerAscii(c) - 'a' + 10);
        // The same guard as in ParseLength, for base 16. "1a;x=1" gives 1 * 16 + 10 = 26, and the
        // extension after ';' is ignored.
        if (size > (MaxBodySize - d) / 16) Malformed(L"Chunk size out of range");
        size = size * 16 + d;
        ++i;
    }
    if (i == 0) Malformed(L"Malformed chunk size");
    std::string_view rest = TrimOWS(s.substr(i));
    if (!rest.empty() && rest.front() != ';') Malformed(L"Malformed chunk size");
    FRemaining = size;
}

// Returns the number of bytes consumed. That is less than ALength when the header has just ended
// or the response is done; bytes after the end of the response are left untouched. Each state
// resumes where the previous call stopped, so input may be split anywhere.
std::size_t TVornHttpResponseParser::Feed(const char* AData, std::size_t ALength, const TBodySink& ABody) {
    const char* p = AData;
    const char* end = AData + ALength;
    while (p < end && FState != TState::Done) {
        switch (FState) {
            case TState::StatusLine:
                if (!TakeLine(p, end, 0, "Header")) break;
                if (FLine.empty() && FHeaderBytes <= 2) break;  // tolerate a stray empty line before the status
                ParseStatusLine();
                FLine.clear();
                FState = TState::Headers;
                break;
            case TState::Headers:
                if (!TakeLine(p, end, 0, "Header")) break;
                if (!FLine.empty()) {
                    ParseHeaderLine();
                    FLine.clear();
                    break;
                }
                // An interim response puts the state back to StatusLine and the loop goes on with
                // the next header. The comparison below depends on StatusLine and Headers being
                // declared before the other states.
                EndOfHeaders();
                // Stop at the end of the header, so that the caller sees it before any body byte.
                if (FState > TState::Headers) return static_cast<std::size_t>(p - AData);
                break;
            case TState::Body:
            case TState::ChunkData: {
                std::size_t avail = static_cast<std::size_t>(end - p);
                std::size_t n = avail;
                // Bytes beyond the announced length or chunk must not reach the sink, as they
                // belong to the next element. Until-close bodies have no FRemaining to respect.
                if (FBodyMode != TBodyMode::UntilClose && static_cast<std::uint64_t>(FRemaining) < avail)
                    n = static_cast<std::size_t>(FRemaining);
                if (n > 0 && ABody) ABody(p, n);
                p += n;
                FBodyBytes += static_cast<std::int64_t>(n);
                if (FBodyMode == TBodyMode::UntilClose) break;
                FRemaining -= static_cast<std::int64_t>(n);
                if (FRemaining == 0) FState = FState == TState::Body ? TState::Done : TState::ChunkDataEnd;
                break;
            }
            case TState::ChunkDataEnd:
                // Three bytes leave room for CR LF and one stray character, so a short overrun
                // gets the clearer message below.
                if (!TakeLine(p, end, 3, "Chunk end")) break;
                if (!FLine.empty()) Malformed(L"Chunk data longer than its announced size");
                FState = TState::ChunkSize;
                break;
            case TState::ChunkSize:
                if (!TakeLine(p, end, MaxChunkLine, "Chunk size line")) break;
                ParseChunkSize();
                FLine.clear();
                if (FRemaining == 0) {
                    // The zero-size chunk ends the data. Trailers get a fresh header budget, and
                    // their lines are read and discarded until an empty one.
                    FHeaderBytes = 0;
                    FState = TState::Trailers;
                } else {
                    FState = TState::ChunkData;
                }
                break;
            case TState::Trailers:
                if (!TakeLine(p, end, 0, "Trailer")) break;
                if (FLine.empty()) FState = TState::Done;
                FLine.clear();
                break;
            case TState::Done:
                break;
        }
    }
    return static_cast<std::size_t>(p - AData);
}

// To be called when the peer has closed the connection. Only a finished response, or a body
// delimited by the close itself, is accepted; otherwise the response was cut short and this
// throws.
void TVornHttpResponseParser::FeedEof() {
    switch (FState) {
        case TState::Done:
            return;
        case TState::Body:
            if (FBodyMode == TBodyMode::UntilClose) {
                FState = TState::Done;
                return;
            }
            throw EVornHttpProtocolError(Format(L"Connection closed after %d of %d bytes of the response body",
                                                {FBodyBytes, FContentLength}));
        case TState::StatusLine:
        case TState::Headers:
            throw EVornHttpProtocolError(L"Connection closed before the response header was complete");
        default:
            throw EVornHttpProtocolError(L"Connection closed before the end of the chunked response body");
    }
}

}  // namespace vorn
