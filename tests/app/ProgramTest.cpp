// The real program started as a user would: a second start asks the first to show itself and ends with exit
// code 0; WM_USER with wParam 3 ends the first, and so does a start with /EXIT; what it logs arrives as datagrams at the collector on port 9559;
// its window's texts, accessible names and roles are read from this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <oleacc.h>

#include <functional>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "ProgramTestSupport.h"

using namespace programtest;

TEST(SingleInstance, SecondStartShowsTheFirstAndEnds) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    TStartedProcess first(L"/hide");
    ASSERT_TRUE(first.Started()) << first.StartError();
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(first.Id())) != nullptr; }));
    // The first activation builds the menu (X and five buttons) and hides the window (the switch in lower case).
    ASSERT_TRUE(WaitFor([&] { return ButtonCount(window) == 6 && !::IsWindowVisible(window); }));
    ::WaitForInputIdle(first.Handle(), 30000);

    {
        TStartedProcess second(L"");
        ASSERT_TRUE(second.Started()) << second.StartError();
        EXPECT_EQ(second.WaitExit(), 0u);
    }
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }));
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(r.left, ::GetSystemMetrics(SM_CXSCREEN) / 2 - 400);  // shown centred
    EXPECT_EQ(r.top, ::GetSystemMetrics(SM_CYSCREEN) / 2 - 240);

    // A start while the window is visible also ends at once, and the window stays.
    {
        TStartedProcess third(L"");
        EXPECT_EQ(third.WaitExit(), 0u);
    }
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(FindAssistanceWindow(first.Id()), window);

    // Close hides, it does not end the program.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(window); }));
    EXPECT_EQ(first.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));

    ::PostMessageW(window, WM_USER, 3, 0);
    EXPECT_EQ(first.WaitExit(), 0u);
    EXPECT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr);
}

// "/EXIT" ends the running assistant as its Exit does (before an installation over it), and ends with 0; with
// none running it ends with 0 at once.
TEST(SingleInstance, ExitEndsTheRunningAssistant) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    TStartedProcess first(L"/HIDE");
    ASSERT_TRUE(first.Started()) << first.StartError();
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(first.Id())) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return ButtonCount(window) == 6; }));
    {
        TStartedProcess exit(L"/EXIT");
        ASSERT_TRUE(exit.Started()) << exit.StartError();
        EXPECT_EQ(exit.WaitExit(), 0u);
    }
    EXPECT_EQ(first.WaitExit(0), 0u) << "the running assistant was still there when /EXIT ended";
    TStartedProcess again(L"/exit");
    EXPECT_EQ(again.WaitExit(), 0u);
    EXPECT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr);
}

namespace {

// Receives at the collector until a datagram whose text field is AText has arrived (bounded); answers its fields,
// or nothing. Every datagram received is kept in AReceived.
std::vector<std::string> WaitForText(logtest::UdpCollector& ACollector, std::vector<std::vector<std::string>>& AReceived,
                                     const std::string& AText, DWORD AMaxMs = 60000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    for (;;) {
        for (const auto& fields : AReceived)
            if (fields.size() == 7 && fields[6] == AText) return fields;
        if (::GetTickCount64() > end) return {};
        const std::string datagram = ACollector.Receive(200);
        if (datagram != "<timeout>" && datagram != "<error>") AReceived.push_back(logtest::DatagramFields(datagram));
    }
}

std::string Dump(const std::vector<std::vector<std::string>>& AReceived) {
    std::string out;
    for (const auto& fields : AReceived) {
        for (const auto& f : fields) out += f + "|";
        out += "\n";
    }
    return out;
}

}  // namespace

