// The debugger and Windows event log outputs (off Windows the platform seam writes nothing), and the event source
// registration.
#include "VornLogInternal.h"
#include "VornPlatform.h"

namespace vorn {

namespace logdetail {

// Joins application, thread name, thread ID, time, class, type word and text with "|", the same
// order of leading fields as a datagram's. A failure while building or writing drops the line,
// because an exception leaving a noexcept function would end the process.
void WriteDebuggerLine(const std::wstring& AApplicationName, const TStamp& AStamp, const std::wstring& AClassName,
                       const wchar_t* ATypeWord, std::wstring_view AText) noexcept {
    try {
        std::wstring line;
        // Six bars, 23 characters of time and an ID of up to 10 digits take 39 of the 64, leaving
        // 25 for the type word. A longer word costs a reallocation, not correctness.
        line.reserve(AApplicationName.size() + AStamp.ThreadName().size() + AClassName.size() + AText.size() + 64);
        line += AApplicationName;
        line += L'|';
        line += AStamp.ThreadName();
        line += L'|';
        line += IntToStr(AStamp.ThreadID);
        line += L'|';
        line.append(AStamp.Text, 23);
        line += L'|';
        line += AClassName;
        line += L'|';
        line += ATypeWord;
        line += L'|';
        line += AText;
        platform::DebuggerOutput(line);
    } catch (...) {
    }
}

// Types other than error and warning return before the text is copied into a string.
void ReportToEventLog(const std::wstring& AApplicationName, TVornLogType AType, std::wstring_view AText) noexcept {
    if (AType != ltError && AType != ltWarning) return;
    try {
        logplatform::ReportLogEvent(AApplicationName,
                                    AType == ltError ? logplatform::EventTypeError : logplatform::EventTypeWarning,
                                    std::wstring(AText));
    } catch (...) {
    }
}

}  // namespace logdetail

void TVornLog::RegisterApplication() {
    const std::wstring app = ApplicationName();
    // The source is registered under this name, so an empty one is refused before the platform is
    // called.
    if (app.empty()) throw Exception(L"Application name has not been defined.");
    logplatform::RegisterLogEventSource(app);
}

void TVornLog::UnregisterApplication() {
    const std::wstring app = ApplicationName();
    if (app.empty()) throw Exception(L"ApplicationName has not been defined.");
    logplatform::UnregisterLogEventSource(app);
}

}  // namespace vorn
