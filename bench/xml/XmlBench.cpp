// Throughput of the framework's XML document beside pugixml and tinyxml2 (Debian's libpugixml-dev and
// libtinyxml2-dev, used here only): parsing and indented writing of one report-shaped document of about 10 MB in
// UTF-8, the libraries taking turns in every round (in a shuffled order), median MB/s of the document's size. The
// goal is at least tinyxml2's throughput both ways; the ratio to pugixml is reported too (the aim for parsing is half
// of pugixml's, which parses in place into a tree of UTF-8 without converting a character).
// Usage: xml_bench [MB (default 10)] [rounds (default 7)]
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "VornXML.h"

namespace {

using Clock = std::chrono::steady_clock;

// The report's vocabulary repeated until the document has the size asked for: text elements, Booleans, and an
// adapter list whose entries carry five attributes, as the support request writes them.
std::string MakeDocument(std::size_t ABytes) {
    vorn::TVornXML doc;
    doc.Header()->SetAttribute(L"encoding", L"UTF-8");
    vorn::TXmlNode* root = doc.Root();
    root->NodeName = L"Report";
    std::size_t estimate = 0;
    for (int block = 0; estimate < ABytes; ++block) {
        vorn::TXmlNode* machine = root->AddChild(L"Machine");
        machine->SetAttribute(L"Index", std::to_wstring(block));
        machine->AddChild(L"NetworkHostname")->SetText(L"PC" + std::to_wstring(block));
        machine->AddChild(L"OperatingSystem")->SetText(L"Windows 10 (Version 10.0, Build 19045, x64)");
        machine->AddChild(L"SystemUptime")->SetText(L"3 Days 4 Hours 12 Minutes 55 Seconds");
        machine->AddChild(L"HardwareVendor")->SetText(L"Vendor & Sons <Pty> Ltd");
        machine->AddChild(L"HardwareModel")->SetText(L"Model 5000 \u00e9dition sp\u00e9ciale");
        machine->AddChild(L"MemoryTotalPhysical")->SetText(L"15.92 GB");
        machine->AddChild(L"StorageDetails")->SetText(L"C:\\ - Fixed Drive (Usage: 41%) D:\\ - CD-ROM Drive");
        machine->AddChild(L"VideoCardDetails")->SetText(L"Intel(R) UHD Graphics 620");
        machine->AddChild(L"SessionRDP")->SetText(L"False");
        machine->AddChild(L"SessionCitrix")->SetText(L"False");
        machine->AddChild(L"LocalAdministrator")->SetText(L"True");
        machine->AddChild(L"UACEnabled")->SetText(L"True");
        machine->AddChild(L"NetworkUsername")->SetText(L"jdoe");
        machine->AddChild(L"NetworkDomain")->SetText(L"CORP");
        machine->AddChild(L"NetworkDNSServers")->SetText(L"10.0.0.1 10.0.0.2");
        vorn::TXmlNode* adapters = machine->AddChild(L"NetworkAdapters");
        for (int a = 0; a < 3; ++a)
            adapters->AddChild(L"Name")
                ->SetText(L"Intel(R) Ethernet Connection I219-LM #" + std::to_wstring(a))
                ->SetAttribute(L"IPAddresses", L"10.0." + std::to_wstring(a) + L".5")
                ->SetAttribute(L"MACAddress", L"00-11-22-33-44-5" + std::to_wstring(a))
                ->SetAttribute(L"Gateway", L"10.0.0.254")
                ->SetAttribute(L"DHCP", L"True")
                ->SetAttribute(L"DHCPServer", L"10.0.0.1");
        estimate += 1450;
    }
    return doc.SaveToBytes();
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

// The cases run in turns: every round runs each case once, in an order shuffled anew, so that a slow phase of a
// shared machine falls on all of them alike. Answers each case's median seconds (after one warm-up round).
std::vector<double> TimeInTurns(int ARounds, const std::vector<std::function<void()>>& ACases) {
    std::vector<std::vector<double>> seconds(ACases.size());
    std::vector<std::size_t> order(ACases.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(42);
    for (int round = -1; round < ARounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) {
            const auto start = Clock::now();
            ACases[i]();
            if (round >= 0) seconds[i].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto& s : seconds) medians.push_back(Median(s));
    return medians;
}

// Collects pugixml's output in a string.
struct StringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* AData, std::size_t ASize) override { Out.append(static_cast<const char*>(AData), ASize); }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string document = MakeDocument(megabytes << 20);
    const double mb = static_cast<double>(document.size()) / (1 << 20);
    std::printf("document: %.2f MB of UTF-8, %d rounds, the libraries in turns, median\n\n", mb, rounds);

    std::size_t sink = 0;
    // Parsing: from the UTF-8 bytes to a tree (and the tree freed again).
    const std::vector<double> parse = TimeInTurns(rounds, {
        [&] {
            vorn::TVornXML doc;
            doc.LoadFromBytes(document);
            sink += doc.Root()->ChildNodes.Count();
        },
        [&] {
            tinyxml2::XMLDocument doc;
            doc.Parse(document.data(), document.size());
            sink += doc.RootElement() ? 1 : 0;
        },
        [&] {
            pugi::xml_document doc;
            doc.load_buffer(document.data(), document.size());
            sink += doc.first_child() ? 1 : 0;
        },
    });

    // Indented writing: from a parsed tree to UTF-8 text.
    vorn::TVornXML vornDoc;
    vornDoc.LoadFromBytes(document);
    tinyxml2::XMLDocument tinyDoc;
    tinyDoc.Parse(document.data(), document.size());
    pugi::xml_document pugiDoc;
    pugiDoc.load_buffer(document.data(), document.size());
    const std::vector<double> write = TimeInTurns(rounds, {
        [&] { sink += vornDoc.SaveToBytes().size(); },
        [&] {
            tinyxml2::XMLPrinter printer;
            tinyDoc.Print(&printer);
            sink += static_cast<std::size_t>(printer.CStrSize());
        },
        [&] {
            StringWriter w;
            pugiDoc.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
            sink += w.Out.size();
        },
    });
    const double vornParse = parse[0], tinyParse = parse[1], pugiParse = parse[2];
    const double vornWrite = write[0], tinyWrite = write[1], pugiWrite = write[2];

    std::printf("%-10s %12s %12s\n", "", "parse MB/s", "write MB/s");
    std::printf("%-10s %12.1f %12.1f\n", "Vorn", mb / vornParse, mb / vornWrite);
    std::printf("%-10s %12.1f %12.1f\n", "tinyxml2", mb / tinyParse, mb / tinyWrite);
    std::printf("%-10s %12.1f %12.1f\n", "pugixml", mb / pugiParse, mb / pugiWrite);
    const double parseRatio = tinyParse / vornParse, writeRatio = tinyWrite / vornWrite;
    std::printf("\nVorn / tinyxml2: parse %.2f, write %.2f (goal: at least 1.00 both) %s\n", parseRatio, writeRatio,
                parseRatio >= 1.0 && writeRatio >= 1.0 ? "met" : "NOT met");
    std::printf("Vorn / pugixml:  parse %.2f, write %.2f (aim for parse: 0.50)\n", pugiParse / vornParse,
                pugiWrite / vornWrite);
    return sink == 0 ? 1 : 0;
}
