// The support e-mail under Wine: the system scan with its screenshot, and the whole action driven through the
// window, with a Simple MAPI provider of the tests as the default mail program.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "MailTestSupport.h"
#include "SupportRequest.h"
#include "SystemTestSupport.h"
#include "UiTestSupport.h"
#include "VornSystemInformation.h"
#include "VornWindows.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;
using orvel::test::JpegSize;
using orvel::test::TMapiCall;
using orvel::test::TMessageBoxWatcher;
using orvel::test::TTestMailProvider;
using vorn::WideToAnsi;
using vorn::WideToUtf8;
using vorn::test::HostPath;
using vorn::ui::test::Pump;

namespace {

// Nothing listens there: the internet test fails at once and no traffic leaves the machine.
constexpr const wchar_t* ClosedSite = L"http://127.0.0.1:1/";

std::wstring TempFolder() { return vorn::GetTempDirectory(); }

// The screenshot rules: SS, five characters of A-Z and 0-9, ".bmp", in the temporary folder, a JPEG of the screen.
void ExpectScreenshot(const std::wstring& AFile) {
    const std::filesystem::path path(AFile);
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("SS[A-Z0-9]{5}\\.bmp"))) << path.string();
    EXPECT_TRUE(vorn::SameText(path.parent_path().wstring() + L"\\", TempFolder())) << path.string();
    const auto size = JpegSize(AFile);
    EXPECT_EQ(size.Width, ::GetSystemMetrics(SM_CXSCREEN)) << path.string();
    EXPECT_EQ(size.Height, ::GetSystemMetrics(SM_CYSCREEN)) << path.string();
}

struct Scan : ::testing::Test {
    void SetUp() override { Application().Initialize(); }
    void TearDown() override {
        for (const auto& f : Files) ::DeleteFileW(f.c_str());
    }
    std::vector<std::wstring> Files;
};

}  // namespace

// Eleven notices in order with their texts and the request as sender; a cancel changes nothing; the record is
// this machine's; the application is restored afterwards.
TEST_F(Scan, FillsTheRequestWithNoticesAndAScreenshot) {
    TSupportRequest request(ClosedSite);
    std::vector<std::pair<int, std::wstring>> notices;
    request.OnProgress = [&](const vorn::TObject* S, int P, const std::wstring& M, bool& C) {
        EXPECT_EQ(S, &request);
        notices.emplace_back(P, M);
        C = true;
    };
    request.AddNetworkAdapter(L"from an earlier scan", L"", L"", false, L"", L"");
    ASSERT_TRUE(request.SystemScan());
    Files.push_back(request.Screenshot());

    const std::vector<std::pair<int, std::wstring>> expected = {
        {0, L"Quantify the interface..."},
        {10, L"Compressing the neural network..."},
        {20, L"Indexing the primary microchip..."},
        {30, L"Re-polarize the ventral thorium deflector..."},
        {40, L"Starting nanowave combustion engine..."},
        {50, L"Fluctuating singularity, running diagnostic..."},
        {60, L"Aligning matter stream plasma..."},
        {70, L"Overheating singularity, overloading crystal..."},
        {80, L"Charging flux capacitor..."},
        {90, L"Being uber-efficient..."},
        {100, L"Querying the Whatchamacallit..."},
    };
    EXPECT_EQ(notices, expected);
    ExpectScreenshot(request.Screenshot());
    EXPECT_FALSE(Application().Minimized());
    EXPECT_FALSE(request.InternetAvailable());

    vorn::TVornSystemInformation information;
    EXPECT_EQ(request.NetworkHostName(), information.NetworkComputerName());
    EXPECT_EQ(request.ContactName(), information.NetworkUserName());
    EXPECT_EQ(request.NetworkUsername(), information.NetworkUserName());
    EXPECT_EQ(request.OperatingSystem(), information.OSVersion());
    EXPECT_EQ(request.NetworkIPAddress(), information.NetworkIPAddress());
    EXPECT_EQ(request.MemoryTotalPhysical(), information.MemoryTotalPhysical());
    EXPECT_EQ(request.LocalAdministrator(), vorn::IsLocalAdministrator());
    std::wstring drives;
    for (int i = 0; i < information.DriveList().Count(); ++i) drives += information.DriveList()[i] + L"\r\n";
    EXPECT_EQ(request.StorageDetails(), drives);
    // The adapters of this scan replace those of the earlier one.
    ASSERT_EQ(request.NetworkAdapters().size(), information.NetworkAdapters().size());
    for (std::size_t i = 0; i < request.NetworkAdapters().size(); ++i)
        EXPECT_EQ(request.NetworkAdapters()[i]->AdapterName(), information.NetworkAdapters()[i]->AdapterName());
    EXPECT_TRUE(request.CompanyName().empty());
    EXPECT_EQ(request.SubmitRequest(), 0);
}

