// The support request's record: its report written and read back, the adapter text, and the URL test against the
// HTTP client's test peers on 127.0.0.1.
#include "SupportRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetPeers.h"
#include "VornXML.h"

using namespace orvel;
using vorn::WideToUtf8;

namespace {

// A request whose log lines are kept, and whose URL test the tests may call.
class TRecordingRequest : public TSupportRequestBase {
public:
    using TSupportRequestBase::TestURL;
    // The suffix makes the force flag visible in the kept text, so a test comparing a whole line
    // also checks that the line was not forced.
    void Log(const std::wstring& AMessage, bool AForce) const override {
        Logged.push_back(AMessage + (AForce ? L" (forced)" : L""));
    }
    // Only the exception's message is kept; the second argument is dropped, so tests can count
    // errors but cannot see the context passed with them.
    void Error(const std::exception& AException, const std::wstring&) const override {
        Errors.push_back(vorn::ExceptionMessage(AException));
    }
    // Both lists are mutable because the overrides that fill them are const.
    mutable std::vector<std::wstring> Logged;
    mutable std::vector<std::wstring> Errors;
};

// Gives one request values that exercise the writer: markup characters in vendor and model, line
// breaks inside and at the end of the storage text, a control character in an adapter's name and
// address, and an adapter with empty fields. The booleans alternate, so two swapped neighbours
// would show.
void Fill(TSupportRequestBase& R) {
    R.SetNetworkHostName(L"PC01");
    R.SetOperatingSystem(L"Windows 10 (Version 10.0, Build 18362, x64)");
    R.SetSystemUptime(L"0 Days 1 Hours 2 Minutes 3 Seconds");
    R.SetHardwareVendor(L"Vendor & Sons");
    R.SetHardwareModel(L"<Model>");
    R.SetMemoryTotalPhysical(L"16 GB");
    R.SetStorageDetails(L"C:\\ - Fixed Drive (Usage: 40%)\r\nD:\\ - CD-ROM Drive\r\n");
    R.SetVideoCardDetails(L"Wine Adapter");
    R.SetSessionRDP(true);
    R.SetSessionCitrix(false);
    R.SetLocalAdministrator(true);
    R.SetUACEnabled(false);
    R.SetNetworkUsername(L"jdoe");
    R.SetNetworkDomain(L"CORP");
    R.SetNetworkDNSServers(L"10.0.0.1 10.0.0.2");
    R.SetNetworkIPAddress(L"10.0.0.5");
    R.SetNetworkIPAddresses(L"10.0.0.5\r\n");
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // written in one piece, \x010 would be the single character 0x10. The last two arguments are
    // the DHCP server and then the gateway, the reverse of their order in the report's attributes.
    R.AddNetworkAdapter(L"eth\x01" L"0", L"10.0.0.5\x01", L"00-11-22-33-44-55", true, L"10.0.0.1", L"10.0.0.254");
    R.AddNetworkAdapter(L"wlan0", L"", L"66-77", false, L"", L"");
}

// What AsXML must give for the values of Fill, so the two have to be changed together. Element
// text is cleaned but attributes are not: the adapter name loses its \x01 and reads eth0, while
// IPAddresses keeps it. The line break between the two drives becomes one blank and the one at the
// end disappears. The two values set by SetNetworkIPAddress and SetNetworkIPAddresses have no
// element here.
const wchar_t* const FilledReport =
    L"<?xml version=\"1.0\" ?>\r\n"
    L"<Report>\r\n"
    L"  <NetworkHostname>PC01</NetworkHostname>\r\n"
    L"  <OperatingSystem>Windows 10 (Version 10.0, Build 18362, x64)</OperatingSystem>\r\n"
    L"  <SystemUptime>0 Days 1 Hours 2 Minutes 3 Seconds</SystemUptime>\r\n"
    L"  <HardwareVendor>Vendor &amp; Sons</HardwareVendor>\r\n"
    L"  <HardwareModel>&lt;Model&gt;</HardwareModel>\r\n"
    L"  <MemoryTotalPhysical>16 GB</MemoryTotalPhysical>\r\n"
    L"  <StorageDetails>C:\\ - Fixed Drive (Usage: 40%) D:\\ - CD-ROM Drive</StorageDetails>\r\n"
    L"  <VideoCardDetails>Wine Adapter</VideoCardDetails>\r\n"
    L"  <SessionRDP>True</SessionRDP>\r\n"
    L"  <SessionCitrix>False</SessionCitrix>\r\n"
    L"  <LocalAdministrator>True</LocalAdministrator>\r\n"
    L"  <UACEnabled>False</UACEnabled>\r\n"
    L"  <NetworkUsername>jdoe</NetworkUsername>\r\n"
    L"  <NetworkDomain>CORP</NetworkDomain>\r\n"
    L"  <NetworkDNSServers>10.0.0.1 10.0.0.2</NetworkDNSServers>\r\n"
    L"  <NetworkAdapters>\r\n"
    L"    <Name IPAddresses=\"10.0.0.5\x01\" MACAddress=\"00-11-22-33-44-55\" Gateway=\"10.0.0.254\" DHCP=\"True\" "
    L"DHCPServer=\"10.0.0.1\">eth0</Name>\r\n"
    L"    <Name IPAddresses=\"\" MACAddress=\"66-77\" Gateway=\"\" DHCP=\"False\" DHCPServer=\"\">wlan0</Name>\r\n"
    L"  </NetworkAdapters>\r\n"
    L"</Report>\r\n";

}  // namespace

