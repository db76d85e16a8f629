// Shell, session, temporary-file, folder and text helpers.
#pragma once

#include <windows.h>

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "VornClasses.h"
#include "VornCommon.h"
#include "VornSysUtils.h"

namespace vorn {

// The window that the shell calls below pass as owner (the application's main window); none until set.
void SetApplicationWindow(HWND AWindow);
HWND ApplicationWindow();

// The user's temporary folder, with a trailing backslash.
std::wstring GetTempDirectory();
// The variable's value, or empty text.
std::wstring GetEnvironmentString(const std::wstring& AName);

bool IsRemoteDesktopSession();
// SESSIONNAME starts with "ICA-" (case-sensitive).
bool IsCitrixSession();
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System, value EnableLUA is the integer 1.
bool IsUACEnabled();
// GetTokenInformation's answer of class AClass for the token this thread acts with (its impersonation token, else
// the process's), in a buffer aligned for the structures it holds; empty when the token or the answer is not there.
std::vector<std::uint64_t> CurrentTokenInformation(TOKEN_INFORMATION_CLASS AClass);
// The token's groups hold the local Administrators group, whatever its attributes (so an unelevated administrator
// counts).
bool IsLocalAdministrator();
// What this process may do for the whole machine: it runs elevated (or as an administrator without UAC); it can
// be elevated (an administrator's filtered token under UAC: the shell's "runas" verb asks the user); or it cannot
// (a standard user, whom Windows would ask for another account's password).
enum class TVornElevation { Elevated, CanElevate, CannotElevate };
TVornElevation ProcessElevation();

// ALength (at least 1) characters from A-Z and 0-9. Two calls never share one generator state, however close
// together they come.
std::wstring RandomString(int ALength);
// Folder (the temporary folder when blank) + the first three characters of APrefix + five random characters +
// AExtension: a name for which nothing exists in the folder. The file is not created. Within the process the same
// name is never handed out twice in a row of recent calls, even when no file was created under it.
// Raises Exception "Failed to generate temporary file." when the attempts are exhausted.
std::wstring GenerateTempFileName(const std::wstring& APrefix, const std::wstring& AExtension,
                                  const std::wstring& AFolder);

// SHGetFolderPathW (current path) of the CSIDL, without trailing backslash; empty on failure.
std::wstring GetSpecialFolder(int ACSIDL);
// The profile folder with a trailing backslash (a lone backslash when unknown).
std::wstring GetUserProfileFolder();
// The running program's folder, with a trailing backslash.
std::wstring GetApplicationFolder();

// ShellExecuteW; the shell's result (greater than 32 means success).
int ExecuteFile(const std::wstring& AOperation, const std::wstring& AFileName, const std::wstring& AParameters,
                int AShowCmd, const std::wstring& ADirectory);
// ShellExecuteExW. AProcessId receives the started process's id (0 when the shell returned no process). With AWait
// the call waits for the process in 50 ms slices, dispatching the thread's messages between slices.
// Without AErrorUI the shell shows no error box of its own when it cannot start the file (an unattended start).
bool ExecuteFileEx(const std::wstring& AFileName, const std::wstring& AParameters, const std::wstring& ADirectory,
                   int AShowCmd, DWORD& AProcessId, const std::wstring& AOperation = L"open", bool AWait = false,
                   bool AErrorUI = true);
// Opens a web or mail address with the user's program. A text that does not begin with "http://", "https://",
// "mailto:", "ftp://" or "ftps://" is opened as "http://" + text, so the text can only ever name an address,
// never a program or a file; the address is cut to 259 characters. A blank text opens nothing.
void ShellOpenURL(const std::wstring& AURL);
// The address that ShellOpenURL opens for AURL; empty when it opens nothing.
std::wstring ShellURLFor(const std::wstring& AURL);
// Opens the folder AFolder in the shell's file window with the files AFileNames (names inside it) selected
// (SHOpenFolderAndSelectItems), so that the user can drag them somewhere. EOSError when the shell cannot.
void ShellOpenFolderAndSelect(const std::wstring& AFolder, const std::vector<std::wstring>& AFileNames);
// Puts AText on the clipboard as Unicode text (CF_UNICODETEXT), owned by the application's window. A clipboard
// that another program holds open is asked again for about half a second; then EOSError.
void SetClipboardText(const std::wstring& AText);

// A registry value of another type than the one asked for.
VORN_DECLARE_EXCEPTION(ERegistryException, Exception);
// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of an open key: empty when the value is missing,
// ERegistryException for another type.
std::wstring ReadRegistryString(HKEY AKey, const std::wstring& AName);

// Clears AList and adds the parts of AText that end at each ASeparator (AText + ASeparator is split).
void SplitText(TStringList& AList, const std::wstring& AText, const std::wstring& ASeparator);
// "#.## GB" / "#.## MB" / "#.## KB" / "#.## bytes" with the decimal separator of the user's locale.
std::wstring FormatByteSize(std::int64_t ABytes);
// The same with a given decimal separator.
std::wstring FormatByteSize(std::int64_t ABytes, wchar_t ADecimalSeparator);

}  // namespace vorn
