// Shell, session, temporary-file, folder and text helpers, against Wine's shell, registry and token.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <regex>
#include <set>

#include "SystemTestSupport.h"
#include "VornMapi.h"
#include "VornWindows.h"

using namespace vorn;
using vorn::test::TScopedRegistryValue;
using vorn::test::WaitUntil;

namespace {

// Checks the text, shell, session, folder, temporary-file, mail and clipboard helpers against real
// system state, mostly by comparing with literal results or with direct Win32 calls. Tests that
// launch programs go through a fixture: its log object sets an environment variable, the launched
// recorder inherits it and appends one line, and the test reads that line back. Tests that change
// the registry hold a scoped object that restores the old value when the test ends. The recorder
// has to stand in the application folder, which the folder test also checks.
std::wstring RecorderPath() { return GetApplicationFolder() + L"vorn_test_recorder.exe"; }

// A fresh recorder log for each test.
class RecorderTest : public ::testing::Test {
protected:
    // Needed where the launch does not wait for the program. After ten seconds without a full line
    // it returns what is there, so the caller's comparison fails and shows that text.
    std::wstring WaitForRecord() { return FLog.WaitForLines(1); }
    // Built with the fixture before the test body runs, so the variable is set before a child can
    // inherit it.
    vorn::test::TRecorderLog FLog;
};

}  // namespace

// A limit still belongs to the smaller unit: 1024 stays in bytes and 1048576 in KB, and one byte
// more changes the unit. At most two decimals are shown, without trailing zeros: 1025 / 1024 =
// 1.00098 gives "1 KB", 1536 / 1024 gives "1.5 KB", and 17062572032 / 1073741824 = 15.8908 gives
// "15.89 GB". Negative sizes stay in bytes.
TEST(WindowsText, FormatByteSizeBoundariesAndSeparator) {
    struct Case {
        std::int64_t Bytes;
        const wchar_t* Point;
        const wchar_t* Comma;
    } cases[] = {
        {0, L" bytes", L" bytes"},
        {1, L"1 bytes", L"1 bytes"},
        {1024, L"1024 bytes", L"1024 bytes"},
        {1025, L"1 KB", L"1 KB"},
        {1536, L"1.5 KB", L"1,5 KB"},
        {1048576, L"1024 KB", L"1024 KB"},
        {1048577, L"1 MB", L"1 MB"},
        {1073741824, L"1024 MB", L"1024 MB"},
        {1610612736, L"1.5 GB", L"1,5 GB"},
        {17062572032LL, L"15.89 GB", L"15,89 GB"},
        {-5, L"-5 bytes", L"-5 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteSize(c.Bytes, L'.'), c.Point) << c.Bytes;
        EXPECT_EQ(FormatByteSize(c.Bytes, L','), c.Comma) << c.Bytes;
    }
    // Without a separator given, the user's locale decides.
    wchar_t separator[8] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8), 0);
    EXPECT_EQ(FormatByteSize(1610612736), std::wstring(L"1") + separator + L"5 GB");
}

TEST(WindowsText, CollapseWhitespaceAndCleanString) {
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"  a\t\r\n  b ", true, true), L"a b");
    // The first flag covers tabs and the second line breaks; with its flag off, a run of those
    // characters stays as it is. No-break spaces become ordinary spaces and collapse even with
    // both flags off.
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"a\t\tb", false, true), L"a\t\tb");
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"a\r\nb", true, false), L"a\r\nb");
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"a\u00A0\u00A0b", false, false), L"a b");
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"a \t b", true, false), L"a b");
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L" x ", true, true), L"x");
    EXPECT_EQ(CollapseWhitespaceWithNoBreakSpaces(L"", true, true), L"");
    const TSysCharSet high = MakeCharRange(127, 255);
    // U+00E9 is 233, inside the set 127 to 255, and is removed; U+03B1 is 945, outside it, and
    // stays. The two spaces between them become one.
    EXPECT_EQ(CleanStringWithNoBreakSpaces(L"caf\u00E9  \u03B1", true, true, high), L"caf \u03B1");
    EXPECT_EQ(RemoveCharacters(L"a-b_c", MakeCharSet({'-', '_'})), L"abc");
}

