// Download throughput of the framework's HTTP client beside Debian's curl command line: a 256 MiB body from a
// server in this process on 127.0.0.1, plain HTTP and HTTPS (TLS with a certificate made here by the openssl
// command), each run several times in turn. The goal is at least 0.9 times curl's throughput.
// Usage: net_download_bench [MiB (default 256)] [runs (default 3)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VornHttp.h"

namespace {

// Serves one generated body over plain and TLS sockets and times two clients fetching it. main
// makes the certificate, opens both listeners and starts one accept thread for each; a connection
// then gets its own thread, which runs ReadHead, then SendBody, over recv/send or
// SSL_read/SSL_write passed in as callables. RunCurl and RunVorn fetch in turn, check the byte
// count against BodySize and return MiB/s. BodySize and Block are shared without a lock, so
// BodySize has to be set before the server threads start.
std::uint64_t BodySize = 256ull << 20;
std::vector<char> Block(1 << 20, 'b');

// The head is read and ignored; every request gets the same body.
bool ReadHead(const std::function<long(char*, std::size_t)>& ARead) {
    std::string head;
    char buf[4096];
    // The search covers all bytes gathered so far, so a blank line split between two reads is
    // still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
        long n = ARead(buf, sizeof buf);
        // Zero means the client closed before finishing its head, negative a read error; the
        // caller then sends nothing.
        if (n <= 0) return false;
        head.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// AWrite must either send all the bytes it is given or return false; a false ends the response,
// since the remaining count assumes full writes.
template <typename TWrite>
void SendBody(TWrite AWrite) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BodySize) + "\r\nConnection: close\r\n\r\n";
    if (!AWrite(head.data(), head.size())) return;
    // The same block is sent repeatedly: 256 MiB takes 256 passes of 1 MiB. The min shortens the
    // last pass if the size is not a multiple of the block.
    for (std::uint64_t left = BodySize; left > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, Block.size()));
        if (!AWrite(Block.data(), n)) return;
        left -= n;
    }
}

// The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then reads
// back which, for the URLs.
int Listen(std::uint16_t& APort) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        std::perror("bench server");
        std::exit(1);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    APort = ntohs(a.sin_port);
    return fd;
}

void ServePlain(int AListen) noexcept {
    while (true) {
        int c = accept(AListen, nullptr, nullptr);
        if (c < 0) continue;
        // The socket is captured by value because the loop variable is gone by the time the
        // detached thread runs.
        std::thread([c]() noexcept {
            if (ReadHead([c](char* b, std::size_t n) { return static_cast<long>(recv(c, b, n, 0)); }))
                SendBody([c](const char* d, std::size_t n) {
                    while (n > 0) {
                        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns
                        // a client's early close into an error return instead of a SIGPIPE that
                        // would end the whole benchmark.
                        ssize_t w = send(c, d, n, MSG_NOSIGNAL);
                        if (w <= 0) return false;
                        d += w;
                        n -= static_cast<std::size_t>(w);
                    }
                    return true;
                });
            close(c);
        }).detach();
    }
}

void ServeTls(int AListen, SSL_CTX* ACtx) noexcept {
    while (true) {
        int c = accept(AListen, nullptr, nullptr);
        if (c < 0) continue;
        std::thread([c, ACtx]() noexcept {
            SSL* ssl = SSL_new(ACtx);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1 &&
                ReadHead([ssl](char* b, std::size_t n) { return static_cast<long>(SSL_read(ssl, b, static_cast<int>(n))); }))
                SendBody([ssl](const char* d, std::size_t n) { return SSL_write(ssl, d, static_cast<int>(n)) > 0; });
            SSL_shutdown(ssl);
            SSL_free(ssl);
            // SSL_set_fd does not hand over ownership of the socket, so SSL_free leaves it open.
            close(c);
        }).detach();
    }
}

double Seconds(std::chrono::steady_clock::time_point AStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

double MiBps(double ASeconds) { return static_cast<double>(BodySize) / ASeconds / (1 << 20); }

double RunVorn(const std::string& AURL) {
    vorn::TVornHTTP http;
    std::uint64_t got = 0;
    auto start = std::chrono::steady_clock::now();
    auto r = http.Get(vorn::Utf8ToWide(AURL), [&](const char*, std::size_t n) { got += n; });
    double s = Seconds(start);
    if (r.ResponseCode != 200 || got != BodySize) {
        std::fprintf(stderr, "vorn: bad download\n");
        std::exit(1);
    }
    return MiBps(s);
}

double RunCurl(const std::string& AURL, const std::string& ACaFile) {
    // The body goes to /dev/null, so the pipe carries only the byte count that -w prints.
    std::string cmd = "curl -s -S -o /dev/null --cacert '" + ACaFile + "' -w '%{size_download}' '" + AURL + "'";
    auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    char out[64] = {};
    std::size_t n = p ? std::fread(out, 1, sizeof out - 1, p) : 0;
    // pclose waits for curl to exit, so the time runs from starting the shell to the end of the
    // process.
    int rc = p ? pclose(p) : -1;
    double s = Seconds(start);
    if (rc != 0 || std::strtoull(std::string(out, n).c_str(), nullptr, 10) != BodySize) {
        std::fprintf(stderr, "curl: bad download\n");
        std::exit(1);
    }
    return MiBps(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) BodySize = std::strtoull(argv[1], nullptr, 10) << 20;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    // A certificate for "localhost", made here and trusted by both clients for this run only.
    auto dir = std::filesystem::current_path() / "net-bench-cert";
    std::filesystem::create_directories(dir);
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase prompt.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                       "subjectAltName=DNS:localhost -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "openssl could not make the certificate\n");
        return 1;
    }
    // RunCurl passes the file with --cacert; this variable is what OpenSSL's default verify paths
    // read. It is set before any thread starts because setenv is not safe beside concurrent getenv
    // calls.
    setenv("SSL_CERT_FILE", cert.c_str(), 1);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "TLS server set-up failed\n");
        return 1;
    }
    std::uint16_t plainPort = 0, tlsPort = 0;
    // Both sockets listen before their threads run, so an early connection waits in the backlog
    // rather than being refused.
    int plain = Listen(plainPort), tls = Listen(tlsPort);
    std::thread(ServePlain, plain).detach();
    std::thread(ServeTls, tls, ctx).detach();

    struct Mode {
        const char* Name;
        std::string URL;
    };
    const Mode modes[] = {{"http", "http://127.0.0.1:" + std::to_string(plainPort) + "/body"},
                          {"https", "https://localhost:" + std::to_string(tlsPort) + "/body"}};
    std::printf("body %llu MiB, %d runs each, best run counts (MiB/s)\n",
                static_cast<unsigned long long>(BodySize >> 20), runs);
    std::printf("%-6s %10s %10s %8s\n", "", "vorn", "curl", "ratio");
    for (const auto& m : modes) {
        double vorn = 0, curl = 0;
        for (int i = 0; i < runs; ++i) {
            // Keeping the highest rate drops runs slowed by other load. Best rates of 900 for vorn
            // and 1000 for curl print a ratio of 0.90.
            curl = std::max(curl, RunCurl(m.URL, cert));
            vorn = std::max(vorn, RunVorn(m.URL));
        }
        std::printf("%-6s %10.0f %10.0f %8.2f\n", m.Name, vorn, curl, vorn / curl);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
