/*
 * Saves a support request as two files in a new folder and builds the texts that help the user
 * send them by hand: a mailto: address and a message. The functions keep no state. The folder path
 * that saving answers has the form the two text builders print, and the same two name constants
 * serve all of them, so the files on disk and the files named to the user agree. Only saving
 * touches the disk, and it raises on failure.
 */
#include "SupportHandOver.h"

#include <windows.h>

#include "VornCommon.h"
#include "VornMapi.h"
#include "VornScopeExit.h"
#include "VornWindows.h"

namespace orvel {

using namespace vorn;

namespace {

// An empty text gets the backslash too, so back() is never called on an empty string.
std::wstring WithBackslash(std::wstring S) {
    if (S.empty() || S.back() != L'\\') S += L'\\';
    return S;
}

// "yyyy-mm-dd hh.nn.ss": sorts by time and holds no character that a file name may not.
std::wstring FolderStamp(TDateTime ATime) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDateTime(ATime, year, month, day, hour, minute, second, ms);
    // The padding is what makes text order equal time order: 5 March 2024, 9:07:02 gives
    // "2024-03-05 09.07.02". Milliseconds are dropped, so requests within one second share a
    // stamp.
    return ZeroPadInt(year, 4) + L"-" + ZeroPadInt(month, 2) + L"-" + ZeroPadInt(day, 2) + L" " +
           ZeroPadInt(hour, 2) + L"." + ZeroPadInt(minute, 2) + L"." + ZeroPadInt(second, 2);
}

std::wstring FileList(const std::wstring& AIndent) {
    return AIndent + HandOverReportName + L"\n" + AIndent + HandOverScreenshotName + L"\n";
}

}  // namespace

std::wstring SaveHandOverFiles(const std::wstring& ARoot, TDateTime ATime, const std::wstring& AReport,
                               const std::wstring& AScreenshot) {
    const std::wstring parent = WithBackslash(ARoot) + L"Orvel Support\\";
    // Only this one level is made, so ARoot must exist already. From the second request on, the
    // folder is normally there, which is no error.
    if (!::CreateDirectoryW(parent.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        RaiseLastOSError();
    // A folder of its own: two requests in one second get two folders.
    const std::wstring stamp = FolderStamp(ATime);
    std::wstring folder;
    // Creating the folder is itself the test for a free name, so two processes cannot both take
    // the same one. The first try is the bare stamp, the second adds " (2)", and the search raises
    // once " (100)" is taken as well.
    for (int n = 1;; ++n) {
        folder = parent + stamp + (n == 1 ? L"" : L" (" + std::to_wstring(n) + L")") + L"\\";
        if (::CreateDirectoryW(folder.c_str(), nullptr)) break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS || n == 100) RaiseLastOSError();
    }
    const std::wstring report = folder + HandOverReportName, screenshot = folder + HandOverScreenshotName;
    // Set up only after the folder is this call's own, so an older folder is never removed. The
    // files go first because RemoveDirectoryW takes only an empty folder; deleting a file not yet
    // written simply fails.
    auto removeAll = ScopeExit([&]() noexcept {
        ::DeleteFileW(report.c_str());
        ::DeleteFileW(screenshot.c_str());
        ::RemoveDirectoryW(folder.c_str());
    });
    SaveFileAtomically(report, WideToAnsi(AReport));
    if (!::CopyFileW(AScreenshot.c_str(), screenshot.c_str(), TRUE)) RaiseLastOSError();
    // Must stay after the last step that can raise: from here on the files are kept.
    removeAll.Release();
    return folder;
}

std::wstring HandOverMailto(const std::wstring& AMailbox, const std::wstring& ASubject, const std::wstring& AFolder) {
    const std::wstring files = std::wstring(L"Please find attached the two files \"") + HandOverReportName +
                               L"\" and \"" + HandOverScreenshotName + L"\"";
    // From the fullest body to none; the first whose finished address fits wins. The whole address
    // is measured, not the body, because the mailbox, the subject and any encoding count towards
    // the limit.
    for (const std::wstring& body : {files + L" from the folder " + AFolder + L".\r\n", files + L".\r\n",
                                     std::wstring()}) {
        std::wstring url = MailtoURL(AMailbox, ASubject, body);
        if (url.size() <= MaxMailtoURLLength) return url;
    }
    // Reached when the subject alone makes the address too long: the mailbox is kept and the
    // subject given up.
    return MailtoURL(AMailbox, L"", L"");
}

std::wstring HandOverMessage(const std::wstring& AMailbox, const std::wstring& APhone, const std::wstring& AFolder,
                             bool AMessageOpened, bool AFolderOpened) {
    std::wstring text = L"This PC has no e-mail program that can take the support request directly, so it has been "
                        L"saved for you to send.\n\n";
    const std::wstring where = AFolderOpened ? L"in the folder that has opened:\n" + AFolder
                                             : L"in this folder:\n" + AFolder;
    // The two flags are independent: a message may have opened without the folder, or the folder
    // without a message, so the place is worded apart from the instruction.
    if (AMessageOpened) {
        text += L"A new message to " + AMailbox + L" has opened. Please attach these two files to it and send it:\n" +
                FileList(L"    ") + where + L"\n\n";
    } else {
        text += L"Please send these two files by e-mail to " + AMailbox + L":\n" + FileList(L"    ") + where +
                L"\n\n";
    }
    text += L"The report is also on the clipboard, to paste into a message.\n\n";
    text += L"If you need help, call us on " + APhone + L".";
    return text;
}

}  // namespace orvel