TEST(WindowsText, SplitTextEndsAnItemAtEverySeparator) {
    struct Case {
        const wchar_t* Text;
        std::vector<std::wstring> Items;
    } cases[] = {
        {L"one,two", {L"one", L"two"}},
        {L"", {L""}},
        {L"word,", {L"word", L""}},
        {L",,", {L"", L"", L""}},
        {L" a , b", {L" a ", L" b"}},
    };
    TStringList list;
    // An item left from earlier use must not survive: SplitText replaces the list's content, which
    // the reuse of one list across the cases also checks.
    list.Add(L"stale");
    for (const auto& c : cases) {
        SplitText(list, c.Text, L",");
        std::vector<std::wstring> items(list.begin(), list.end());
        EXPECT_EQ(items, c.Items) << c.Text;
    }
    // The separator is matched as a whole string, not as a set of characters, so ";;" does not
    // produce an empty item between a and b. The one at the end still leaves an empty last item.
    SplitText(list, L"a;;b;;", L";;");
    EXPECT_EQ(std::vector<std::wstring>(list.begin(), list.end()), (std::vector<std::wstring>{L"a", L"b", L""}));
    EXPECT_TRUE(IsBlank(L" \t\r\n"));
    EXPECT_FALSE(IsBlank(L" x "));
}

TEST(WindowsShell, ShellURLForOnlyEverNamesAnAddress) {
    // The prefix has 17 characters, so with 283 more the text is 300 long. The result is cut to
    // 259, which is MAX_PATH less the terminating null.
    const std::wstring long300 = L"http://127.0.0.1/" + std::wstring(283, L'a');
    struct Case {
        std::wstring In, Out;
    } cases[] = {
        {L"www.brixom.example", L"http://www.brixom.example"},
        {L"http://x.example/a?b=1", L"http://x.example/a?b=1"},
        {L"https://x.example/", L"https://x.example/"},
        {L"mailto:help@x.example", L"mailto:help@x.example"},
        {L"ftp://files.x.example/", L"ftp://files.x.example/"},
        {L"HTTP://X.EXAMPLE", L"http://HTTP://X.EXAMPLE"},  // the scheme test is case-sensitive
        {L"   ", L""},
        {L"", L""},
        // A text that merely contains a scheme word cannot name a program or a file.
        {L"C:\\Windows\\notepad.exe#http", L"http://C:\\Windows\\notepad.exe#http"},
        {L"\\\\server\\share\\x.exe?mailto", L"http://\\\\server\\share\\x.exe?mailto"},
        {L"file:///C:/x.exe?ftp", L"http://file:///C:/x.exe?ftp"},
        {long300, long300.substr(0, 259)},
    };
    for (const auto& c : cases) EXPECT_EQ(ShellURLFor(c.In), c.Out) << WideToUtf8(c.In);
}

TEST(WindowsSession, IsCitrixSessionBySessionName) {
    const std::wstring saved = GetEnvironmentString(L"SESSIONNAME");
    // The name must begin with "ICA-" in upper case: the hyphen is required, and nothing needs to
    // follow it.
    struct Case {
        const wchar_t* Value;  // nullptr: unset
        bool Citrix;
    } cases[] = {
        {L"ICA-tcp#3", true}, {L"ICA-", true},      {L"ica-tcp#3", false}, {L"Console", false},
        {L"ICA", false},      {L"RDP-Tcp#1", false}, {nullptr, false},      {L"", false},
    };
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"SESSIONNAME", c.Value);
        // EXPECT lets the loop go on after a failed case, so the variable is still put back below.
        EXPECT_EQ(IsCitrixSession(), c.Citrix) << (c.Value ? WideToUtf8(c.Value) : "unset");
    }
    // An unset and an empty variable both read as an empty string, so either one is put back as
    // unset.
    SetEnvironmentVariableW(L"SESSIONNAME", saved.empty() ? nullptr : saved.c_str());
}

TEST(WindowsSession, GetEnvironmentString) {
    SetEnvironmentVariableW(L"VORN_TEST_VALUE", L"some value");
    EXPECT_EQ(GetEnvironmentString(L"VORN_TEST_VALUE"), L"some value");
    SetEnvironmentVariableW(L"VORN_TEST_VALUE", L"");
    EXPECT_EQ(GetEnvironmentString(L"VORN_TEST_VALUE"), L"");
    SetEnvironmentVariableW(L"VORN_TEST_VALUE", nullptr);
    EXPECT_EQ(GetEnvironmentString(L"VORN_TEST_VALUE"), L"");
}

