// libFuzzer target of the HTTP response parser and the URL and redirect rules: any input must end in a parsed
// response or an EVornHttpError, never a crash, a hang or unbounded memory.
//
// Input layout: byte 0 picks how the rest is cut into pieces (1 to 256 bytes, as a network would deliver it) and
// whether the request was a HEAD; the rest is the response. The same bytes are also tried as a URL and as a
// redirect location.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VornHttpParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    if (ASize == 0) return 0;
    const std::size_t piece = (AData[0] & 0x7F) + 1;
    const bool head = (AData[0] & 0x80) != 0;
    const char* text = reinterpret_cast<const char*>(AData + 1);
    const std::size_t length = ASize - 1;

    std::size_t bodyBytes = 0;
    try {
        // A small header cap, so that the fuzzer reaches it.
        vorn::TVornHttpResponseParser parser(head, 4096);
        auto sink = [&](const char*, std::size_t ALength) { bodyBytes += ALength; };
        std::size_t pos = 0;
        while (pos < length && !parser.Done()) {
            std::size_t n = std::min(piece, length - pos);
            std::size_t used = parser.Feed(text + pos, n, sink);
            if (used == 0 && !parser.HeaderComplete()) __builtin_trap();  // the parser must always make progress
            pos += used;
        }
        if (!parser.Done()) parser.FeedEof();
        if (static_cast<std::int64_t>(bodyBytes) != parser.BodyBytes()) __builtin_trap();
        if (parser.ContentLength() >= 0 && !parser.Chunked() && !head && parser.StatusCode() != 204 &&
            parser.StatusCode() != 304 && static_cast<std::int64_t>(bodyBytes) != parser.ContentLength())
            __builtin_trap();  // a complete Content-Length body is exactly as long as announced
    } catch (const vorn::EVornHttpError&) {
    }

    std::string_view s(text, length);
    try {
        vorn::TVornHttpURL url = vorn::ParseHttpURL(s);
        if (url.Scheme != "http" && url.Scheme != "https") __builtin_trap();
        if (url.PathAndQuery.empty() || url.PathAndQuery.front() != '/') __builtin_trap();
        if (url.PathAndQuery.find_first_of("\r\n ") != std::string::npos) __builtin_trap();
    } catch (const vorn::EVornHttpError&) {
    }
    try {
        static const vorn::TVornHttpURL base = vorn::ParseHttpURL("https://example.test:8443/dir/page?q=1");
        vorn::TVornHttpURL next = vorn::ResolveRedirect(base, s);
        if (next.Scheme != "http" && next.Scheme != "https") __builtin_trap();
    } catch (const vorn::EVornHttpError&) {
    }
    return 0;
}
