/*
 * Keeps the record of one machine, writes it as an XML report, reads such a report back and tests
 * whether a URL answers. Setters and AddNetworkAdapter fill the fields; AsXML passes the texts
 * through Clean into named nodes, and FromXML looks up the same names and refills the fields,
 * adding adapters through AddNetworkAdapter again. A node name changed on one side must therefore
 * change on the other. Standard exceptions are caught in each of these operations: AsXML answers
 * the message as its text, while FromXML and TestURL report the error and answer false.
 */
#include "SupportRequest.h"

#include "VornCommon.h"
#include "VornHttp.h"
#include "VornXML.h"

namespace orvel {

using namespace vorn;

// Built on the first call and shared from then on; the language makes that first call safe from
// several threads at once.
const std::bitset<256>& ReportCharacterFilter() {
    static const std::bitset<256> filter = [] {
        std::bitset<256> f;
        // Codes 9, 10 and 13 are left out of the set on purpose: Clean turns them into blanks, so
        // "A", a line break and "B" become "A B" and not "AB".
        for (unsigned c = 0; c <= 255; ++c)
            if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c >= 127) f.set(c);
        return f;
    }();
    return filter;
}

namespace {

// A report value: the filter's characters removed, trimmed, tabs and line breaks made blanks, runs of blanks
// shrunk to one.
std::wstring Clean(const std::wstring& AValue) {
    return CleanStringWithNoBreakSpaces(AValue, /*ATabs*/ true, /*ALineBreaks*/ true, ReportCharacterFilter());
}

}  // namespace

TSupportRequestBase::~TSupportRequestBase() = default;

// Appends without looking for duplicates, and the order of the calls is the order in the report.
// Being virtual, an override also receives the adapters that FromXML reads.
void TSupportRequestBase::AddNetworkAdapter(const std::wstring& AAdapterName, const std::wstring& AIPAddresses,
                                            const std::wstring& AMACAddress, bool ADHCP, const std::wstring& ADHCPServer,
                                            const std::wstring& AGateway) {
    auto adapter = std::make_unique<TSupportRequestNetworkAdapter>();
    adapter->SetAdapterName(AAdapterName);
    adapter->SetIPAddresses(AIPAddresses);
    adapter->SetMACAddress(AMACAddress);
    adapter->SetDHCP(ADHCP);
    adapter->SetDHCPServer(ADHCPServer);
    adapter->SetGateway(AGateway);
    FNetworkAdapters.push_back(std::move(adapter));
}

// Gives the values as stored, without Clean, so this text can differ from the adapter names in the
// XML report.
std::wstring TSupportRequestBase::NetworkAdapterInformation() const {
    std::wstring text;
    for (const auto& a : FNetworkAdapters) {
        text += a->AdapterName() + L"\r\n";
        text += L"   IP Addresses: " + a->IPAddresses() + L"\r\n";
        text += L"   MAC Address: " + a->MACAddress() + L"\r\n";
        text += L"   Gateway: " + a->Gateway() + L"\r\n";
        text += L"   DHCP: " + BoolToStr(a->DHCP()) + L"\r\n";
        text += L"   DHCP Server: " + a->DHCPServer() + L"\r\n";
    }
    return text;
}

// Nodes are read back by name, so their order here is free. NetworkIPAddress and
// NetworkIPAddresses are not written, which is why FromXML cannot restore them.
std::wstring TSupportRequestBase::AsXML() const {
    try {
        TVornXML xml;
        TXmlNode* root = xml.Root();
        root->NodeName = L"Report";
        root->AddChild(L"NetworkHostname")->SetText(Clean(FNetworkHostName));
        root->AddChild(L"OperatingSystem")->SetText(Clean(FOperatingSystem));
        root->AddChild(L"SystemUptime")->SetText(Clean(FSystemUptime));
        root->AddChild(L"HardwareVendor")->SetText(Clean(FHardwareVendor));
        root->AddChild(L"HardwareModel")->SetText(Clean(FHardwareModel));
        root->AddChild(L"MemoryTotalPhysical")->SetText(Clean(FMemoryTotalPhysical));
        root->AddChild(L"StorageDetails")->SetText(Clean(FStorageDetails));
        root->AddChild(L"VideoCardDetails")->SetText(Clean(FVideoCardDetails));
        root->AddChild(L"SessionRDP")->SetText(BoolToStr(FSessionRDP));
        root->AddChild(L"SessionCitrix")->SetText(BoolToStr(FSessionCitrix));
        root->AddChild(L"LocalAdministrator")->SetText(BoolToStr(FLocalAdministrator));
        root->AddChild(L"UACEnabled")->SetText(BoolToStr(FUACEnabled));
        root->AddChild(L"NetworkUsername")->SetText(Clean(FNetworkUsername));
        root->AddChild(L"NetworkDomain")->SetText(Clean(FNetworkDomain));
        root->AddChild(L"NetworkDNSServers")->SetText(Clean(FNetworkDNSServers));
        // Made even when there are no adapters. Each adapter becomes one "Name" node, with the
        // adapter's name as its text and the other values as attributes; FromXML relies on that
        // layout.
        TXmlNode* adapters = root->AddChild(L"NetworkAdapters");
        for (const auto& a : FNetworkAdapters) {
            // Attribute values are written as they are; only the name is cleaned.
            adapters->AddChild(L"Name")
                ->SetText(Clean(a->AdapterName()))
                ->SetAttribute(L"IPAddresses", a->IPAddresses())
                ->SetAttribute(L"MACAddress", a->MACAddress())
                ->SetAttribute(L"Gateway", a->Gateway())
                ->SetAttribute(L"DHCP", BoolToStr(a->DHCP()))
                ->SetAttribute(L"DHCPServer", a->DHCPServer());
        }
        return xml.Text();
    } catch (const std::exception& e) {
        // The message is plain text in place of the XML and the only sign of the failure, as
        // nothing is logged here.
        return ExceptionMessage(e);
    }
}