TEST_F(Scan, EveryScanLeavesItsOwnScreenshot) {
    TSupportRequest request(ClosedSite);
    ASSERT_TRUE(request.SystemScan());
    const std::wstring first = request.Screenshot();
    Files.push_back(first);
    ASSERT_TRUE(request.SystemScan());
    Files.push_back(request.Screenshot());
    EXPECT_NE(request.Screenshot(), first);
    EXPECT_NE(::GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectScreenshot(request.Screenshot());
}

// A temporary folder that cannot take the file: the scan answers false, leaves no file, and restores the
// application all the same.
TEST_F(Scan, AScreenshotThatCannotBeSavedFailsTheScan) {
    wchar_t saved[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    const std::wstring missing = TempFolder() + L"vorn-no-such-folder\\";
    ::SetEnvironmentVariableW(L"TMP", missing.c_str());
    TSupportRequest request(ClosedSite);
    const bool scanned = request.SystemScan();
    ::SetEnvironmentVariableW(L"TMP", saved[0] ? saved : nullptr);
    EXPECT_FALSE(scanned);
    EXPECT_EQ(request.Screenshot().rfind(missing, 0), 0u) << WideToUtf8(request.Screenshot());
    EXPECT_EQ(::GetFileAttributesW(request.Screenshot().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Application().Minimized());
    EXPECT_TRUE(request.NetworkHostName().empty());  // nothing after the failing step was filled
}

// ---------------------------------------------------------------------------------------------------------------
// The e-mail action through the window

namespace {

struct Mail : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Application().SetTitle(L"Brixom Assistance");
        TAssistanceServices services;
        services.OpenFolder = [this](const std::wstring& AFolder, const std::vector<std::wstring>& AFiles) {
            OpenedFolders.push_back({AFolder, AFiles});
        };
        Form = std::make_unique<TfrmAssistance>(
            std::move(services),
            TDeploymentValues{L"help@orvel.example", L"555 0100", L"https://www.orvel.example/", L"go.orvel.example",
                              ClosedSite, L"http://127.0.0.1:1/autoupdate.ini", L""});
        Form->SetCommandLine({});
        Application().ShowApplication();
        ::SendMessageW(Form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
        Pump();
        ::GetWindowRect(Form->Handle(), &WindowPlace);
    }
    void TearDown() override {
        if (Form && Form->SupportRequest()) ::DeleteFileW(Form->SupportRequest()->Screenshot().c_str());
        Form.reset();
        Pump();
    }
    // A click on the window's first menu button, "Help me Email Support".
    void ClickEmail() {
        vorn::ui::TControl& button = Form->ScrollBoxMenu->Controls(0);
        ASSERT_EQ(static_cast<vorn::ui::TButton&>(button).Caption(), L"Help me Email Support");
        ::SendMessageW(button.Handle(), BM_CLICK, 0, 0);
        Pump();
    }

    TTestMailProvider Provider{HostPath(ORVEL_TEST_MAPI_DLL)};
    std::unique_ptr<TfrmAssistance> Form;
    RECT WindowPlace{};  // where the window is on screen when the test begins
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> OpenedFolders;
};

}  // namespace

TEST_F(Mail, OneClickScansAndHandsTheReportAndScreenshotToTheMailProgram) {
    ClickEmail();
    const std::vector<TMapiCall> calls = Provider.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const TMapiCall& call = calls[0];
    const TSupportRequest& request = *Form->SupportRequest();
    EXPECT_EQ(call.Flags, 0x9u);  // MAPI_LOGON_UI | MAPI_DIALOG
    ASSERT_EQ(call.Recipients.size(), 1u);
    EXPECT_EQ(call.Recipients[0].Class, 1u);  // MAPI_TO
    EXPECT_EQ(call.Recipients[0].Name, "help@orvel.example");
    EXPECT_EQ(call.Recipients[0].Address, "help@orvel.example");
    EXPECT_EQ(call.Subject, WideToAnsi(L"[Support Request] " + request.NetworkDomain() + L"\\" +
                                       request.NetworkUsername() + L" (" + request.NetworkIPAddress() + L" - " +
                                       request.NetworkHostName() + L")"));
    EXPECT_EQ(call.Body, WideToAnsi(request.AsXML()));
    EXPECT_EQ(call.Body.rfind("<?xml version=\"1.0\" ?>\r\n<Report>\r\n", 0), 0u);
    ASSERT_EQ(call.Files.size(), 1u);
    EXPECT_EQ(call.Files[0].Path, WideToAnsi(request.Screenshot()));
    EXPECT_EQ(call.Files[0].Name, std::filesystem::path(request.Screenshot()).filename().string());
    ExpectScreenshot(request.Screenshot());
    // The screenshot shows the desktop, not the window that was in front of it (nor the progress window, which
    // comes after it), and the progress window was gone when the mail program got the message.
    EXPECT_EQ(orvel::test::BrightPixelsIn(request.Screenshot(), WindowPlace), 0);
    EXPECT_EQ(call.ProgressShown, 0);
    // The window went to the tray while the mail program had the message, and stays there.
    EXPECT_FALSE(Form->IsAssistanceVisible());
    EXPECT_FALSE(Application().Minimized());
}

// The user closes the compose window without sending: nothing is said.
TEST_F(Mail, ACancelledMessageIsSilent) {
    Provider.Answer("cancel");
    TMessageBoxWatcher boxes;
    ClickEmail();
    EXPECT_EQ(Provider.Calls().size(), 1u);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(Form->IsAssistanceVisible());
}

// Every refusal of a working mail program reaches the user in the exception dialog (no mail program at all is
// the hand-over below).
TEST_F(Mail, MailErrorsReachTheUser) {
    const struct {
        const char* Answer;
        bool Registered;
        const wchar_t* Text;
    } cases[] = {
        {"failure", true, L"General MAPI failure (MAPI error 2)"},
        {"attachment", true, L"An attachment could not be opened (MAPI error 12)"},
    };
    for (const auto& c : cases) {
        Provider.Answer(c.Answer);
        if (!c.Registered) Provider.Unregister();
        const std::size_t before = Provider.Calls().size();
        {
            TMessageBoxWatcher boxes;
            Form->ShowAssistance();
            ClickEmail();
            vorn::ui::test::PumpUntil([&] { return !boxes.Texts().empty(); }, 5000);
            const auto texts = boxes.Texts();
            ASSERT_EQ(texts.size(), 1u) << c.Answer;
            EXPECT_NE(texts[0].find(c.Text), std::wstring::npos) << WideToUtf8(texts[0]);
            EXPECT_EQ(texts[0].rfind(L"Exception|", 0), 0u) << WideToUtf8(texts[0]);
            EXPECT_NE(texts[0].find(L"Class: EVornMapiError"), std::wstring::npos) << WideToUtf8(texts[0]);
        }
        EXPECT_EQ(Provider.Calls().size(), before + (c.Registered ? 1 : 0)) << c.Answer;
        EXPECT_FALSE(Form->IsAssistanceVisible()) << c.Answer;
        Provider.Register();
    }
}

// A scan that fails shows "Failed to obtain system information." over the visible window; no mail is composed.
TEST_F(Mail, AFailedScanIsShownAndSendsNothing) {
    wchar_t saved[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    const std::wstring missing = TempFolder() + L"vorn-no-such-folder\\";
    ::SetEnvironmentVariableW(L"TMP", missing.c_str());
    TMessageBoxWatcher boxes;
    ClickEmail();
    vorn::ui::test::PumpUntil([&] { return !boxes.Texts().empty(); }, 5000);
    ::SetEnvironmentVariableW(L"TMP", saved[0] ? saved : nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Brixom Assistance|Failed to obtain system information."});
    EXPECT_TRUE(Provider.Calls().empty());
    EXPECT_TRUE(Form->IsAssistanceVisible());
}

// The side panel's e-mail link runs the same action, and a click that arrives while one runs starts no second
// mail.
TEST_F(Mail, TheMailLinkRunsTheSameActionOnce) {
    // Waiting in the queue: the scan lets it through while the first action runs.
    vorn::ui::TControl& button = Form->ScrollBoxMenu->Controls(0);
    ::PostMessageW(button.Handle(), BM_CLICK, 0, 0);
    const int w = Form->HTMLabel1->Width(), h = Form->HTMLabel1->Height();
    bool clicked = false;
    for (int y = 0; y < h && !clicked; ++y)
        for (int x = 0; x < w && !clicked; ++x)
            if (!Form->HTMLabel1->AnchorAt(x, y).empty()) {
                ::SendMessageW(Form->HTMLabel1->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                clicked = true;
            }
    ASSERT_TRUE(clicked);
    Pump();
    EXPECT_EQ(Provider.Calls().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------
// No Simple MAPI mail program: the request reaches the desk by the user's hand

namespace {

std::string FileBytes(const std::wstring& APath) {
    std::ifstream in(std::filesystem::path(APath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!::OpenClipboard(nullptr)) return L"(the clipboard could not be opened)";
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT))
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = p;
            ::GlobalUnlock(data);
        }
    ::CloseClipboard();
    return text;
}

// RFC 3986 percent-decoding into UTF-8, then wide text.
std::wstring PercentDecoded(const std::wstring& AText) {
    std::string bytes;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == L'%' && i + 2 < AText.size()) {
            bytes += static_cast<char>(std::stoi(WideToUtf8(AText.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += static_cast<char>(AText[i]);
        }
    }
    return vorn::Utf8ToWide(bytes);
}

// The user's Documents (CSIDL_PERSONAL) moved to a fresh folder of the test for the object's life.
class TDocumentsFolder {
public:
    TDocumentsFolder()
        : FValue(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                 L"Personal", 0) {
        FPath = TempFolder() + L"vorn-documents-" + std::to_wstring(::GetCurrentProcessId());
        std::filesystem::remove_all(std::filesystem::path(FPath));
        std::filesystem::create_directories(std::filesystem::path(FPath));
        FValue.SetString(FPath, REG_EXPAND_SZ);
    }
    ~TDocumentsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(FPath), ignored);
    }
    const std::wstring& Path() const { return FPath; }
    // The folders made under "Orvel Support".
    std::vector<std::wstring> HandOverFolders() const {
        std::vector<std::wstring> folders;
        std::error_code ignored;
        const std::filesystem::path parent(FPath + L"\\Orvel Support");
        for (const auto& e : std::filesystem::directory_iterator(parent, ignored))
            folders.push_back(e.path().wstring() + L"\\");
        return folders;
    }

private:
    vorn::test::TScopedRegistryValue FValue;
    std::wstring FPath;
};

}  // namespace

// The report and the screenshot are saved as they would have gone out, the report is on the clipboard, the folder
// opens with both files selected, a new message to the desk opens through the user's mailto: handler when there is
// one (the recorder program here), and one plain message says what to do, with the support telephone number.
TEST_F(Mail, WithoutAMailProgramTheRequestIsHandedToTheUser) {
    Provider.Unregister();
    orvel::testing::TLogRecorder log;
    vorn::test::TScopedRegistryValue handler(HKEY_LOCAL_MACHINE,
                                             L"Software\\Classes\\mailto\\shell\\open\\command", L"", 0);
    for (const bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "with a mailto handler" : "without a mailto handler");
        TDocumentsFolder documents;
        vorn::test::TRecorderLog recorder;
        if (withHandler)
            handler.SetString(L"\"" + HostPath(ORVEL_TEST_RECORDER_EXE) + L"\" \"%1\"");
        else
            handler.Delete();
        OpenedFolders.clear();
        log.Messages.clear();
        std::vector<std::wstring> texts;
        {
            TMessageBoxWatcher boxes;
            Form->ShowAssistance();
            ClickEmail();
            vorn::ui::test::PumpUntil([&] { return !boxes.Texts().empty(); }, 10000);
            texts = boxes.Texts();
        }
        EXPECT_TRUE(Provider.Calls().empty());
        const TSupportRequest& request = *Form->SupportRequest();
        const std::wstring subject = L"[Support Request] " + request.NetworkDomain() + L"\\" +
                                     request.NetworkUsername() + L" (" + request.NetworkIPAddress() + L" - " +
                                     request.NetworkHostName() + L")";

        // Two files in a folder of their own, byte for byte what the e-mail would have carried.
        const auto folders = documents.HandOverFolders();
        ASSERT_EQ(folders.size(), 1u);
        const std::wstring folder = folders[0];
        const std::regex stamped(R"(.*\\Orvel Support\\\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\\)");
        EXPECT_TRUE(std::regex_match(WideToUtf8(folder), stamped)) << WideToUtf8(folder);
        EXPECT_EQ(FileBytes(folder + L"Support request.xml"), WideToAnsi(request.AsXML()));
        EXPECT_EQ(FileBytes(folder + L"Screenshot.jpg"), FileBytes(request.Screenshot()));
        EXPECT_EQ(ClipboardText(), request.AsXML());
        ASSERT_EQ(OpenedFolders.size(), 1u);
        EXPECT_TRUE(vorn::SameText(OpenedFolders[0].first, folder)) << WideToUtf8(OpenedFolders[0].first);
        EXPECT_EQ(OpenedFolders[0].second, (std::vector<std::wstring>{L"Support request.xml", L"Screenshot.jpg"}));

        // The message: what to do, and the telephone number; no exception dialog.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(L"Brixom Assistance|", 0), 0u) << WideToUtf8(texts[0]);
        EXPECT_NE(texts[0].find(L"555 0100"), std::wstring::npos) << WideToUtf8(texts[0]);
        EXPECT_NE(texts[0].find(L"Support request.xml"), std::wstring::npos) << WideToUtf8(texts[0]);
        EXPECT_NE(texts[0].find(folder), std::wstring::npos) << WideToUtf8(texts[0]);
        if (withHandler) {
            EXPECT_NE(texts[0].find(L"A new message to help@orvel.example has opened"), std::wstring::npos)
                << WideToUtf8(texts[0]);
            // The handler got the whole address: the mailbox, the e-mail's subject, a body naming both files.
            const std::wstring record = recorder.WaitForLines(1);
            const std::wstring prefix = L"args=[mailto:help@orvel.example?subject=";
            ASSERT_EQ(record.rfind(prefix, 0), 0u) << WideToUtf8(record);
            const std::wstring url = record.substr(6, record.find(L"] dir=") - 6);
            const std::size_t body = url.find(L"&body=");
            ASSERT_NE(body, std::wstring::npos) << WideToUtf8(url);
            EXPECT_EQ(PercentDecoded(url.substr(prefix.size() - 6, body - (prefix.size() - 6))), subject);
            EXPECT_NE(PercentDecoded(url.substr(body + 6)).find(L"\"Screenshot.jpg\" from the folder " + folder),
                      std::wstring::npos)
                << WideToUtf8(url);
            EXPECT_EQ(url.find_first_of(L" \r\n\"&", body + 1), std::wstring::npos) << "not percent-encoded";
        } else {
            EXPECT_NE(texts[0].find(L"by e-mail to help@orvel.example"), std::wstring::npos) << WideToUtf8(texts[0]);
            EXPECT_TRUE(recorder.Text().empty());
        }
        // Each step is in the log.
        const auto logged = [&](const std::wstring& AStart) {
            return std::any_of(log.Messages.begin(), log.Messages.end(),
                               [&](const std::wstring& m) { return m.rfind(AStart, 0) == 0; });
        };
        EXPECT_TRUE(logged(L"The support e-mail cannot go through Simple MAPI"));
        EXPECT_TRUE(logged(L"Support request saved in " + folder));
        EXPECT_TRUE(logged(L"Support request put on the clipboard"));
        EXPECT_TRUE(logged(withHandler ? L"New message to help@orvel.example opened" : L"No program takes mailto:"));
        EXPECT_FALSE(Form->IsAssistanceVisible());
    }
}
