// The XML document: the writer's exact text, the forgiving reader (a table of texts and the trees they give),
// lookups, hooks, encodings, and depth and size that must not reach the stack or grow quadratically.
#include "VornXML.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "VornClasses.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// A tree as one line: name[attr=value,...]"text"{children}, children separated by blanks.
std::wstring Describe(const TXmlNode& ANode) {
    std::wstring s = ANode.NodeName;
    if (ANode.AttributeCount() > 0) {
        s += L'[';
        bool first = true;
        for (const auto& a : ANode.Attributes()) {
            if (!first) s += L',';
            first = false;
            s += a.Name + L"=" + a.Value;
        }
        s += L']';
    }
    if (!ANode.Text.empty()) s += L"\"" + ANode.Text + L"\"";
    if (ANode.ChildNodes.Count() > 0) {
        s += L'{';
        for (int i = 0; i < ANode.ChildNodes.Count(); ++i) {
            if (i > 0) s += L' ';
            s += Describe(*ANode.ChildNodes[i]);
        }
        s += L'}';
    }
    return s;
}

std::string Narrow(const std::wstring& S) { return WideToUtf8(S); }

// The report's shape: a root with text children, an empty element and one with attributed children.
void FillReport(TVornXML& ADoc) {
    TXmlNode* root = ADoc.Root();
    root->NodeName = L"Report";
    root->AddChild(L"NetworkHostname")->SetText(L"PC01");
    root->AddChild(L"StorageDetails")->SetText(L"C: 10 GB & <more>");
    TXmlNode* adapters = root->AddChild(L"NetworkAdapters");
    adapters->AddChild(L"Name")->SetText(L"eth0")->SetAttribute(L"IPAddresses", L"10.0.0.5")->SetAttribute(L"DHCP", L"True");
    root->AddChild(L"Empty");
}

const wchar_t* const ReportText =
    L"<?xml version=\"1.0\" ?>\r\n"
    L"<Report>\r\n"
    L"  <NetworkHostname>PC01</NetworkHostname>\r\n"
    L"  <StorageDetails>C: 10 GB &amp; &lt;more&gt;</StorageDetails>\r\n"
    L"  <NetworkAdapters>\r\n"
    L"    <Name IPAddresses=\"10.0.0.5\" DHCP=\"True\">eth0</Name>\r\n"
    L"  </NetworkAdapters>\r\n"
    L"  <Empty />\r\n"
    L"</Report>\r\n";

}  // namespace

// ----- Writing

TEST(XmlWriter, WritesTheFormatByteForByte) {
    TVornXML fresh;
    EXPECT_EQ(fresh.Text(), L"<?xml version=\"1.0\" ?>\r\n< />\r\n");

    TVornXML doc;
    FillReport(doc);
    EXPECT_EQ(doc.Text(), ReportText);

    // Text and children together: the text right after the opening tag, the closing tag on its own line.
    TVornXML mixed;
    mixed.Root()->NodeName = L"a";
    mixed.Root()->SetText(L"line\r\nbreak 'q' \"d\"")->AddChild(L"b");
    mixed.Root()->SetAttribute(L"v", L"x\"y<&>");  // attribute values are written as stored
    EXPECT_EQ(mixed.Text(),
              L"<?xml version=\"1.0\" ?>\r\n<a v=\"x\"y<&>\">line#0013#0010break &apos;q&apos; &quot;d&quot;\r\n  <b />\r\n</a>\r\n");
}

TEST(XmlWriter, EmptyIdentWritesOneLineWithoutAnyBreak) {
    TVornXML doc;
    FillReport(doc);
    doc.Ident.clear();
    const std::wstring one = doc.Text();
    EXPECT_EQ(one.find_first_of(L"\r\n"), std::wstring::npos);
    EXPECT_EQ(one.substr(0, 30), L"<?xml version=\"1.0\" ?><Report>");
    EXPECT_EQ(one.substr(one.size() - 18), L"<Empty /></Report>");
    doc.Ident = L"\t";
    EXPECT_NE(doc.Text().find(L"\r\n\t<NetworkHostname>"), std::wstring::npos);
    doc.Clear();
    EXPECT_EQ(doc.Ident, L"  ");
}