TEST(WindowsSession, IsUACEnabledReadsEnableLUA) {
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    // The setting is machine-wide. The destructor writes the old value back, or deletes the value
    // if there was none, also when a check has failed.
    TScopedRegistryValue value(HKEY_LOCAL_MACHINE, key, L"EnableLUA");
    value.SetDword(1);
    EXPECT_TRUE(IsUACEnabled());
    value.SetDword(0);
    EXPECT_FALSE(IsUACEnabled());
    // Only a REG_DWORD of exactly 1 counts as enabled: another number, the string "1" and a
    // missing value all read as disabled.
    value.SetDword(2);
    EXPECT_FALSE(IsUACEnabled());
    value.SetString(L"1");
    EXPECT_FALSE(IsUACEnabled());
    value.Delete();
    EXPECT_FALSE(IsUACEnabled());
}

TEST(WindowsSession, IsLocalAdministratorUnderWinesAdministratorToken) {
    // Wine's token holds S-1-5-32-544; the answer must agree with the system's own membership test.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins));
    BOOL member = FALSE;
    // With a null token the system checks the calling thread's own identity, and it counts the
    // group only if it is enabled there.
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    FreeSid(admins);
    // Keeps the comparison below meaningful: without it, two answers of false would also agree.
    EXPECT_TRUE(member);
    EXPECT_EQ(IsLocalAdministrator(), member != FALSE);
}

