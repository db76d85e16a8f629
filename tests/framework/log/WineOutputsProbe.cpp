// Logs through the event log and debugger outputs, for log_wine_outputs.sh to find in Wine's trace of ReportEventW
// and OutputDebugStringW: one error, one warning and one information message carrying the given marker.
#include <string>

#include "VornLog.h"

int wmain(int argc, wchar_t** argv) {
    const std::wstring marker = argc > 1 ? argv[1] : L"marker";
    vorn::StartLog(L"Vorn Wine Probe", vorn::logDebug, false, false, true, true, L"", L"localhost", 9559);
    vorn::VornLog()->Error(L"TProbe", L"error " + marker, 5);
    vorn::VornLog()->Warning(L"TProbe", L"warning " + marker);
    vorn::VornLog()->Log(L"TProbe", L"information " + marker);
    vorn::VornLog()->UnregisterApplication();
    return 0;
}
