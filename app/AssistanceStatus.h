// The status panel's source on a real machine: the framework's system information, kept for the life of the
// window, and a service control object made for each service query.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VornSystemInformation.h"
#include "frmAssistance.h"

namespace orvel {

class TAssistanceStatus : public IAssistanceStatus {
public:
    // AInternetProbeURL: the address the internet test fetches; empty for the deployment's probe site.
    explicit TAssistanceStatus(const std::wstring& AInternetProbeURL = {});
    // Over a system information of the caller's making (one on another clock, say).
    explicit TAssistanceStatus(std::unique_ptr<vorn::TVornSystemInformation> AInformation);

    std::wstring NetworkIPAddress() override { return FInformation->NetworkIPAddress(); }
    std::wstring NetworkComputerName() override { return FInformation->NetworkComputerName(); }
    std::wstring NetworkDomain() override { return FInformation->NetworkDomain(); }
    std::wstring NetworkUserName() override { return FInformation->NetworkUserName(); }
    std::wstring OSVersion() override { return FInformation->OSVersion(); }
    std::wstring OSUptime() override { return FInformation->OSUptime(); }
    std::wstring SessionType() override { return FInformation->SessionType(); }
    std::wstring RemoteIPAddress() override { return FInformation->RemoteIPAddress(); }
    // The probe runs on a worker: the window never waits for the network.
    bool InternetConnected() override { return FInformation->InternetConnectedAsync(); }
    void SetOnInternetConnected(std::function<void(bool AConnected)> AHandler) override;
    std::vector<std::wstring> NetworkIPList() override;
    bool IsServiceRunning(const std::wstring& AServiceName) override;
    // On a worker thread: reads ahead (TVornSystemInformation::ReadAhead) and queries the service (the query
    // waits on the service manager). The next IsServiceRunning of that service takes the
    // query's answer, or its error, if it comes within PreparedAnswerLifeMs.
    void PrepareRefresh(const std::wstring& AServiceName) override;
    static constexpr unsigned long long PreparedAnswerLifeMs = 2000;

    vorn::TVornSystemInformation& Information() { return *FInformation; }

private:
    static bool QueryServiceRunning(const std::wstring& AServiceName);

    std::unique_ptr<vorn::TVornSystemInformation> FInformation;
    struct TPreparedQuery {
        std::wstring ServiceName;
        std::future<bool> Answer;
        unsigned long long StartedMs = 0;
    };
    TPreparedQuery FPrepared;
};

}  // namespace orvel
