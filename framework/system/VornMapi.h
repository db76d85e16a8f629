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
    // No Simple MAPI mail program could take the message at all: none is installed, mapi32 is missing, or the
    // program refused to log on (MAPI_E_LOGON_FAILURE). Other codes are refusals of a message by a working program.
    bool NoMailProgram() const noexcept { return FErrorCode == 0 || FErrorCode == MapiLogonFailure; }
    static constexpr std::uint32_t MapiLogonFailure = 3;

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

// A mailto: address (RFC 6068) for ATo with the subject and body given: every character but the unreserved ones
// (letters, digits, "-", ".", "_", "~", and "@" in the address) percent-encoded as UTF-8, so line breaks travel as
// %0D%0A and nothing in a text can add or end a header. Empty subject or body leave their header out.
std::wstring MailtoURL(const std::wstring& ATo, const std::wstring& ASubject, const std::wstring& ABody);
// The longest mailto: address handed to the shell: browsers and mail programs cut longer ones (2,083 characters
// in Internet Explorer's rule; web mail handlers less), so the address stays well inside that.
constexpr std::size_t MaxMailtoURLLength = 2000;
// Whether the user has a program for mailto: addresses (the shell's association of the protocol, per user or
// per machine, including a web mail handler registered for it).
bool HasMailtoHandler();

}  // namespace vorn
