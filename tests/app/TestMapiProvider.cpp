// A Simple MAPI mail provider for the tests, registered in the test prefix as the default mail program
// (HKLM\Software\Clients\Mail\<name>, DLLPath). Each MAPISendMail call appends what it received to the file that
// the environment variable VORN_TEST_MAPI_LOG names: the flags, whether a parent window came, whether a progress
// window of the framework was on screen, the subject, body, recipients and attachments as their exact bytes (hex),
// and the moment of the call. It answers as the variable
// VORN_TEST_MAPI_ANSWER asks: "success" (the default), "cancel", "failure", or "attachment" (the attachment
// refused); a named attachment that does not exist is refused in any case, as a mail program would.
#include <windows.h>
#include <mapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const char* AText) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (!AText) return "-";
    for (const char* p = AText; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Variable(const char* AName) {
    char value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableA(AName, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

ULONG RecordMail(ULONG_PTR AUIParam, lpMapiMessage AMessage, FLAGS AFlags) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULONG result = SUCCESS_SUCCESS;
    const std::string answer = Variable("VORN_TEST_MAPI_ANSWER");
    if (answer == "cancel") result = MAPI_USER_ABORT;
    if (answer == "failure") result = MAPI_E_FAILURE;
    if (answer == "attachment") result = MAPI_E_ATTACHMENT_OPEN_FAILURE;

    // Whether a progress window of the framework is still on screen when the mail program takes over.
    HWND progress = ::FindWindowW(L"TVornProgressDialog", nullptr);
    const bool progressShown = progress && ::IsWindowVisible(progress);
    std::string record = "call flags=" + std::to_string(AFlags) + " parent=" + (AUIParam ? "1" : "0") +
                         " progress=" + (progressShown ? "1" : "0") +
                         " time=" + std::to_string((static_cast<unsigned long long>(now.dwHighDateTime) << 32) |
                                                   now.dwLowDateTime) +
                         "\n";
    if (AMessage) {
        record += "subject=" + Hex(AMessage->lpszSubject) + "\n";
        record += "body=" + Hex(AMessage->lpszNoteText) + "\n";
        for (ULONG i = 0; i < AMessage->nRecipCount; ++i) {
            const MapiRecipDesc& r = AMessage->lpRecips[i];
            record += "recipient=" + std::to_string(r.ulRecipClass) + "," + Hex(r.lpszName) + "," +
                      Hex(r.lpszAddress) + "\n";
        }
        for (ULONG i = 0; i < AMessage->nFileCount; ++i) {
            const MapiFileDesc& f = AMessage->lpFiles[i];
            record += "file=" + Hex(f.lpszPathName) + "," + Hex(f.lpszFileName) + "\n";
            if (!f.lpszPathName || ::GetFileAttributesA(f.lpszPathName) == INVALID_FILE_ATTRIBUTES)
                result = MAPI_E_ATTACHMENT_NOT_FOUND;
        }
    }
    record += "answer=" + std::to_string(result) + "\nend\n";
    const std::string log = Variable("VORN_TEST_MAPI_LOG");
    if (!log.empty()) {
        if (FILE* f = std::fopen(log.c_str(), "ab")) {
            std::fwrite(record.data(), 1, record.size(), f);
            std::fclose(f);
        }
    }
    return result;
}

}  // namespace

// Called by mapi32 across system frames: nothing may leave it.
extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR AUIParam, lpMapiMessage AMessage,
                                                          FLAGS AFlags, ULONG) noexcept {
    try {
        return RecordMail(AUIParam, AMessage, AFlags);
    } catch (...) {
        return MAPI_E_FAILURE;
    }
}
