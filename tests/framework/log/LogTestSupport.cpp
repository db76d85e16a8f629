/*
 * Receives the log's datagrams on a loopback UDP socket and gives the tests scratch folders, raw
 * file contents and a listener that records what it hears. A collector is bound on construction,
 * so datagrams sent before the first read wait in its socket buffer. ReceiveAll repeats Receive
 * until a quiet period passes, and DatagramFields then cuts a datagram into header fields and
 * text. The recorder's lists are static and shared by its instances, so a test resets them first
 * and locks the mutex to read them.
 */
#include "LogTestSupport.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
using socklen_t = int;
using sock_t = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using sock_t = int;
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace logtest {

namespace {
#ifdef _WIN32
void CloseSocket(std::intptr_t s) { ::closesocket(static_cast<SOCKET>(s)); }
// A timeout and a failed poll both count as not readable.
bool WaitReadable(std::intptr_t s, int ms) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(s);
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, ms) > 0;
}
#else
void CloseSocket(std::intptr_t s) { ::close(static_cast<int>(s)); }
bool WaitReadable(std::intptr_t s, int ms) {
    pollfd p{};
    p.fd = static_cast<int>(s);
    p.events = POLLIN;
    return ::poll(&p, 1, ms) > 0;
}
#endif
}  // namespace

UdpCollector::UdpCollector(std::uint16_t APort) {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    FSocket = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_DGRAM, 0));
    // One test covers both platforms: the invalid Windows socket becomes -1 once cast to a signed
    // integer.
    if (FSocket < 0) throw std::runtime_error("socket failed");
    // Asks for a large buffer so that bursts fit before they are read; the system may grant less.
    int size = 8 * 1024 * 1024;
    ::setsockopt(static_cast<sock_t>(FSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
                 sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(APort);
    if (::bind(static_cast<sock_t>(FSocket), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind failed");
    socklen_t len = sizeof a;
    ::getsockname(static_cast<sock_t>(FSocket), reinterpret_cast<sockaddr*>(&a), &len);
    // Read back from the socket because with port 0 the system picks the number.
    FPort = ntohs(a.sin_port);
}

UdpCollector::~UdpCollector() { CloseSocket(FSocket); }

std::string UdpCollector::Receive(int AWaitMs) {
    if (!WaitReadable(FSocket, AWaitMs)) return "<timeout>";
    std::vector<char>& buf = FBuffer;
    const auto n = ::recv(static_cast<sock_t>(FSocket), buf.data(), static_cast<int>(buf.size()), 0);
    if (n < 0) return "<error>";
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::vector<std::string> UdpCollector::ReceiveAll(int AQuietMs) {
    std::vector<std::string> r;
    for (;;) {
        std::string d = Receive(AQuietMs);
        // The wait starts afresh for each datagram, so AQuietMs limits the gap between two of
        // them, not the total time.
        if (d == "<timeout>") break;
        r.push_back(std::move(d));
    }
    return r;
}

TempDir::TempDir() {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() / ("vornlog-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(FPath);
}

TempDir::~TempDir() {
    // Takes errors through the code, since an exception must not leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& APath) {
    // Binary mode keeps CR LF and the UTF-8 mark as stored. A file that cannot be opened reads as
    // empty.
    std::ifstream in(APath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> DatagramFields(const std::string& ADatagram) {
    std::vector<std::string> f;
    std::size_t from = 0;
    // Stops after six bars so that bars in the text stay in the last field. Fewer bars give fewer
    // fields: "a|b" gives two.
    for (int i = 0; i < 6; ++i) {
        const auto bar = ADatagram.find('|', from);
        if (bar == std::string::npos) break;
        f.push_back(ADatagram.substr(from, bar - from));
        from = bar + 1;
    }
    f.push_back(ADatagram.substr(from));
    return f;
}

std::mutex RecordingListener::Lock;
std::vector<std::string> RecordingListener::Messages;
std::vector<std::string> RecordingListener::Actions;

void RecordingListener::Reset() {
    std::lock_guard<std::mutex> l(Lock);
    Messages.clear();
    Actions.clear();
}

void RecordingListener::OnLogMessage(const vorn::TVornLogMessage& M) {
    std::lock_guard<std::mutex> l(Lock);
    Messages.push_back(vorn::WideToUtf8(M.LogClass() + L"|" + vorn::LogTypeWord(M.LogType()) + L"|" + M.LogMessage()));
}

void RecordingListener::OnLogAction(const vorn::TVornLogAction& A) {
    std::lock_guard<std::mutex> l(Lock);
    Actions.push_back(vorn::WideToUtf8(A.ActionName() + L"&" + vorn::IntToStr(A.Progress())));
}

}  // namespace logtest