// ----- Reading: texts and the trees they give (Root, then the Header after a bar).

TEST(XmlReader, TableOfTextsAndTrees) {
    struct Case {
        const wchar_t* Text;
        const wchar_t* Tree;
    };
    const Case cases[] = {
        // The writer's own output.
        {ReportText,
         L"Report{NetworkHostname\"PC01\" StorageDetails\"C: 10 GB & <more>\" "
         L"NetworkAdapters{Name[IPAddresses=10.0.0.5,DHCP=True]\"eth0\"} Empty} | ?xml[version=1.0]"},
        // An upper-case declaration replaces the default one, attributes and all.
        {L"<?XML encoding=\"UTF-8\"?><r/>", L"r | ?XML[encoding=UTF-8]"},
        // Text, a self-closing child, more text: the later text wins; text after a closing tag is dropped.
        {L"<a>first<b/>second</a>", L"a\"second\"{b}"},
        {L"<a><b>x</b>dropped</a>", L"a{b\"x\"}"},
        // Leading blanks go; trailing blanks and a leading tab stay.
        {L"<a>   x  </a>", L"a\"x  \""},
        {L"<a>\tx</a>", L"a\"\tx\""},
        // Tags and texts continue over lines, joined with nothing between them.
        {L"<a\r\nb=\"1\"\r\n><c>one\r\ntwo</c></a>", L"ab=\"1\"{c\"onetwo\"}"},
        {L"<a\r\n b=\"1\"><c>one\ntwo</c></a>", L"a[b=1]{c\"onetwo\"}"},
        // Quotes: a blank and ">" inside them belong to the value; an apostrophe does not quote.
        {L"<a b=\"x y\" c=\"1>2\" d='z'/>", L"a[b=x y,c=1>2,d='z']"},
        // A value holding a double quote leaves the quotes open: the tag never ends and takes the rest with it.
        {L"<a b=\"x\"y\" c=\"1\"/>", L""},
        // Escapes, the line-break forms and "#0013" written as text.
        {L"<a>&lt;&amp;lt;#0013#0010&#10;&nbsp;</a>", L"a\"<&lt;\r\n\n \""},
        // An attribute without a value, one without quotes, names untrimmed.
        {L"<a b c=1 d=>", L"a[b c=1,d=]"},
        // Text still open at the end is dropped; so is a tag still open.
        {L"<a>never closed", L"a"},
        {L"<a><b c=\"1\"", L"a"},
        // A later top-level element replaces the earlier one.
        {L"<first/><second>2</second>", L"second\"2\""},
        // No element at all: an empty document element.
        {L"just text", L""},
        {L"", L""},
        // A closing tag with nothing open, and text after a top-level self-closing element, are ignored.
        {L"</x><a/>after", L"a"},
        // Unknown markup is an element named by its text up to the first blank, and it stays open.
        {L"<r><!-- note --><c/></r>", L"r{!--[note --=]{c}}"},
        // A declaration inside an element becomes the Header, not a child; the element stays open.
        {L"<r><?xml version=\"2\"?><c/></r>", L"r{c} | ?xml[version=2]"},
    };
    for (const Case& c : cases) {
        TVornXML doc;
        doc.SetText(c.Text);
        std::wstring tree = Describe(*doc.Root());
        const std::wstring header = Describe(*doc.Header());
        if (header != L"?xml[version=1.0]" || std::wstring(c.Tree).find(L" | ") != std::wstring::npos)
            tree += L" | " + header;
        EXPECT_EQ(Narrow(tree), Narrow(c.Tree)) << Narrow(c.Text);
        EXPECT_EQ(doc.Header()->Parent, nullptr);
    }
}

