/*
 * Collects a message in a TVornEmail and hands it to the user's mail program through one blocking
 * MAPISendMail call, or builds a mailto: address as a separate route that needs no MAPI. Send
 * first asks DefaultMailClientLibrary whether the registry names an installed client, then
 * converts each text to ANSI, fills the MAPI structures with pointers to those texts and turns the
 * result code into true, false or an EVornMapiError. The structures own nothing, so the converted
 * texts and both arrays have to outlive the call. MailtoURL and HasMailtoHandler share no state
 * with the class.
 */
#include "VornMapi.h"

#include <mapi.h>
#include <shlwapi.h>

#include <deque>
#include <mutex>

#include "VornSystemHandles.h"
#include "VornSystemLibraries.h"
#include "VornWindows.h"

namespace vorn {

// ParentWindow and LogonUI keep their values, so an object can be reused for the next message with
// the same dialog settings.
void TVornEmail::Clear() {
    Recipients.clear();
    Subject.clear();
    Body.clear();
    Attachments.clear();
}

// Appends without checking: order is kept, duplicates stay, and a bad address shows up only as a
// result code from the mail program in Send.
void TVornEmail::AddRecipient(const std::wstring& AAddress, const std::wstring& AName, TVornEmailRecipientKind AKind,
                              const std::wstring& AAddressType) {
    Recipients.push_back(TVornEmailRecipient{AAddress, AName, AKind, AAddressType});
}

namespace {

// Replaces %NAME% parts in two calls, the first only asking for the size. Both counts include the
// terminating null, so "C:\Windows" reports 11 and is cut to 10 characters. When a call fails, or
// the result has outgrown the buffer in between, the text comes back unexpanded.
std::wstring ExpandEnvironment(const std::wstring& AText) {
    const DWORD size = ::ExpandEnvironmentStringsW(AText.c_str(), nullptr, 0);
    if (size == 0) return AText;
    std::wstring expanded(size, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(AText.c_str(), expanded.data(), size);
    if (written == 0 || written > size) return AText;
    expanded.resize(written - 1);
    return expanded;
}

// A missing key and an unreadable value both give empty text, so the search in
// DefaultMailClientLibrary simply moves on to its next candidate.
std::wstring DefaultValue(HKEY ARoot, const std::wstring& AKey, const std::wstring& AName) {
    TUniqueHKey key;
    if (::RegOpenKeyExW(ARoot, AKey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    try {
        return ReadRegistryString(key.get(), AName);
    } catch (const ERegistryException&) {
        return {};
    }
}

// A kind outside the enum is treated like rkTO, because the switch falls through to the final
// return.
ULONG RecipientClass(TVornEmailRecipientKind AKind) {
    switch (AKind) {
        case rkOriginator: return MAPI_ORIG;
        case rkCC: return MAPI_CC;
        case rkBCC: return MAPI_BCC;
        case rkTO: break;
    }
    return MAPI_TO;
}


}  // namespace

// The registry view is the process's own: the one that mapi32 of the same bitness reads.
std::wstring TVornEmail::DefaultMailClientLibrary() {
    const std::wstring clients = L"Software\\Clients\\Mail";
    // The user's own choice is tried before the machine's. If it names a client for which no
    // library is found, the loop goes on to the HKLM choice instead of giving up.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring client = DefaultValue(root, clients, L"");
        if (client.empty()) continue;
        // The per-user choice names a client whose key usually lives under HKLM.
        for (HKEY keyRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            // DLLPathEx wins over DLLPath under the same key. A path counts only if its file
            // exists, so an entry left behind by a removed program does not end the search.
            for (const wchar_t* value : {L"DLLPathEx", L"DLLPath"}) {
                const std::wstring path = ExpandEnvironment(DefaultValue(keyRoot, clients + L"\\" + client, value));
                if (!path.empty() && FileExists(path)) return path;
            }
        }
    }
    return {};
}

std::wstring TVornEmail::ErrorText(std::uint32_t AErrorCode) {
    switch (AErrorCode) {
        case SUCCESS_SUCCESS: return L"Success";
        case MAPI_USER_ABORT: return L"The user cancelled the message";
        case MAPI_E_FAILURE: return L"General MAPI failure";
        case MAPI_E_LOGON_FAILURE: return L"The mail program could not log on";
        case MAPI_E_DISK_FULL: return L"The disk is full";
        case MAPI_E_INSUFFICIENT_MEMORY: return L"Not enough memory";
        case MAPI_E_ACCESS_DENIED: return L"Access denied";
        case MAPI_E_TOO_MANY_SESSIONS: return L"Too many sessions are open";
        case MAPI_E_TOO_MANY_FILES: return L"Too many attachments";
        case MAPI_E_TOO_MANY_RECIPIENTS: return L"Too many recipients";
        case MAPI_E_ATTACHMENT_NOT_FOUND: return L"An attachment was not found";
        case MAPI_E_ATTACHMENT_OPEN_FAILURE: return L"An attachment could not be opened";
        case MAPI_E_ATTACHMENT_WRITE_FAILURE: return L"An attachment could not be written";
        case MAPI_E_UNKNOWN_RECIPIENT: return L"A recipient is unknown";
        case MAPI_E_BAD_RECIPTYPE: return L"A recipient has an invalid type";
        case MAPI_E_TEXT_TOO_LARGE: return L"The text is too large";
        case MAPI_E_TYPE_NOT_SUPPORTED: return L"The message type is not supported";
        case MAPI_E_AMBIGUOUS_RECIPIENT: return L"A recipient is ambiguous";
        case MAPI_E_MESSAGE_IN_USE: return L"The message is in use";
        case MAPI_E_NETWORK_FAILURE: return L"Network failure";
        case MAPI_E_INVALID_EDITFIELDS: return L"Invalid edit fields";
        case MAPI_E_INVALID_RECIPS: return L"Invalid recipients";
        case MAPI_E_NOT_SUPPORTED: return L"The mail program does not support this request";
        default: return L"Unknown MAPI error";
    }
}

// The header repeats this code as a plain number and does not include mapi.h; the build stops here
// if the two ever differ, since NoMailProgram depends on it.
static_assert(EVornMapiError::MapiLogonFailure == MAPI_E_LOGON_FAILURE);

namespace {

// Works on UTF-8 bytes, not characters, so one letter can give several escapes: "é" is the bytes
// C3 A9 and becomes %C3%A9. AAddress leaves "@" readable, which is wanted in the recipient part
// only.
void AppendPercentEncoded(std::wstring& AOut, const std::wstring& AText, bool AAddress) {
    static const wchar_t Hex[] = L"0123456789ABCDEF";
    for (const char c : WideToUtf8(AText)) {
        // char may be signed; without the cast a byte such as C3 would be negative and b >> 4
        // would index outside Hex.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~' || (AAddress && b == '@');
        if (plain) {
            AOut += static_cast<wchar_t>(b);
        } else {
            AOut += L'%';
            AOut += Hex[b >> 4];
            AOut += Hex[b & 15];
        }
    }
}

}  // namespace

std::wstring MailtoURL(const std::wstring& ATo, const std::wstring& ASubject, const std::wstring& ABody) {
    std::wstring url = L"mailto:";
    AppendPercentEncoded(url, ATo, true);
    // The first header written takes "?" and later ones "&". The switch happens only after a
    // header is really written, so an empty subject with the body "Hi" gives "mailto:...?body=Hi".
    wchar_t separator = L'?';
    for (const auto& [name, value] : {std::pair{L"subject=", &ASubject}, std::pair{L"body=", &ABody}}) {
        if (value->empty()) continue;
        url += separator;
        url += name;
        AppendPercentEncoded(url, *value, false);
        separator = L'&';
    }
    return url;
}

bool HasMailtoHandler() {
    wchar_t command[MAX_PATH * 2] = {};
    DWORD length = static_cast<DWORD>(std::size(command));
    const HRESULT result = ::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, L"mailto", L"open", command, &length);
    // E_POINTER: a command longer than the buffer, which is there all the same.
    return (SUCCEEDED(result) && command[0] != L'\0') || result == E_POINTER;
}

// Code 0 in the two exceptions below marks that no program was called. It cannot be confused with
// a MAPI failure, because 0 is SUCCESS_SUCCESS, and NoMailProgram tests for it.
bool TVornEmail::Send(bool AShowDialog) {
    // Without a mail program, mapi32 itself would show a message box and block; say so instead.
    if (DefaultMailClientLibrary().empty())
        throw EVornMapiError(0, L"No Simple MAPI mail program is installed: set up a default e-mail program to send "
                                L"the message.");
    const LPMAPISENDMAIL send = syslib::Mapi32Dll().MAPISendMail;
    if (!send) throw EVornMapiError(0, L"The Simple MAPI library (mapi32.dll) is not available on this system.");

    // The ANSI texts live here until the call returns (a deque never moves what it holds).
    std::deque<std::string> texts;
    // Returns a pointer into the stored string. In a vector, growth would move the strings, and a
    // short one keeps its characters inside the object, so pointers handed out earlier would
    // dangle.
    const auto ansi = [&texts](const std::wstring& S) -> LPSTR {
        texts.push_back(WideToAnsi(S));
        return texts.back().data();
    };
    // Sized once and zero-filled, so fields not set below, such as the entry ID, stay null and the
    // array does not move.
    std::vector<MapiRecipDesc> recipients(Recipients.size());
    for (std::size_t i = 0; i < Recipients.size(); ++i) {
        const TVornEmailRecipient& r = Recipients[i];
        recipients[i].ulRecipClass = RecipientClass(r.Kind);
        recipients[i].lpszName = ansi(r.Name);
        // With a type the address is written as "SMTP:user@host"; without one the mail program
        // gets it as it stands.
        recipients[i].lpszAddress = ansi(r.AddressType.empty() ? r.Address : r.AddressType + L":" + r.Address);
    }
    std::vector<MapiFileDesc> files(Attachments.size());
    for (std::size_t i = 0; i < Attachments.size(); ++i) {
        // All bits set tells MAPI that the attachment has no position within the message text; 0
        // would mean the first character.
        files[i].nPosition = static_cast<ULONG>(-1);
        files[i].lpszPathName = ansi(Attachments[i]);
        files[i].lpszFileName = ansi(ExtractFileName(Attachments[i]));
    }
    MapiMessage message{};
    message.lpszSubject = ansi(Subject);
    message.lpszNoteText = ansi(Body);
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.empty() ? nullptr : recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();

    FLAGS flags = 0;
    if (LogonUI) flags |= MAPI_LOGON_UI;
    if (AShowDialog) flags |= MAPI_DIALOG;
    // The first 0 passes no session, so the mail program uses a shared one or logs on by itself;
    // MAPI_LOGON_UI decides whether it may ask the user then. The calling thread is held until the
    // call returns.
    const ULONG result = send(0, reinterpret_cast<ULONG_PTR>(ParentWindow), &message, flags, 0);
    if (result == SUCCESS_SUCCESS) return true;
    // Cancelling is an ordinary choice of the user, hence false and no exception.
    if (result == MAPI_USER_ABORT) return false;
    throw EVornMapiError(result, Format(L"The mail program could not take the message: %s (MAPI error %d).",
                                        {ErrorText(result), static_cast<int>(result)}));
}

}  // namespace vorn
