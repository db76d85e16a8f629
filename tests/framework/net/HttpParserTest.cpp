#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornHttpParser.h"

using namespace vorn;

namespace {

struct TParsed {
    int Code = 0;
    std::string Body;
    std::size_t Used = 0;
};

// Feeds the text in pieces of APiece bytes (0: all at once) until the parser stops taking it, then the end of the
// stream when AEof.
TParsed Parse(TVornHttpResponseParser& AParser, const std::string& AText, std::size_t APiece = 0, bool AEof = true) {
    TParsed r;
    auto sink = [&](const char* AData, std::size_t ALength) { r.Body.append(AData, ALength); };
    std::size_t step = APiece ? APiece : AText.size();
    for (std::size_t pos = 0; pos < AText.size() && !AParser.Done();) {
        std::size_t n = std::min(step, AText.size() - pos);
        std::size_t off = 0;
        while (off < n && !AParser.Done()) {
            std::size_t used = AParser.Feed(AText.data() + pos + off, n - off, sink);
            if (used == 0 && !AParser.HeaderComplete()) break;
            off += used;
            if (used == 0) break;
        }
        pos += off;
        r.Used = pos;
        if (off < n) break;
    }
    if (AEof && !AParser.Done()) AParser.FeedEof();
    r.Code = AParser.StatusCode();
    return r;
}

}  // namespace

TEST(HttpResponseParser, ReadsHeaderAndBodyTheSameWhateverTheSplit) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Folded: one\r\n  two\r\nContent-Length: 11\r\n"
        "x-empty:\r\n\r\nhello worldTRAILING-GARBAGE";
    for (std::size_t piece : {0u, 1u, 2u, 7u, 64u}) {
        TVornHttpResponseParser p;
        TParsed r = Parse(p, text, piece, false);
        ASSERT_TRUE(p.Done()) << piece;
        EXPECT_EQ(r.Code, 200);
        EXPECT_EQ(p.StatusLine(), "HTTP/1.1 200 OK");
        EXPECT_EQ(p.ReasonPhrase(), "OK");
        EXPECT_EQ(r.Body, "hello world") << piece;
        EXPECT_EQ(r.Used, text.size() - std::string("TRAILING-GARBAGE").size()) << piece;
        ASSERT_NE(p.Header("content-type"), nullptr);
        EXPECT_EQ(*p.Header("CONTENT-TYPE"), "text/plain");
        EXPECT_EQ(*p.Header("X-Folded"), "one two");
        EXPECT_EQ(*p.Header("X-Empty"), "");
        EXPECT_EQ(p.ContentLength(), 11);
    }
}

TEST(HttpResponseParser, DecodesChunkedBodiesWithExtensionsAndTrailers) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
        "5\r\nfirst\r\n7;name=value\r\n-second\r\n00000A \r\n-the-third\r\n0\r\nX-Trailer: yes\r\n\r\n";
    for (std::size_t piece : {0u, 1u, 3u}) {
        TVornHttpResponseParser p;
        TParsed r = Parse(p, text, piece, false);
        EXPECT_TRUE(p.Done());
        EXPECT_TRUE(p.Chunked());
        EXPECT_EQ(p.ContentLength(), -1);  // chunked wins over a Content-Length
        EXPECT_EQ(r.Body, "first-second-the-third") << piece;
    }
    // LF-only line ends are read as well.
    TVornHttpResponseParser lf;
    EXPECT_EQ(Parse(lf, "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n").Body, "abc");
}

TEST(HttpResponseParser, BodyFramingByStatusAndRequest) {
    struct Case {
        const char* Text;
        bool Head;
        int Code;
        const char* Body;
    };
    const Case cases[] = {
        // interim 1xx answers are skipped
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, 201, "ok"},
        // no body for 204, 304 and HEAD, whatever the header says
        {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, 204, ""},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, 200, ""},
        // read until the connection closes when nothing frames the body
        {"HTTP/1.0 200 OK\r\n\r\nto the end", false, 200, "to the end"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, 404, ""},
        // identical repeated lengths are accepted
        {"HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nab", false, 200, "ab"},
        {"HTTP/1.1 500\r\nContent-Length: 1\r\n\r\nx", false, 500, "x"},
    };
    for (const auto& c : cases) {
        TVornHttpResponseParser p(c.Head);
        TParsed r = Parse(p, c.Text);
        EXPECT_TRUE(p.Done()) << c.Text;
        EXPECT_EQ(r.Code, c.Code) << c.Text;
        EXPECT_EQ(r.Body, c.Body) << c.Text;
    }
}