TEST(XmlReader, ReportReadBackGivesTheSameTreeAndText) {
    TVornXML doc;
    FillReport(doc);
    doc.Root()->Find(L"NetworkHostname")->SetText(L"  lead, \t tab, line\r\nbreak, \"quoted\" 'single' & <tag>");
    doc.Root()->SetAttribute(L"a", L"blank and > inside");
    const std::wstring text = doc.Text();
    TVornXML again;
    again.SetText(text);
    // Leading blanks are the one thing the reader drops.
    EXPECT_EQ(again.Root()->GetChildNodeText(L"NetworkHostname"),
              L"lead, \t tab, line\r\nbreak, \"quoted\" 'single' & <tag>");
    doc.Root()->Find(L"NetworkHostname")->SetText(L"lead, \t tab, line\r\nbreak, \"quoted\" 'single' & <tag>");
    EXPECT_EQ(Describe(*again.Root()), Describe(*doc.Root()));
    EXPECT_EQ(again.Text(), text.substr(0, text.find(L"  lead")) + text.substr(text.find(L"  lead") + 2));
    // Parents are set all the way down.
    const TXmlNode* name = again.Root()->Find(L"networkadapters")->Find(L"NAME");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Parent->Parent, again.Root());
}

TEST(XmlReader, AnAttributeValueWithADoubleQuoteDoesNotComeBack) {
    TVornXML doc;
    doc.Root()->NodeName = L"a";
    doc.Root()->SetAttribute(L"b", L"x\"y")->SetAttribute(L"c", L"1")->AddChild(L"k");
    TVornXML again;
    again.SetText(doc.Text());
    EXPECT_NE(again.Root()->Attribute(L"b"), L"x\"y");
}

// ----- Lookups and changes

TEST(XmlNode, LookupsIgnoreLetterCaseOfNamesButNotOfValues) {
    TVornXML doc;
    TXmlNode* root = doc.Root();
    root->AddChild(L"Item")->SetAttribute(L"Kind", L"A");
    TXmlNode* second = root->AddChild(L"ITEM")->SetAttribute(L"kind", L"b");
    root->AddChild(L"Other");
    EXPECT_EQ(root->Find(L"item"), root->ChildNodes[0]);
    EXPECT_EQ(root->Find(L"item", L"KIND", L"b"), second);
    EXPECT_EQ(root->Find(L"item", L"kind", L"B"), nullptr);
    EXPECT_EQ(root->Find(L"item", L"missing"), nullptr);
    EXPECT_TRUE(root->HasChild(L"other"));
    EXPECT_FALSE(root->HasChild(L"Othe"));
    EXPECT_EQ(root->FindNodes(L"iTeM")->Count(), 2);
    EXPECT_EQ(root->GetChildNodeText(L"missing"), L"");

    // SetAttribute reuses the attribute in its place and gives it the latest letter case.
    TXmlNode* n = root->ChildNodes[0];
    n->SetAttribute(L"Z", L"1");
    n->SetAttribute(L"kind", L"changed");
    EXPECT_EQ(Describe(*n), L"Item[kind=changed,Z=1]");
    EXPECT_EQ(n->Attribute(L"KIND"), L"changed");
    EXPECT_EQ(n->Attribute(L"none"), L"");
    EXPECT_TRUE(n->HasAttribute(L"z"));
}

TEST(XmlNode, InsertChildPlacesOrRefuses) {
    TVornXML doc;
    TXmlNode* root = doc.Root();
    root->AddChild(L"b");
    root->InsertChild(L"a", 0);
    root->InsertChild(L"c", 2);
    EXPECT_EQ(Describe(*root), L"{a b c}");
    EXPECT_THROW(root->InsertChild(L"x", 4), EArgumentOutOfRangeException);
    EXPECT_THROW(root->InsertChild(L"x", -1), EArgumentOutOfRangeException);
    EXPECT_EQ(root->ChildNodes.Count(), 3);
    EXPECT_EQ(root->ChildNodes[2]->Parent, root);
    // The list FindNodes answers does not own its nodes: destroying it leaves the tree whole.
    root->FindNodes(L"a").reset();
    EXPECT_EQ(Describe(*root), L"{a b c}");
    root->ChildNodes.Delete(1);
    EXPECT_EQ(Describe(*root), L"{a c}");
}

