#include "AssistanceStatus.h"

#include "VornNTServiceControl.h"

namespace orvel {

TAssistanceStatus::TAssistanceStatus(const std::wstring& AInternetProbeURL) {
    if (!AInternetProbeURL.empty()) FInformation.SetInternetProbeURL(AInternetProbeURL);
}

std::vector<std::wstring> TAssistanceStatus::NetworkIPList() {
    const vorn::TStringList& list = FInformation.NetworkIPList();
    std::vector<std::wstring> result;
    result.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) result.push_back(list[i]);
    return result;
}

bool TAssistanceStatus::IsServiceRunning(const std::wstring& AServiceName) {
    // A fresh object per query: it holds no service manager handle between refreshes.
    vorn::TVornNTServiceControl control;
    control.SetServiceName(AServiceName);
    return control.IsRunning();
}

}  // namespace orvel
