// The real program through what a desktop's life brings it: the session ending while it is idle and while an
// update check waits on a server that never answers, an exit asked for in the middle of a check or of the support
// e-mail's scan, many starts at once and a burst of show and hide messages. Each time the program ends with exit
// code 0 when it is asked to, soon, with what it logged on the way at the collector; and there is only ever one.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "ProgramTestSupport.h"

using namespace programtest;

namespace {

// A TCP port on 127.0.0.1 that takes connections and never answers: an update check sent there waits for its
// time-out. Accept() tells when the program's request has arrived.
class TSilentServer {
public:
    TSilentServer() {
        WSADATA wsa;
        ::WSAStartup(MAKEWORD(2, 2), &wsa);
        FListener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(a);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(FListener, 8);
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &length);
        FPort = ntohs(a.sin_port);
    }
    ~TSilentServer() {
        for (SOCKET c : FClients) ::closesocket(c);
        ::closesocket(FListener);
        ::WSACleanup();
    }
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;
    int Port() const { return FPort; }
    // Waits (bounded) for a connection and keeps it open; answers whether one came.
    bool Accept(int AMaxMs = 60000) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(FListener, &set);
        timeval wait{AMaxMs / 1000, (AMaxMs % 1000) * 1000};
        if (::select(0, &set, nullptr, nullptr, &wait) != 1) return false;
        const SOCKET c = ::accept(FListener, nullptr, nullptr);
        if (c == INVALID_SOCKET) return false;
        FClients.push_back(c);
        return true;
    }

private:
    SOCKET FListener = INVALID_SOCKET;
    int FPort = 0;
    std::vector<SOCKET> FClients;
};

// The update URL that the programs started meanwhile inherit; the closed port again afterwards.
class TUpdateURL {
public:
    explicit TUpdateURL(const std::wstring& AURL) { ::SetEnvironmentVariableW(L"ORVEL_UPDATE_URL", AURL.c_str()); }
    ~TUpdateURL() { ::SetEnvironmentVariableW(L"ORVEL_UPDATE_URL", L"http://127.0.0.1:1/autoupdate.ini"); }
    TUpdateURL(const TUpdateURL&) = delete;
    TUpdateURL& operator=(const TUpdateURL&) = delete;
};

// The log's datagrams as they arrive at the collector, searched by their text field.
class TLogWatch {
public:
    explicit TLogWatch(logtest::UdpCollector& ACollector) : FCollector(ACollector) {}
    // Receives until a datagram with this text has arrived (bounded); answers whether one did.
    bool WaitFor(const std::string& AText, DWORD AMaxMs = 60000) {
        const ULONGLONG end = ::GetTickCount64() + AMaxMs;
        for (;;) {
            for (const auto& fields : FReceived)
                if (fields.size() == 7 && fields[6] == AText) return true;
            if (::GetTickCount64() > end) return false;
            const std::string datagram = FCollector.Receive(200);
            if (datagram != "<timeout>" && datagram != "<error>") FReceived.push_back(logtest::DatagramFields(datagram));
        }
    }
    std::string Dump() const {
        std::string out;
        for (const auto& fields : FReceived) out += (fields.size() == 7 ? fields[6] : std::string("?")) + "\n";
        return out;
    }

private:
    logtest::UdpCollector& FCollector;
    std::vector<std::vector<std::string>> FReceived;
};

// The program started hidden, its window found and its first activation done.
HWND StartedWindow(const TStartedProcess& AProgram) {
    HWND window = nullptr;
    if (!WaitFor([&] { return (window = FindAssistanceWindow(AProgram.Id())) != nullptr; })) return nullptr;
    if (!WaitFor([&] { return ButtonCount(window) == 6; })) return nullptr;
    return window;
}

// Whether the window answers a message within the wait (its thread is not stuck).
bool Responsive(HWND AWnd, UINT AMaxMs = 5000) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(AWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AMaxMs, &result) != 0;
}

// The whole test desktop's assistance windows.
int AssistanceWindows() {
    int count = 0;
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"TfrmAssistance", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"TfrmAssistance", nullptr))
        ++count;
    return count;
}

}  // namespace

