// The words of levels and types, and one message's text line and JSON form.
#include <cstdio>

#include "VornLogInternal.h"

namespace vorn {

// Turns log levels, log types and single messages into text. The two word functions return
// literals, and an empty string rather than null for a value outside their cases. AsString joins
// time, class and text into one line, while AsJSON writes the message as one object and passes its
// string values through AppendJsonString.
const wchar_t* LogLevelWord(TVornLogLevel ALevel) {
    switch (ALevel) {
        case logError: return L"Error";
        case logWarning: return L"Warning";
        case logInformation: return L"Information";
        case logDebug: return L"Debug";
    }
    return L"";
}

const wchar_t* LogTypeWord(TVornLogType AType) {
    switch (AType) {
        case ltError: return L"ERROR";
        case ltWarning: return L"WARNING";
        case ltInformation: return L"INFORMATION";
        case ltDebug: return L"DEBUG";
        case ltProgress: return L"PROGRESS";
    }
    return L"";
}

// The ID is added only when the name does not already say it. For thread 4711, the name "4711" is
// returned as it is, while "Worker" does not parse, counts as 0 and gives "Worker (4711)".
std::wstring TVornLogMessage::ThreadName() const {
    long long n = 0;
    if (!TryStrToInt64(FThreadName, n)) n = 0;
    if (n == static_cast<long long>(FThreadID)) return FThreadName;
    return FThreadName + L" (" + IntToStr(FThreadID) + L")";
}

std::wstring TVornLogMessage::AsString() const {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
    wchar_t stamp[19];
    logdetail::PutDateTime19(stamp, y, mo, d, h, mi, s);
    std::wstring r;
    // 21 is the 19 characters of the stamp plus the two semicolons.
    r.reserve(21 + FLogClass.size() + FLogMessage.size());
    // The stamp array has no room for a terminator, so its length must be passed.
    r.append(stamp, 19);
    r.push_back(L';');
    r += FLogClass;
    r.push_back(L';');
    r += FLogMessage;
    return r;
}

namespace {
void AppendJsonString(std::wstring& r, const std::wstring& S) {
    r.push_back(L'"');
    for (wchar_t c : S) {
        switch (c) {
            case L'"': r += L"\\\""; break;
            case L'\\': r += L"\\\\"; break;
            case L'\b': r += L"\\b"; break;
            case L'\f': r += L"\\f"; break;
            case L'\n': r += L"\\n"; break;
            case L'\r': r += L"\\r"; break;
            case L'\t': r += L"\\t"; break;
            default:
                if (static_cast<std::uint32_t>(c) < 0x20) {
                    wchar_t buf[8];
                    std::swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                    r += buf;
                } else {
                    r.push_back(c);
                }
        }
    }
    r.push_back(L'"');
}
}  // namespace

std::wstring TVornLogMessage::AsJSON() const {
    // Indexed by the numeric value of the type, so the order must follow TVornLogType and a new
    // type needs an entry here.
    static const wchar_t* const typeNames[] = {L"ltError", L"ltWarning", L"ltInformation", L"ltDebug", L"ltProgress"};
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
    wchar_t iso[32];
    std::swprintf(iso, 32, L"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    std::wstring r = L"{\"threadID\":" + IntToStr(FThreadID) + L",\"logType\":";
    AppendJsonString(r, typeNames[static_cast<int>(FLogType)]);
    r += L",\"dateTime\":";
    AppendJsonString(r, iso);
    r += L",\"threadName\":";
    AppendJsonString(r, FThreadName);
    r += L",\"logClass\":";
    AppendJsonString(r, FLogClass);
    r += L",\"applicationName\":";
    AppendJsonString(r, FApplicationName);
    r += L",\"logMessage\":";
    AppendJsonString(r, FLogMessage);
    r += L"}";
    return r;
}

}  // namespace vorn
