// The support request's way to the desk when no Simple MAPI mail program can take it (the new Outlook, web mail,
// a new PC): the report and the screenshot saved as files the user can find and attach, a mailto: message to the
// support mailbox that names them, and one plain message saying what to do.
#pragma once

#include <string>

#include "VornSysUtils.h"

namespace orvel {

// The two files of a hand-over, in its folder.
constexpr const wchar_t* HandOverReportName = L"Support request.xml";
constexpr const wchar_t* HandOverScreenshotName = L"Screenshot.jpg";

// Makes a new folder "Orvel Support\<yyyy-mm-dd hh.nn.ss>" under ARoot (" (2)", " (3)", ... when one of that
// name exists) and writes into it the report, as the bytes that the e-mail's body would carry (the system's ANSI
// code page, as Simple MAPI takes it), and a copy of the screenshot file. Answers the folder, with a trailing
// backslash. Raises when the folder or a file cannot be written; what was written then is removed again.
std::wstring SaveHandOverFiles(const std::wstring& ARoot, vorn::TDateTime ATime, const std::wstring& AReport,
                               const std::wstring& AScreenshot);

// The mailto: address of the hand-over: the support mailbox, the e-mail's subject and a short body that names the
// two files and their folder; within MaxMailtoURLLength (the folder is left out of the body when it would not
// fit, and the body too when even that is too long).
std::wstring HandOverMailto(const std::wstring& AMailbox, const std::wstring& ASubject, const std::wstring& AFolder);

// What the user is told, in one message: that the request was saved, where, and what to do next; AMessageOpened
// when a new message to the desk has opened (otherwise the support mailbox to write to is given), AFolderOpened
// when the folder is on screen; the support telephone number at the end.
std::wstring HandOverMessage(const std::wstring& AMailbox, const std::wstring& APhone, const std::wstring& AFolder,
                             bool AMessageOpened, bool AFolderOpened);

}  // namespace orvel
