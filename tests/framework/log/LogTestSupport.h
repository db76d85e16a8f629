// Test helpers of the log: a UDP collector on 127.0.0.1 that keeps the datagrams it receives, a listener that
// records what it is handed, and temporary folders.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "VornLog.h"

namespace logtest {

// A UDP socket bound to 127.0.0.1, on a free port unless one is given.
class UdpCollector {
public:
    explicit UdpCollector(std::uint16_t APort = 0);
    ~UdpCollector();
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;
    int Port() const { return FPort; }
    // The next datagram, or "<timeout>" when none arrives within the wait.
    std::string Receive(int AWaitMs = 2000);
    // Every datagram that arrives within the wait (stops at the first quiet period of AQuietMs).
    std::vector<std::string> ReceiveAll(int AQuietMs = 150);

private:
    std::intptr_t FSocket = -1;
    int FPort = 0;
    std::vector<char> FBuffer = std::vector<char>(70000);
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return FPath; }
    std::wstring File(const std::wstring& AName) const { return (FPath / AName).wstring(); }

private:
    std::filesystem::path FPath;
};

std::string ReadFileBytes(const std::filesystem::path& APath);
// The datagram's fields: the six header fields and the text (which may itself hold "|").
std::vector<std::string> DatagramFields(const std::string& ADatagram);

// A listener that records message lines ("class|TYPE|text") and action updates ("name&progress").
class RecordingListener : public vorn::TVornLogListener {
public:
    static std::mutex Lock;
    static std::vector<std::string> Messages;
    static std::vector<std::string> Actions;
    static void Reset();
    void OnLogMessage(const vorn::TVornLogMessage& M) override;
    void OnLogAction(const vorn::TVornLogAction& A) override;
};

}  // namespace logtest