TEST(WindowsFolders, SpecialFoldersAndTrailingDelimiters) {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // This folder comes without a trailing backslash, as GetWindowsDirectoryW gives it, while the
    // profile and temporary folders below end in one.
    EXPECT_TRUE(SameText(GetSpecialFolder(CSIDL_WINDOWS), windows));
    EXPECT_EQ(GetSpecialFolder(0x7FFF), L"");  // no such folder
    const std::wstring profile = GetUserProfileFolder();
    EXPECT_TRUE(SameText(profile, GetEnvironmentString(L"USERPROFILE") + L"\\")) << WideToUtf8(profile);
    const std::wstring temp = GetTempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    // Exactly one delimiter at the end, so that a file name can be appended directly.
    EXPECT_NE(temp.substr(temp.size() - 2), L"\\\\");
    EXPECT_NE(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    // Without the recorder program the launch tests cannot work; this check names that cause
    // directly.
    EXPECT_NE(GetFileAttributesW(RecorderPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsTempFiles, NamesHaveTheirFormAndAreNotCreated) {
    // The prefix, five random characters from A-Z and 0-9, then the extension as given.
    const std::wregex form(LR"(SS[A-Z0-9]{5}\.bmp)");
    const std::wstring name = GenerateTempFileName(L"SS", L".bmp", L"");
    const std::wstring folder = GetTempDirectory();
    // ASSERT, because the substr calls below need a name at least as long as the folder.
    ASSERT_EQ(name.substr(0, folder.size()), folder);
    EXPECT_TRUE(std::regex_match(name.substr(folder.size()), form)) << WideToUtf8(name);
    EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);

    // Only the first three characters of the prefix are used, so "Screen" becomes "Scr", and the
    // missing backslash after the folder is added.
    const std::wstring inFolder = GenerateTempFileName(L"Screen", L".jpg", L"C:\\users\\Public");
    EXPECT_TRUE(std::regex_match(inFolder, std::wregex(LR"(C:\\users\\Public\\Scr[A-Z0-9]{5}\.jpg)")))
        << WideToUtf8(inFolder);
    // A folder of blanks counts as no folder, and the name goes to the temporary folder.
    const std::wstring blankFolder = GenerateTempFileName(L"x", L"", L"  ");
    EXPECT_EQ(blankFolder.substr(0, folder.size()), folder);
}

TEST(WindowsTempFiles, BackToBackCallersNeverShareAName) {
    // Thousands of calls fall into the same clock tick; a generator seeded from the clock on every call would hand
    // the same name to consecutive callers.
    // The promise covers the last 256 names handed out; over thousands of five-letter names a chance repeat of an
    // old one is possible and allowed.
    std::vector<std::wstring> names;
    for (int i = 0; i < 3000; ++i) names.push_back(GenerateTempFileName(L"SS", L".bmp", L""));
    int repeats = 0;
    // Each name is compared with at most the 256 before it: for i = 300, j runs from 44 to 299.
    // Comparing all pairs would fail by chance now and then, since 3000 names make about 4.5
    // million pairs over 36^5, about 60 million, possible endings.
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i > 256 ? i - 256 : 0; j < i; ++j) repeats += names[i] == names[j];
    EXPECT_EQ(repeats, 0);
    std::set<std::wstring> strings;
    // Twelve characters allow 36^12 strings, so a repeat among 1000 points to the generator and
    // not to chance.
    for (int i = 0; i < 1000; ++i) strings.insert(RandomString(12));
    EXPECT_EQ(strings.size(), 1000u);
    const std::wstring s = RandomString(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(std::wstring(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").find(s[0]), std::wstring::npos);
}

TEST_F(RecorderTest, ExecuteFilePassesParametersAndFolder) {
    const int result = ExecuteFile(L"open", RecorderPath(), L"\"first arg\" second", SW_SHOWNORMAL,
                                   L"C:\\users\\Public");
    // The result follows the ShellExecute convention: values above 32 mean success, and 32 or less
    // is an error, as for the missing program below.
    EXPECT_GT(result, 32);
    // The quotes are gone because the recorder logs its parsed arguments, joined by "|". It writes
    // in text mode and the log is read as binary, so its line break appears as CR LF.
    EXPECT_EQ(WaitForRecord(), L"args=[first arg|second] dir=[C:\\users\\Public]\r\n");
    EXPECT_LE(ExecuteFile(L"open", GetApplicationFolder() + L"no-such-program.exe", L"", SW_SHOWNORMAL, L""), 32);
}

TEST_F(RecorderTest, ExecuteFileExWaitsForTheProcess) {
    DWORD pid = 12345;
    ASSERT_TRUE(ExecuteFileEx(RecorderPath(), L"--sleep=400 waited", L"C:\\users\\Public", SW_SHOWNORMAL, pid, L"open",
                              true));
    EXPECT_NE(pid, 0u);
    // The record is written before the sleep, and the wait returned only after the program ended.
    EXPECT_EQ(FLog.Text(), L"args=[--sleep=400|waited] dir=[C:\\users\\Public]\r\n");
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process) {  // the id may already be gone; if it is still known, the process has ended
        // A wait of zero only asks for the state: a process object is signalled once the process
        // has ended.
        EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

TEST_F(RecorderTest, ExecuteFileExWithoutWaitingReturnsTheProcessId) {
    DWORD pid = 0;
    ASSERT_TRUE(
        ExecuteFileEx(RecorderPath(), L"--sleep=1500 nowait", L"C:\\windows", SW_SHOWNORMAL, pid, L"open", false));
    ASSERT_NE(pid, 0u);
    // Opened while the recorder still sleeps; the handle keeps the process object, and with it the
    // exit code, available after the end.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);  // still sleeping: the call did not wait
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // 42 is the recorder's own exit code, so the id returned is that of the launched program and
    // not of a helper process.
    EXPECT_EQ(code, 42u);
    CloseHandle(process);
    EXPECT_EQ(WaitForRecord(), L"args=[--sleep=1500|nowait] dir=[C:\\windows]\r\n");
    // (A missing program is not tried here: without SEE_MASK_FLAG_NO_UI the shell shows its modal error box.)
}

TEST_F(RecorderTest, ShellOpenURLReachesTheRegisteredHttpHandler) {
    // The http handler of HKLM\Software\Classes (Wine ignores HKCU's) is pointed at the recorder for this test.
    TScopedRegistryValue handler(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command", L"");
    handler.SetString(L"\"" + RecorderPath() + L"\" \"%1\"");
    ShellOpenURL(L"127.0.0.1:9/probe?a=1&b=2");
    const std::wstring record = WaitForRecord();
    // Only the arguments are compared, as this test does not choose the handler's working folder.
    EXPECT_NE(record.find(L"args=[http://127.0.0.1:9/probe?a=1&b=2]"), std::wstring::npos) << WideToUtf8(record);
}

// RFC 6068: only the unreserved characters stay (and "@" in the address); everything else, line breaks and the
// characters that would start or end a header among them, is percent-encoded UTF-8.
TEST(WindowsMail, MailtoURLEncodesEverythingButTheUnreserved) {
    // An empty subject or body is left out together with its parameter name; the first one present
    // follows "?" and the second "&". Encoding works on UTF-8 bytes, so U+00FC becomes %C3%BC and
    // U+20AC becomes %E2%82%AC. A "?" inside the address is encoded too, or the rest would be read
    // as headers.
    const struct {
        const wchar_t *To, *Subject, *Body, *URL;
    } cases[] = {
        {L"help@x.example", L"", L"", L"mailto:help@x.example"},
        {L"help@x.example", L"[Support Request] CORP\\jdoe (10.0.0.5 - PC01)", L"",
         L"mailto:help@x.example?subject=%5BSupport%20Request%5D%20CORP%5Cjdoe%20%2810.0.0.5%20-%20PC01%29"},
        {L"a@x.example", L"", L"line 1\r\nline 2", L"mailto:a@x.example?body=line%201%0D%0Aline%202"},
        {L"a@x.example", L"a&b=c?d#e", L"100% \"sure\"",
         L"mailto:a@x.example?subject=a%26b%3Dc%3Fd%23e&body=100%25%20%22sure%22"},
        {L"a@x.example", L"J\u00fcrgen \u20ac", L"~_.-", L"mailto:a@x.example?subject=J%C3%BCrgen%20%E2%82%AC&body=~_.-"},
        {L"a?b@x.example", L"", L"", L"mailto:a%3Fb@x.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailtoURL(c.To, c.Subject, c.Body), c.URL) << WideToUtf8(c.URL);
}

TEST(WindowsMail, AMailtoHandlerIsFoundWhereTheShellLooks) {
    // View 0 is the process's own registry view instead of the helper's 64-bit default, so the
    // value lands where a lookup without a view flag reads it.
    TScopedRegistryValue handler(HKEY_LOCAL_MACHINE, L"Software\\Classes\\mailto\\shell\\open\\command", L"", 0);
    handler.SetString(L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"");
    EXPECT_TRUE(HasMailtoHandler());
    // Only the value goes and the key stays, so a command key without a command must not count as
    // a handler.
    handler.Delete();
    EXPECT_FALSE(HasMailtoHandler());
}

TEST(WindowsShell, ClipboardTakesUnicodeText) {
    // The letters and the euro sign would show a loss if the text had passed through a code page
    // that lacks one of them.
    const std::wstring text = L"<Report>\r\n  J\u00fcrgen \u03b2 \u20ac\r\n</Report>";
    SetClipboardText(text);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* p = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    // Copied while the memory is locked: the handle belongs to the clipboard, so it is neither
    // freed here nor used after the clipboard is closed.
    const std::wstring read = p ? p : L"(none)";
    if (p) GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(read, text);
}

namespace {

// The ids of the running processes whose program is AImage (a file name), from a snapshot of the system's list.
std::set<DWORD> ProcessesOf(const wchar_t* AImage) {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, AImage) == 0) ids.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

}  // namespace

// The shell opens the folder (Wine: a file window of its explorer.exe, which this test ends again by its process
// id); a folder that does not exist is an error.
TEST(WindowsShell, ShellOpenFolderAndSelectOpensTheFolder) {
    // The process id in the name keeps test processes that run at the same time apart.
    const std::wstring folder = GetTempDirectory() + L"vorn-open-folder-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : {L"a.txt", L"b.jpg"}) {
        HANDLE f = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(f);
    }
    // Taken before the call, so that explorer processes already running are neither taken for the
    // new window nor ended below.
    const std::set<DWORD> before = ProcessesOf(L"explorer.exe");
    EXPECT_NO_THROW(ShellOpenFolderAndSelect(folder, {L"a.txt", L"b.jpg"}));
    std::set<DWORD> started;
    // The window's process may appear only after the call returns, so new ids are collected until
    // there is at least one or the time runs out.
    WaitUntil([&] {
        for (DWORD id : ProcessesOf(L"explorer.exe"))
            if (!before.count(id)) started.insert(id);
        return !started.empty();
    });
    EXPECT_FALSE(started.empty()) << "no file window was opened";
    for (DWORD id : started) {
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 0);
            // TerminateProcess does not wait for the end; this does, before the folder is removed.
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    EXPECT_THROW(ShellOpenFolderAndSelect(folder + L"\\no-such-folder", {L"a.txt"}), EOSError);
    // The files go first, because RemoveDirectoryW removes only an empty folder.
    for (const wchar_t* name : {L"a.txt", L"b.jpg"}) DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW(folder.c_str());
}