TEST(SupportRequestReport, WritesTheReportInOrderCleanedWithBooleanWords) {
    TSupportRequestBase request;
    Fill(request);
    // Comparing the whole text fixes the order of elements, the indentation and the line ends as
    // well as the values.
    EXPECT_EQ(WideToUtf8(request.AsXML()), WideToUtf8(FilledReport));

    // A request with nothing set still writes its elements: empty text and an empty adapter list
    // become self-closing tags, and an unset boolean is written as False.
    TSupportRequestBase empty;
    const std::wstring text = empty.AsXML();
    EXPECT_NE(text.find(L"  <NetworkHostname />\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"  <SessionRDP>False</SessionRDP>\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"  <NetworkAdapters />\r\n</Report>\r\n"), std::wstring::npos);
}

// clean(): the report's character filter, then white space made single blanks, trimmed.
TEST(SupportRequestReport, ValuesAreCleanedByTheFilter) {
    struct Case {
        std::wstring Value;
        std::wstring Written;
    };
    // Built by appending because the first character is a null, which would end a string made from
    // a plain literal. Of the 256 characters only 33 to 126 are left, 94 in all, five of them
    // written as entities; the blank at 32 goes because it ends up at the start.
    std::wstring everyLatin1;
    for (wchar_t c = 0; c <= 255; ++c) everyLatin1 += c;
    // The literals are split where a letter after an escape would be read as another hex digit, as
    // in \x01b. The last case puts half of a surrogate pair at each end and expects both to stay,
    // so the filter must not drop unpaired halves.
    const Case cases[] = {
        {L"  two\r\nlines\twith  double  spaces \r\n", L"two lines with double spaces"},
        {L"caf\u00e9 20\u00b0 \u00a0nbsp", L"caf 20 nbsp"},  // 128 to 255 go, the no-break space with them
        {L"\u03b1\u03b2\u03b3 \u4e2d\u6587", L"\u03b1\u03b2\u03b3 \u4e2d\u6587"},  // above 255 stays
        {L"a\x01" L"b\x7f" L"c\x1f" L"d\x0b\x0c", L"abcd"},
        {everyLatin1, L"!&quot;#$%&amp;&apos;()*+,-./0123456789:;&lt;=&gt;?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                      L"abcdefghijklmnopqrstuvwxyz{|}~"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x" + std::wstring(1, static_cast<wchar_t>(0xDFFF)),
         std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x" + std::wstring(1, static_cast<wchar_t>(0xDFFF))},
    };
    for (const Case& c : cases) {
        TSupportRequestBase request;
        request.SetHardwareModel(c.Value);
        const std::wstring text = request.AsXML();
        // The closing tag is part of the searched text, so a blank left at either end of the value
        // fails the case.
        const std::wstring expected = L"  <HardwareModel>" + c.Written + L"</HardwareModel>\r\n";
        EXPECT_NE(text.find(expected), std::wstring::npos) << WideToUtf8(c.Written);
    }
}

TEST(SupportRequestReport, ReadBackGivesEveryReportedField) {
    TSupportRequestBase written;
    Fill(written);
    TSupportRequestBase read;
    // These two values are set before reading to tell what FromXML leaves alone from what it
    // replaces: the address must survive, the old adapter must not.
    read.SetNetworkIPAddress(L"kept");
    read.AddNetworkAdapter(L"old", L"", L"", false, L"", L"");
    ASSERT_TRUE(read.FromXML(written.AsXML()));
    EXPECT_EQ(read.NetworkHostName(), L"PC01");
    EXPECT_EQ(read.OperatingSystem(), written.OperatingSystem());
    EXPECT_EQ(read.SystemUptime(), written.SystemUptime());
    EXPECT_EQ(read.HardwareVendor(), L"Vendor & Sons");
    EXPECT_EQ(read.HardwareModel(), L"<Model>");
    EXPECT_EQ(read.MemoryTotalPhysical(), L"16 GB");
    EXPECT_EQ(read.StorageDetails(), L"C:\\ - Fixed Drive (Usage: 40%) D:\\ - CD-ROM Drive");  // as cleaned
    EXPECT_EQ(read.VideoCardDetails(), L"Wine Adapter");
    EXPECT_TRUE(read.SessionRDP());
    EXPECT_FALSE(read.SessionCitrix());
    EXPECT_TRUE(read.LocalAdministrator());
    EXPECT_FALSE(read.UACEnabled());
    EXPECT_EQ(read.NetworkUsername(), L"jdoe");
    EXPECT_EQ(read.NetworkDomain(), L"CORP");
    EXPECT_EQ(read.NetworkDNSServers(), L"10.0.0.1 10.0.0.2");
    EXPECT_EQ(read.NetworkIPAddress(), L"kept");  // not part of the report
    EXPECT_EQ(read.NetworkIPAddresses(), L"");
    // The adapters replace the old ones; the written text shows them as the report did.
    EXPECT_EQ(read.NetworkAdapterInformation(),
              L"eth0\r\n   IP Addresses: 10.0.0.5\x01\r\n   MAC Address: 00-11-22-33-44-55\r\n"
              L"   Gateway: 10.0.0.254\r\n   DHCP: True\r\n   DHCP Server: 10.0.0.1\r\n"
              L"wlan0\r\n   IP Addresses: \r\n   MAC Address: 66-77\r\n   Gateway: \r\n   DHCP: False\r\n"
              L"   DHCP Server: \r\n");
    EXPECT_EQ(TSupportRequestBase().NetworkAdapterInformation(), L"");
}

// The document reader finds no text malformed: a text that holds no report, or only part of one, reads as a
// report with the missing parts empty, and FromXML answers true.
TEST(SupportRequestReport, FromXMLReadsWhatItCanOfAnyText) {
    // Unclosed tags nested 100000 deep: a reader that calls itself once for each level could run
    // out of stack here.
    std::wstring deep;
    for (int i = 0; i < 100000; ++i) deep += L"<x>";
    TSupportRequestBase full;
    Fill(full);
    const std::wstring report = full.AsXML();
    // Cut just before SessionRDP, so the report element is never closed. The host name is still
    // there, but the True that Fill gave SessionRDP is not, and it must read as false.
    const std::wstring truncated = report.substr(0, report.find(L"<SessionRDP>"));
    // The cases also show that element names match in any letter case, that 2 counts as true and 0
    // as false, and that only name elements become adapters: name, Other and NAME give two. A null
    // HostName marks the case whose name is a megabyte long.
    const struct {
        std::wstring Text;
        const wchar_t* HostName;
        int Adapters;
        bool RDP;
    } cases[] = {
        {L"", L"", 0, false},
        {L"not xml at all", L"", 0, false},
        {truncated, L"PC01", 0, false},
        {deep, L"", 0, false},
        {L"<r><NETWORKHOSTNAME>h</NETWORKHOSTNAME><SessionRDP>tRuE</SessionRDP></r>", L"h", 0, true},
        {L"<r><SessionRDP>2</SessionRDP></r>", L"", 0, true},
        {L"<r><SessionRDP>0</SessionRDP><NetworkAdapters><name DHCP=\"yes\"/><Other/><NAME/></NetworkAdapters></r>",
         L"", 2, false},
        {L"<Report><NetworkHostname>" + std::wstring(1024 * 1024, L'v') + L"</NetworkHostname></Report>",
         nullptr, 0, false},
    };
    for (const auto& c : cases) {
        TSupportRequestBase r;
        // Filled first so that missing parts must be cleared, not merely left empty: after reading
        // an empty text the host name is no longer PC01 and the two adapters are gone.
        Fill(r);
        EXPECT_TRUE(r.FromXML(c.Text)) << WideToUtf8(c.Text.substr(0, 60));
        if (c.HostName) {
            EXPECT_EQ(r.NetworkHostName(), c.HostName) << WideToUtf8(c.Text.substr(0, 60));
        } else {
            // Only the length is compared, which keeps a megabyte of text out of a failure
            // message.
            EXPECT_EQ(r.NetworkHostName().size(), 1024u * 1024u);
        }
        EXPECT_EQ(static_cast<int>(r.NetworkAdapters().size()), c.Adapters) << WideToUtf8(c.Text.substr(0, 60));
        EXPECT_EQ(r.SessionRDP(), c.RDP) << WideToUtf8(c.Text.substr(0, 60));
        EXPECT_EQ(r.NetworkIPAddress(), L"10.0.0.5");
    }
}

// ----- The URL test

TEST(SupportRequestURLTest, AnyAnswerIsTrueNoAnswerIsFalse) {
    const TNetPeers& peers = TNetPeers::Get();
    // This address has no closing slash, so each case using it adds its own path.
    const std::wstring https = L"https://localhost:" + vorn::Utf8ToWide(peers.Value("https"));
    const std::wstring closed = L"http://127.0.0.1:" + vorn::Utf8ToWide(peers.Value("closed")) + L"/";
    // The status does not matter, only whether an HTTP answer arrives: 404 and 500 count as true.
    // The last case asks for TLS on the plain server's port, where the handshake fails and no
    // answer comes.
    const struct {
        std::wstring URL;
        bool Result;
    } cases[] = {
        {peers.URL("http", "/hello"), true},
        {peers.URL("http", "/no-such-page"), true},   // 404
        {peers.URL("http", "/status/500"), true},
        {peers.URL("http", "/redirect/3"), true},
        {https + L"/no-such-page", true},             // lower-case https: TLS with the trusted test authority
        {L"HTTPS://localhost:" + vorn::Utf8ToWide(peers.Value("https")) + L"/hello", true},
        {closed, false},                              // nothing listens
        {peers.URL("http", "/stall"), false},         // answers nothing: the time-out ends it
        {L"https://localhost:" + vorn::Utf8ToWide(peers.Value("http")) + L"/", false},  // TLS to a plain server
    };
    for (const auto& c : cases) {
        // A new request for each URL, so the counts below belong to that URL alone.
        TRecordingRequest request;
        EXPECT_EQ(request.TestURL(c.URL), c.Result) << WideToUtf8(c.URL);
        // Stops the test here when the count is wrong, since Logged[0] must not be read from an
        // empty list.
        ASSERT_EQ(request.Logged.size(), 1u);
        EXPECT_EQ(request.Logged[0],
                  L"Testing URL \"" + c.URL + L"\", Result: " + (c.Result ? L"True" : L"False"));
        // A failed connection is reported as exactly one error besides the log line, while an
        // answer such as 404 reports none.
        EXPECT_EQ(request.Errors.size(), c.Result ? 0u : 1u) << WideToUtf8(c.URL);
    }
}