// The settings line comes first, from the main thread, then the window's steps as they happen, until the end.
TEST(ProgramLog, SettingsLineAndStepsReachTheCollector) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    logtest::UdpCollector collector(9559);  // throws when the port is taken
    std::vector<std::vector<std::string>> received;
    TStartedProcess first(L"/Hide");
    ASSERT_TRUE(first.Started()) << first.StartError();

    const auto settings = WaitForText(
        collector, received,
        "ApplicationName: Orvel Assistance, LogLevel: Debug, OutputToRemoteLog: True, OutputToLogFile: False, "
        "OutputToDebugger: False, OutputToEventLog: False, Filename: , Hostname: localhost, Port: 9559");
    ASSERT_EQ(settings.size(), 7u) << Dump(received);
    EXPECT_EQ(settings[0], "Orvel Assistance");
    EXPECT_EQ(settings[4], "TVornLog");
    EXPECT_EQ(settings[5], "INFORMATION");
    const std::string mainThread = settings[2];

    const struct {
        const char* Text;
        std::function<void(HWND)> Then;
    } steps[] = {
        {"Started", nullptr},
        {"Hidden by the command line: /Hide", [](HWND W) { ::PostMessageW(W, WM_USER, 1, 0); }},
        {"Message WM_USER 1 received", [](HWND W) { ::PostMessageW(W, WM_USER, 3, 0); }},
        {"Message WM_USER 3 received", nullptr},
        {"Exiting", nullptr},
    };
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(first.Id())) != nullptr; }));
    for (const auto& step : steps) {
        const auto fields = WaitForText(collector, received, step.Text);
        ASSERT_EQ(fields.size(), 7u) << step.Text << "\n" << Dump(received);
        EXPECT_EQ(fields[2], mainThread) << step.Text;
        EXPECT_EQ(fields[4], "TfrmAssistance") << step.Text;
        EXPECT_EQ(fields[5], "INFORMATION") << step.Text;
        if (step.Then) step.Then(window);
    }
    EXPECT_EQ(first.WaitExit(), 0u);
}

// The window's painted controls read from this process: the window texts of those with windows, and through
// oleacc the accessible names and roles of all (the windowless ones as parts of their parent window's object).
TEST(Accessibility, PaintedControlsReadFromAnotherProcess) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    TStartedProcess program(L"");
    ASSERT_TRUE(program.Started()) << program.StartError();
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(program.Id())) != nullptr; }));
    // The first refresh fills in the address.
    std::vector<TChildText> children;
    ASSERT_TRUE(WaitFor([&] {
        children = ChildTexts(window);
        const TChildText* ip = FindPart(children, L"IP Address: ", true);
        return ip && ip->Text.size() > 12;
    })) << DumpChildren(children);

    const struct {
        const wchar_t* Class;  // null: a windowless part of its parent window (a label, an LED, the mascot)
        const wchar_t* Text;   // the whole text, or its start when Prefix
        bool Prefix;
        LONG Role;  // 0: not asked through oleacc
    } expected[] = {
        {nullptr, L"How can I help?", false, ROLE_SYSTEM_STATICTEXT},
        {nullptr, L"IP Address: ", true, 0},
        {nullptr, L"VNC Server", false, 0},
        {nullptr, L"Internet", false, 0},
        // The internet test goes to a closed port.
        {nullptr, L"Internet: not connected", false, ROLE_SYSTEM_STATICTEXT},
        {nullptr, L"VNC Server: ", true, 0},
        {nullptr, L"Orvel Assistance mascot", false, ROLE_SYSTEM_GRAPHIC},
        {L"TVornHtmlLabel", L"Phone: ", true, ROLE_SYSTEM_LINK},
    };
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const auto& e : expected) {
        SCOPED_TRACE(Narrow(e.Class ? e.Class : L"part") + " " + Narrow(e.Text));
        const TChildText* child = e.Class ? FindChild(children, e.Class, e.Text) : FindPart(children, e.Text, e.Prefix);
        ASSERT_NE(child, nullptr) << DumpChildren(children);
        if (!e.Prefix) {
            EXPECT_EQ(child->Text, e.Text);
        }
        if (e.Role == 0) continue;
        IAccessible* object = nullptr;
        ASSERT_EQ(::AccessibleObjectFromWindow(child->Handle, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                               reinterpret_cast<void**>(&object)),
                  S_OK);
        ASSERT_NE(object, nullptr);
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = child->ChildId;
        BSTR name = nullptr;
        EXPECT_EQ(object->get_accName(self, &name), S_OK);
        EXPECT_EQ(std::wstring(name ? name : L""), child->Text);
        ::SysFreeString(name);
        VARIANT role{};
        EXPECT_EQ(object->get_accRole(self, &role), S_OK);
        EXPECT_EQ(role.vt, VT_I4);
        EXPECT_EQ(role.lVal, e.Role);
        object->Release();
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    const TChildText* vnc = FindPart(children, L"VNC Server: ", true);
    ASSERT_NE(vnc, nullptr);
    EXPECT_TRUE(vnc->Text == L"VNC Server: running" || vnc->Text == L"VNC Server: not running") << Narrow(vnc->Text);

    ::PostMessageW(window, WM_USER, 3, 0);
    EXPECT_EQ(program.WaitExit(), 0u);
}
