// E-mail through Simple MAPI: one message handed to the user's default mail program (mapi32.dll, loaded from the
// system folder on first use), which may show its compose window for the user to send it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VornTypes.h"

namespace vorn {

// A Simple MAPI failure: the mail program is missing or refused the message. ErrorCode is the MAPI result
// (0 when no mail program could be called at all).
class EVornMapiError : public EVornException {
public:
    EVornMapiError(std::uint32_t AErrorCode, const std::wstring& AMessage)
        : EVornException(AMessage), FErrorCode(AErrorCode) {}
    std::wstring ClassName() const override { return L"EVornMapiError"; }
    std::uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

enum TVornEmailRecipientKind { rkOriginator, rkTO, rkCC, rkBCC };

struct TVornEmailRecipient {
    std::wstring Address;
    std::wstring Name;
    TVornEmailRecipientKind Kind = rkTO;
    std::wstring AddressType;  // e.g. "SMTP"; empty: the address as it is
};

class TVornEmail : public TVornObject {
public:
    // Empties recipients, subject, body and attachments.
    void Clear();
    void AddRecipient(const std::wstring& AAddress, const std::wstring& AName = {},
                      TVornEmailRecipientKind AKind = rkTO, const std::wstring& AAddressType = {});
    void AddAttachment(const std::wstring& AFileName) { Attachments.push_back(AFileName); }

    std::vector<TVornEmailRecipient> Recipients;
    std::wstring Subject;
    std::wstring Body;  // plain text
    std::vector<std::wstring> Attachments;  // full paths
    // The window the mail program's dialogs belong to; none by default.
    HWND ParentWindow = nullptr;
    // Let the mail program ask for its profile when it needs to (MAPI_LOGON_UI); on by default.
    bool LogonUI = true;

    // Hands the message to the default mail program; with AShowDialog its compose window is shown (MAPI_DIALOG)
    // and the call returns when the user sends or cancels. Every text reaches the program in the system's ANSI
    // code page (characters it lacks become "?"). True when the program accepted the message, false when the user
    // cancelled; EVornMapiError for every other outcome, also when no Simple MAPI mail program is installed.
    bool Send(bool AShowDialog);

    // The Simple MAPI library of the default mail program (HKCU, then HKLM, Software\Clients\Mail: the default
    // client's DLLPathEx or DLLPath, environment variables expanded), or empty text when none is installed.
    static std::wstring DefaultMailClientLibrary();
    // The text for a Simple MAPI result code.
    static std::wstring ErrorText(std::uint32_t AErrorCode);
};

}  // namespace vorn