// Gives back the cleaned texts, not the originals: a vendor stored with two blanks between its
// words returns with one.
bool TSupportRequestBase::FromXML(const std::wstring& AXML) {
    try {
        TVornXML xml;
        xml.SetText(AXML);
        // AddNetworkAdapter only appends, so without this a second read would add to the first
        // one's adapters. It comes after SetText, so an exception there leaves the record
        // untouched.
        FNetworkAdapters.clear();
        const TXmlNode* root = xml.Root();
        FNetworkHostName = root->GetChildNodeText(L"NetworkHostname");
        FOperatingSystem = root->GetChildNodeText(L"OperatingSystem");
        FSystemUptime = root->GetChildNodeText(L"SystemUptime");
        FHardwareVendor = root->GetChildNodeText(L"HardwareVendor");
        FHardwareModel = root->GetChildNodeText(L"HardwareModel");
        // A missing or unreadable flag counts as false, here and for the other flags, so false can
        // also mean "not reported".
        FSessionCitrix = StrToBoolDef(root->GetChildNodeText(L"SessionCitrix"), false);
        FSessionRDP = StrToBoolDef(root->GetChildNodeText(L"SessionRDP"), false);
        FLocalAdministrator = StrToBoolDef(root->GetChildNodeText(L"LocalAdministrator"), false);
        FUACEnabled = StrToBoolDef(root->GetChildNodeText(L"UACEnabled"), false);
        FMemoryTotalPhysical = root->GetChildNodeText(L"MemoryTotalPhysical");
        FStorageDetails = root->GetChildNodeText(L"StorageDetails");
        FVideoCardDetails = root->GetChildNodeText(L"VideoCardDetails");
        FNetworkUsername = root->GetChildNodeText(L"NetworkUsername");
        FNetworkDomain = root->GetChildNodeText(L"NetworkDomain");
        FNetworkDNSServers = root->GetChildNodeText(L"NetworkDNSServers");
        // Without this node the list stays empty, as cleared above.
        if (const TXmlNode* adapters = root->Find(L"NetworkAdapters")) {
            const std::unique_ptr<TXmlNodeList> names = adapters->FindNodes(L"Name");
            // The arguments follow AddNetworkAdapter's order, not the order in which AsXML writes
            // the attributes. The server and the gateway are both strings, so the compiler would
            // not notice them swapped.
            for (const TXmlNode* name : *names)
                AddNetworkAdapter(name->Text, name->Attribute(L"IPAddresses"), name->Attribute(L"MACAddress"),
                                  StrToBoolDef(name->Attribute(L"DHCP"), false), name->Attribute(L"DHCPServer"),
                                  name->Attribute(L"Gateway"));
        }
        return true;
    } catch (const std::exception& e) {
        Error(e);
        return false;
    }
}

// The options and the client are locals, so tests running at once on different threads share no
// connection.
bool TSupportRequestBase::TestURL(const std::wstring& AURL) {
    bool result = false;
    try {
        TVornHttpOptions options;
        options.HandleRedirects = true;
        options.ConnectTimeout = TestURLConnectTimeout;
        options.ReadTimeout = TestURLReadTimeout;
        // Caps the request as a whole: connecting and reading may each take up to 2000 ms, but
        // together they cannot add up to 4000.
        options.TotalTimeout = TestURLTotalTimeout;
        TVornHTTP http(options);
        // Any answer will do, an error status included; the body is discarded.
        http.Get(AURL);
        // Get signals failure by raising, so reaching this line is the success.
        result = true;
    } catch (const std::exception& e) {
        Error(e);
        result = false;
    }
    // A try of its own, because the result is already settled and an exception from formatting or
    // logging must not replace it or reach the caller.
    try {
        Log(Format(L"Testing URL \"%s\", Result: %s", {AURL, BoolToStr(result)}), false);
    } catch (const std::exception&) {
        // Logging never fails the test.
    }
    return result;
}

}  // namespace orvel