TEST(HttpResponseParser, RefusesMalformedOrOversizedResponses) {
    const std::string big(70 * 1024, 'a');
    const std::string cases[] = {
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 20 OK\r\n\r\n",
        "HTTP/1.1 2000 OK\r\n\r\n",
        "HTTP/1.1 abc OK\r\n\r\n",
        "HTTP/1.1 099 Low\r\n\r\n",
        "HTTP/1.1 200OK\r\n\r\n",
        "ICY 200 OK\r\n\r\n",
        "\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1 200 O\x01K\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\n\r\n",
        "HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n",
        "HTTP/1.1 200 OK\r\nName : space before colon\r\n\r\n",
        "HTTP/1.1 200 OK\r\n: no name\r\n\r\n",
        "HTTP/1.1 200 OK\r\n  fold without a header\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX: nul\0inside\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 x\r\nabc\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e') + "\r\n",
        "HTTP/1.1 200 OK\r\nX-Big: " + big + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Big: " + big + "\r\n\r\n",
        "HTTP/1.1 200 " + big + "\r\n\r\n",
    };
    for (const auto& c : cases) {
        TVornHttpResponseParser p;
        EXPECT_THROW(Parse(p, c, 0, true), EVornHttpProtocolError) << c.substr(0, 80);
    }
    // an endless stream of interim answers ends: by their number, and by the header budget they share
    std::string interim;
    for (int i = 0; i < 17; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    {
        TVornHttpResponseParser p16;
        EXPECT_NO_THROW(Parse(p16, interim.substr(0, 16 * 25) + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
        TVornHttpResponseParser p17;
        EXPECT_THROW(Parse(p17, interim + "HTTP/1.1 200 OK\r\n\r\n"), EVornHttpProtocolError);
        TVornHttpResponseParser small(false, 200);
        EXPECT_THROW(Parse(small, interim.substr(0, 10 * 25), 0, false), EVornHttpProtocolError);
    }
    // many small headers count against the same cap as one big one
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 20000; ++i) many += "A: b\r\n";
    TVornHttpResponseParser p;
    EXPECT_THROW(Parse(p, many, 4096, false), EVornHttpProtocolError);
}

TEST(HttpResponseParser, AnEarlyEndIsAnErrorExceptForBodiesReadToTheClose) {
    struct Case {
        std::string Text;
        bool Complete;
    };
    const Case cases[] = {
        {"", false},
        {"HTTP/1.1 200 OK\r\nContent-Le", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", false},
        {"HTTP/1.1 200 OK\r\n\r\n12345", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345", true},
    };
    for (const auto& c : cases) {
        TVornHttpResponseParser p;
        if (c.Complete) {
            EXPECT_NO_THROW(Parse(p, c.Text)) << c.Text;
            EXPECT_TRUE(p.Done());
        } else {
            EXPECT_THROW(Parse(p, c.Text), EVornHttpProtocolError) << c.Text;
        }
    }
}

TEST(HttpURL, SplitsHttpAndHttpsURLs) {
    struct Case {
        const char* URL;
        const char* Scheme;
        const char* Host;
        int Port;
        const char* Path;
        const char* Text;
    };
    const Case cases[] = {
        {"http://Example.COM", "http", "example.com", 80, "/", "http://example.com/"},
        {"HTTPS://host:8443/a/b?q=1#frag", "https", "host", 8443, "/a/b?q=1", "https://host:8443/a/b?q=1"},
        {"https://host:443/", "https", "host", 443, "/", "https://host/"},
        {"http://user:secret@host/p", "http", "host", 80, "/p", "http://host/p"},
        {"http://[::1]:8080/x", "http", "::1", 8080, "/x", "http://[::1]:8080/x"},
        {"http://host?x=1", "http", "host", 80, "/?x=1", "http://host/?x=1"},
        {"http://host/a b\xC3\xA9\r\n", "http", "host", 80, "/a%20b%C3%A9%0D%0A", "http://host/a%20b%C3%A9%0D%0A"},
        {"  http://host/  ", "http", "host", 80, "/", "http://host/"},
    };
    for (const auto& c : cases) {
        TVornHttpURL u = ParseHttpURL(c.URL);
        EXPECT_EQ(u.Scheme, c.Scheme) << c.URL;
        EXPECT_EQ(u.Host, c.Host) << c.URL;
        EXPECT_EQ(u.Port, c.Port) << c.URL;
        EXPECT_EQ(u.PathAndQuery, c.Path) << c.URL;
        EXPECT_EQ(u.Text(), c.Text) << c.URL;
    }
    for (const char* bad : {"ftp://host/", "file:///etc/passwd", "host/path", "http://", "http://:80/", "http://h:0/",
                            "http://h:65536/", "http://h:8x/", "http://bad host/", "http://h\r\nX: y/", "http://[::1/"})
        EXPECT_THROW(ParseHttpURL(bad), EVornHttpError) << bad;
}

TEST(HttpURL, ResolvesRedirectLocationsAndRefusesOtherSchemes) {
    TVornHttpURL base = ParseHttpURL("https://site:8443/dir/page?x=1");
    struct Case {
        const char* Location;
        const char* Expected;
    };
    const Case cases[] = {
        {"http://other/new", "http://other/new"},
        {"//cdn.example/file", "https://cdn.example/file"},
        {"/root?y=2", "https://site:8443/root?y=2"},
        {"sibling", "https://site:8443/dir/sibling"},
        {"?z=3", "https://site:8443/dir/page?z=3"},
        {"HTTPS://Upper/Case", "https://upper/Case"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveRedirect(base, c.Location).Text(), c.Expected) << c.Location;
    for (const char* bad : {"ftp://host/file", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "data:,x", ""})
        EXPECT_THROW(ResolveRedirect(base, bad), EVornHttpError) << bad;
}