TEST(XmlNode, DatesAndTimes) {
    TVornXML doc;
    TXmlNode* n = doc.Root();
    const TDateTime moment = EncodeDateTime(2024, 3, 13, 10, 30, 15, 250);
    n->SetTextFromDateTime(0);
    EXPECT_EQ(n->Text, L"");
    EXPECT_EQ(n->AsDateTime(), 0);
    n->SetTextFromDateTime(moment);
    EXPECT_TRUE(std::regex_match(Narrow(n->Text), std::regex(R"(2024-03-13T10:30:15\.250(Z|[+-]\d\d:\d\d))")))
        << Narrow(n->Text);
    EXPECT_EQ(std::llround(n->AsDateTime() * MSecsPerDay), std::llround(moment * MSecsPerDay));
    n->SetTextFromDate(moment);
    EXPECT_EQ(n->Text, L"2024-03-13");
    EXPECT_EQ(n->AsDate(), EncodeDate(2024, 3, 13));
    n->SetTextFromTime(moment);
    EXPECT_EQ(n->Text, L"10:30:15.250Z");
    EXPECT_EQ(std::llround(n->AsTime() * 86400), 10 * 3600 + 30 * 60 + 15);
    n->SetText(L"not a date");
    EXPECT_EQ(n->AsDateTime(), 0);
    EXPECT_EQ(n->AsDate(), 0);

    n->SetAttributeFromDateTime(L"zero", 0);
    EXPECT_EQ(n->Attribute(L"zero").substr(0, 23), L"1899-12-30T00:00:00.000");
    n->SetAttributeFromDate(L"d", moment)->SetAttributeFromTime(L"t", moment);
    EXPECT_EQ(n->Attribute(L"d"), L"2024-03-13");
    EXPECT_EQ(n->GetAttributeAsDate(L"d"), EncodeDate(2024, 3, 13));
    EXPECT_EQ(n->GetAttributeAsDateTime(L"missing"), 0);
    n->AddChild(L"when")->SetTextFromDate(moment);
    EXPECT_EQ(n->GetChildNodeAsDate(L"WHEN"), EncodeDate(2024, 3, 13));
    EXPECT_EQ(n->GetChildNodeAsDateTime(L"none"), 0);
}

// ----- Hooks

TEST(XmlReader, HooksSeeEveryElementAndTextWithTheDocumentAsSender) {
    TVornXML doc;
    std::wstring names, texts;
    doc.OnNodeSetName = [&](TObject* S, TXmlNode* N, const std::wstring& V) {
        EXPECT_EQ(S, &doc);
        names += V + L";";
        N->NodeName = V == L"old" ? L"new" : V;
    };
    doc.OnNodeSetText = [&](TObject*, TXmlNode* N, const std::wstring& V) {
        texts += V + L";";
        N->Text = UpperCase(V);
    };
    doc.SetText(L"<?Xml version=\"1.0\"?><root><old>a &amp; b</old><skip/></root>");
    EXPECT_EQ(names, L"?Xml;root;old;skip;");
    EXPECT_EQ(texts, L";a & b;;");  // root's empty text before <old>, old's, root's again after <skip/>
    EXPECT_EQ(Describe(*doc.Root()), L"root{new\"A & B\" skip}");
    EXPECT_EQ(doc.Header()->NodeName, L"?Xml");

    // A hook that does not store leaves the node without a name; Clear keeps the hooks.
    doc.OnNodeSetName = [](TObject*, TXmlNode*, const std::wstring&) {};
    doc.Clear();
    doc.SetText(L"<a><b/></a>");
    EXPECT_EQ(Describe(*doc.Root()), L"{}");
}

// ----- Streams and files

