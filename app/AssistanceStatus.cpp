#include "AssistanceStatus.h"

#include "VornNTServiceControl.h"

namespace orvel {

TAssistanceStatus::TAssistanceStatus(const std::wstring& AInternetProbeURL)
    : FInformation(std::make_unique<vorn::TVornSystemInformation>()) {
    if (!AInternetProbeURL.empty()) FInformation->SetInternetProbeURL(AInternetProbeURL);
}

TAssistanceStatus::TAssistanceStatus(std::unique_ptr<vorn::TVornSystemInformation> AInformation)
    : FInformation(std::move(AInformation)) {
    if (!FInformation) throw vorn::EArgumentException(L"TAssistanceStatus: no system information");
}

void TAssistanceStatus::SetOnInternetConnected(std::function<void(bool AConnected)> AHandler) {
    if (!AHandler) {
        FInformation->OnInternetProbed = nullptr;
        return;
    }
    FInformation->OnInternetProbed = [handler = std::move(AHandler)](vorn::TObject*, bool AConnected) {
        handler(AConnected);
    };
}

std::vector<std::wstring> TAssistanceStatus::NetworkIPList() {
    const vorn::TStringList& list = FInformation->NetworkIPList();
    std::vector<std::wstring> result;
    result.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) result.push_back(list[i]);
    return result;
}

bool TAssistanceStatus::QueryServiceRunning(const std::wstring& AServiceName) {
    // A fresh control per query, unlike the system information that lives as long as the window: the status
    // panel's design gives the service control the life of one refresh, so nothing of the service manager is held
    // while the program idles in the tray (one connection per refresh, every 15 s at most; bench/app measures it).
    vorn::TVornNTServiceControl control;
    control.SetServiceName(AServiceName);
    return control.IsRunning();
}

bool TAssistanceStatus::IsServiceRunning(const std::wstring& AServiceName) {
    if (FPrepared.Answer.valid()) {
        // A prepared answer serves one query. One for another service, or too old to tell the state now, is
        // dropped (its thread is waited for) and the service is asked again.
        TPreparedQuery prepared = std::move(FPrepared);
        FPrepared = {};
        if (prepared.ServiceName == AServiceName && ::GetTickCount64() - prepared.StartedMs <= PreparedAnswerLifeMs)
            return prepared.Answer.get();
    }
    return QueryServiceRunning(AServiceName);
}

void TAssistanceStatus::PrepareRefresh(const std::wstring& AServiceName) {
    if (FPrepared.Answer.valid()) return;  // one at a time: the one under way serves
    FPrepared.ServiceName = AServiceName;
    FPrepared.StartedMs = ::GetTickCount64();
    FPrepared.Answer = std::async(std::launch::async, [name = AServiceName] {
        vorn::TVornSystemInformation::ReadAhead();
        return QueryServiceRunning(name);
    });
}

}  // namespace orvel
