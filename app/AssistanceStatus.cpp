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

bool TAssistanceStatus::IsServiceRunning(const std::wstring& AServiceName) {
    // A fresh control per query, unlike the system information that lives as long as the window: the status
    // panel's design gives the service control the life of one refresh, so nothing of the service manager is held
    // while the program idles in the tray (one connection per refresh, every 15 s at most; bench/app measures it).
    vorn::TVornNTServiceControl control;
    control.SetServiceName(AServiceName);
    return control.IsRunning();
}

}  // namespace orvel