// The session ends while the program is idle and while its update check waits on a silent server: it agrees to
// the end, says so in its log, and is gone with exit code 0 a moment after WM_ENDSESSION (Windows would end it
// then anyway; a program that is still busy with its threads is a program that loses what it had not written yet).
TEST(DesktopLife, TheSessionEndsWhileIdleAndWhileAnUpdateCheckWaits) {
    for (const bool checking : {false, true}) {
        SCOPED_TRACE(checking ? "while an update check waits" : "while idle");
        ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
        logtest::UdpCollector collector(9559);
        TLogWatch log(collector);
        TSilentServer server;
        TUpdateURL url(checking ? L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/autoupdate.ini"
                                : L"http://127.0.0.1:1/autoupdate.ini");
        TStartedProcess program(L"/hide");
        ASSERT_TRUE(program.Started()) << program.StartError();
        const HWND window = StartedWindow(program);
        ASSERT_NE(window, nullptr);
        if (checking) {
            ASSERT_TRUE(server.Accept()) << "the update check never came";
        }
        ASSERT_TRUE(log.WaitFor("Started")) << log.Dump();

        DWORD_PTR agreed = 0;
        ASSERT_NE(::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                                        &agreed),
                  0u);
        EXPECT_EQ(agreed, 1u);
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &ignored);
        // A hang bound, not a speed figure: the program must not sit out the check's 30-second time-out.
        EXPECT_EQ(program.WaitExit(10000), 0u);
        EXPECT_TRUE(log.WaitFor("The Windows session is ending", 5000)) << log.Dump();
        EXPECT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr);
    }
}

// WM_USER 3 (the installer's and "/EXIT"'s way of ending the program) in the middle of an update check and in the
// middle of the support e-mail's scan: the program ends with exit code 0, soon.
TEST(DesktopLife, AnExitInTheMiddleOfACheckOrAScanEndsCleanly) {
    for (const bool scanning : {false, true}) {
        SCOPED_TRACE(scanning ? "during the scan" : "during the update check");
        ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
        logtest::UdpCollector collector(9559);
        TLogWatch log(collector);
        TSilentServer server;
        TUpdateURL url(L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/autoupdate.ini");
        TStartedProcess program(L"");
        ASSERT_TRUE(program.Started()) << program.StartError();
        const HWND window = StartedWindow(program);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(server.Accept()) << "the update check never came";
        if (scanning) {
            const std::vector<TChildText> children = ChildTexts(window);
            const TChildText* button = FindChild(children, L"Button", L"Help me Email Support");
            ASSERT_NE(button, nullptr) << DumpChildren(children);
            ::PostMessageW(button->Handle, BM_CLICK, 0, 0);
            ASSERT_TRUE(log.WaitFor("Support e-mail requested")) << log.Dump();
        }
        ::PostMessageW(window, WM_USER, 3, 0);
        EXPECT_EQ(program.WaitExit(10000), 0u);
        EXPECT_TRUE(log.WaitFor("Message WM_USER 3 received", 5000)) << log.Dump();
    }
}

// Ten starts at once with none running: one of them becomes the assistant and the others end with exit code 0.
// Then 300 show and hide messages in a burst: the window answers at once afterwards, shows the last one's state,
// and WM_USER 3 still ends it with 0.
TEST(DesktopLife, TenStartsAtOnceAndABurstOfShowAndHide) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    std::vector<std::unique_ptr<TStartedProcess>> starts;
    for (int i = 0; i < 10; ++i) {
        starts.push_back(std::make_unique<TStartedProcess>(L"/hide"));
        ASSERT_TRUE(starts.back()->Started()) << starts.back()->StartError();
    }
    // Nine end by themselves; the one left holds the window.
    TStartedProcess* running = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        int ended = 0;
        for (auto& start : starts)
            if (start->WaitExit(0) != STILL_ACTIVE) ++ended;
        return ended == 9;
    }));
    for (auto& start : starts) {
        const DWORD code = start->WaitExit(0);
        if (code == STILL_ACTIVE) {
            running = start.get();
        } else {
            EXPECT_EQ(code, 0u);
        }
    }
    ASSERT_NE(running, nullptr);
    const HWND window = StartedWindow(*running);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(AssistanceWindows(), 1);

    for (int i = 0; i < 300; ++i) ::PostMessageW(window, WM_USER, i % 2 == 0 ? 1 : 2, 0);
    ::PostMessageW(window, WM_USER, 1, 0);  // the last one shows it
    EXPECT_TRUE(Responsive(window, 30000));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }, 10000));
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(AssistanceWindows(), 1);

    ::PostMessageW(window, WM_USER, 3, 0);
    EXPECT_EQ(running->WaitExit(), 0u);
    EXPECT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr);
}