TEST(XmlStreams, LoadsEachByteOrderMarkAndSavesInTheDeclaredEncoding) {
    const std::string body = "<r>caf\xC3\xA9 \xE2\x82\xAC</r>";  // café €
    const std::wstring expected = L"caf\u00e9 \u20ac";
    std::u16string utf16 = u"<r>caf\u00e9 \u20ac</r>";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : utf16) {
        le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8), be += static_cast<char>(c & 0xFF);
    }
    for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body, le, be}) {
        std::istringstream in(bytes);
        TVornXML doc;
        doc.Ident.clear();
        doc.LoadFromStream(in);
        EXPECT_EQ(doc.Root()->Text, expected);
        EXPECT_EQ(doc.Ident, L"  ");
    }

    TVornXML doc;
    doc.Root()->NodeName = L"r";
    doc.Root()->SetText(L"caf\u00e9");
    std::ostringstream ansi;
    doc.SaveToStream(ansi);
    EXPECT_EQ(ansi.str(), "<?xml version=\"1.0\" ?>\r\n<r>caf\xE9</r>\r\n");
    doc.Header()->SetAttribute(L"Encoding", L"UTF-8");
    std::ostringstream utf8;
    doc.SaveToStream(utf8);
    EXPECT_EQ(utf8.str(), "\xEF\xBB\xBF<?xml version=\"1.0\" Encoding=\"UTF-8\" ?>\r\n<r>caf\xC3\xA9</r>\r\n");
}

TEST(XmlStreams, FilesRoundTripAndFailuresLeaveTheDocument) {
    const fs::path dir = fs::temp_directory_path() / ("vorn_xml_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir);
    const std::wstring file = (dir / "report.xml").wstring();
    TVornXML doc;
    FillReport(doc);
    doc.SaveToFile(file);
    TVornXML read;
    read.LoadFromFile(file);
    EXPECT_EQ(read.Text(), ReportText);

    EXPECT_THROW(read.LoadFromFile((dir / "missing.xml").wstring()), EFOpenError);
    EXPECT_EQ(read.Text(), ReportText);
    EXPECT_THROW(doc.SaveToFile((dir / "no" / "such" / "folder.xml").wstring()), EFCreateError);
    fs::remove_all(dir);
}

// ----- Depth and size

TEST(XmlReader, DeepNestingNeverReachesTheStack) {
    constexpr int depth = 100000;
    std::wstring text;
    text.reserve(depth * 8);
    for (int i = 0; i < depth; ++i) text += L"<n>";
    text += L"deep";
    for (int i = 0; i < depth; ++i) text += L"</n>";
    {
        TVornXML doc;
        doc.SetText(text);
        const TXmlNode* n = doc.Root();
        int levels = 1;
        while (n->ChildNodes.Count() == 1) n = n->ChildNodes[0], ++levels;
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(n->Text, L"deep");
        // Written as one line (no indentation to grow), then read and destroyed again.
        doc.Ident.clear();
        const std::wstring written = doc.Text();
        EXPECT_EQ(written.size(), std::wstring(L"<?xml version=\"1.0\" ?>").size() + text.size());
        TVornXML again;
        again.SetText(written);
        again.Ident.clear();
        EXPECT_EQ(again.Text(), written);
    }
    // Unclosed, too: the document still holds the chain and frees it.
    TVornXML open;
    open.SetText(text.substr(0, depth * 3));
    EXPECT_EQ(open.Root()->ChildNodes.Count(), 1);
}

TEST(XmlReader, TenMegabyteLineRoundTrips) {
    std::wstring value(10 * 1024 * 1024, L'x');
    for (std::size_t i = 0; i < value.size(); i += 997) value[i] = L"&<>\r\n\"'#"[i % 8];
    TVornXML doc;
    doc.Root()->NodeName = L"r";
    doc.Root()->SetText(value);
    doc.Root()->SetAttribute(L"a", std::wstring(1024 * 1024, L'v'));
    const std::wstring text = doc.Text();
    TVornXML again;
    again.SetText(text);
    value.erase(0, value.find_first_not_of(L' '));
    EXPECT_TRUE(again.Root()->Text == value);
    EXPECT_EQ(again.Root()->Attribute(L"a").size(), 1024u * 1024u);
}
