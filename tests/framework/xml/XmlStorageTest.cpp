// The document's storage: nodes, texts and interned names live in the document, so what must hold is that copies
// outlive it, that names shared by many nodes stay right as nodes are renamed and removed, that texts edited in
// place (from parts of themselves, too) and grown beyond the pooled sizes are kept whole, that nodes made outside a
// document and joined to its tree are freed with it, and that the UTF-8 reader builds the same tree as the wide one.
// The AddressSanitizer build sees any text or name used after its memory went back to the storage.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "VornXML.h"

using namespace vorn;

namespace {

// A tree as one line: name[attr=value,...]"text"{children}.
std::wstring Shape(const TXmlNode& ANode) {
    std::wstring s = ANode.NodeName;
    for (const TXmlAttribute& a : ANode.Attributes()) s += L"[" + a.Name + L"=" + a.Value + L"]";
    if (!ANode.Text.empty()) s += L"\"" + ANode.Text + L"\"";
    if (ANode.ChildNodes.Count() > 0) {
        s += L'{';
        for (const TXmlNode* child : ANode.ChildNodes) s += Shape(*child) + L" ";
        s += L'}';
    }
    return s;
}

std::wstring WholeShape(const TVornXML& ADoc) { return Shape(*ADoc.Root()) + L" | " + Shape(*ADoc.Header()); }

}  // namespace

TEST(XmlStorage, CopiesOfTextsAndNamesOutliveTheirDocument) {
    TXmlString text, name, value;
    std::wstring plain;
    {
        TVornXML doc;
        doc.SetText(L"<Report kind=\"full\">a text</Report>");
        text = doc.Root()->Text;
        name = doc.Root()->NodeName;
        value = doc.Root()->Attributes().Items(0).Value;
        plain = doc.Root()->NodeName;
        TXmlString copied(doc.Root()->Text);
        EXPECT_EQ(copied, L"a text");
    }
    EXPECT_EQ(text, L"a text");
    EXPECT_EQ(name, L"Report");
    EXPECT_EQ(value, L"full");
    EXPECT_EQ(plain, L"Report");
    EXPECT_EQ(std::wstring(text.c_str()), L"a text") << "the characters end with a NUL";
}

TEST(XmlStorage, SharedNamesStayRightAsNodesAreRenamedAndRemoved) {
    TVornXML doc;
    TXmlNode* root = doc.Root();
    root->NodeName = L"r";
    for (int i = 0; i < 3; ++i) root->AddChild(L"item")->SetAttribute(L"id", std::to_wstring(i));
    // Two of the three let the name go; the last one keeps it until it is removed.
    root->ChildNodes[0]->NodeName = L"first";
    root->ChildNodes[1]->NodeName = L"second";
    root->ChildNodes[1]->SetAttribute(L"ID", L"changed");
    EXPECT_EQ(Shape(*root), L"r{first[id=0] second[ID=changed] item[id=2] }");
    root->ChildNodes.Delete(2);
    // The name comes back as a new one, beside names of its length made after it went.
    root->AddChild(L"abcd");
    root->AddChild(L"item")->SetAttribute(L"id", L"3");
    root->AddChild(L"ITEM");
    EXPECT_EQ(Shape(*root), L"r{first[id=0] second[ID=changed] abcd item[id=3] ITEM }");
    EXPECT_EQ(root->FindNodes(L"item")->Count(), 2);

    // Names read from a text and names given by the program are the same names.
    TVornXML read;
    read.LoadFromBytes(doc.SaveToBytes());
    read.Root()->AddChild(L"item")->SetAttribute(L"id", L"4");
    read.Root()->Find(L"second")->NodeName = L"item";
    EXPECT_EQ(Shape(*read.Root()), L"r{first[id=0] item[ID=changed] abcd item[id=3] ITEM item[id=4] }");
    EXPECT_EQ(read.Root()->FindNodes(L"Item")->Count(), 4);
}

TEST(XmlStorage, TextsEditedFromPartsOfThemselvesAndBeyondThePooledSizes) {
    TVornXML doc;
    TXmlNode* n = doc.Root();
    n->NodeName = L"r";
    n->SetText(L"0123456789");
    n->Text = n->Text.View().substr(2);  // a part of itself, in place
    EXPECT_EQ(n->Text, L"23456789");
    n->Text = n->Text + n->Text;  // grown from itself
    EXPECT_EQ(n->Text, L"2345678923456789");

    // Larger than any pooled chunk, then small again, then larger still: each value whole.
    const std::wstring big(5000, L'b'), bigger(70000, L'c');
    n->SetText(big);
    EXPECT_EQ(n->Text, big);
    n->SetText(L"small");
    EXPECT_EQ(n->Text, L"small");
    n->SetText(bigger);
    n->SetAttribute(L"a", big)->SetAttribute(L"b", L"x");
    EXPECT_EQ(n->Text.size(), bigger.size());
    EXPECT_EQ(n->Attribute(L"a"), big);

    // A value given as a view into another attribute of the same node, while the list grows around it.
    for (int i = 0; i < 20; ++i) n->SetAttribute(L"k" + std::to_wstring(i), n->Attributes().Items(0).Value);
    EXPECT_EQ(n->AttributeCount(), 22);
    EXPECT_EQ(n->Attribute(L"k19"), big);
    n->SetAttribute(L"b", n->Attributes().Items(1).Value.View().substr(0, 0));
    EXPECT_EQ(n->Attribute(L"b"), L"");

    TVornXML again;
    again.SetText(doc.Text());
    EXPECT_EQ(Shape(*again.Root()), Shape(*doc.Root()));
}

TEST(XmlStorage, NodesMadeOutsideADocumentJoinItsTreeAndGoWithIt) {
    auto outside = std::make_unique<TXmlNode>(L"outside");
    outside->SetAttribute(L"made", L"alone")->SetText(std::wstring(6000, L'o'));
    outside->AddChild(L"child")->AddChild(L"grandchild")->SetText(L"deep");
    auto another = std::make_unique<TXmlNode>();
    another->NodeName = L"another";

    TVornXML doc;
    doc.Root()->NodeName = L"r";
    doc.Root()->AddChild(L"inside");
    doc.Root()->ChildNodes.Add(std::move(outside));
    doc.Root()->ChildNodes.Insert(0, std::move(another));
    // A node added to a joined node lives where its parent does.
    doc.Root()->ChildNodes[2]->AddChild(L"added")->SetAttribute(L"x", L"1");
    EXPECT_EQ(Shape(*doc.Root()),
              L"r{another inside outside[made=alone]\"" + std::wstring(6000, L'o') +
                  L"\"{child{grandchild\"deep\" } added[x=1] } }");
    const std::string bytes = doc.SaveToBytes();
    doc.Root()->ChildNodes.Delete(0);  // a joined node removed on its own
    EXPECT_EQ(doc.Root()->ChildNodes.Count(), 2);
    // Cleared and loaded again: the joined nodes go with the old tree (the LeakSanitizer build sees any that stays).
    doc.LoadFromBytes(bytes);
    EXPECT_EQ(doc.Root()->ChildNodes.Count(), 3);
}

// A name that is not valid UTF-8 is read as the characters it decodes to, and written as their UTF-8 form, the same
// name as one given in valid UTF-8.
TEST(XmlStorage, NamesFromBytesThatAreNotUtf8AreWrittenAsUtf8) {
    TVornXML doc;
    doc.LoadFromBytes("<r\xE0\x80\x80 a\xC3=\"v\"><r\xEF\xBF\xBD/></r\xE0\x80\x80>");
    EXPECT_EQ(doc.Root()->NodeName, L"r\uFFFD");
    EXPECT_EQ(doc.Root()->Attributes().Items(0).Name, L"a\uFFFD");
    ASSERT_EQ(doc.Root()->ChildNodes.Count(), 1);
    EXPECT_EQ(doc.Root()->ChildNodes[0]->NodeName, doc.Root()->NodeName);
    doc.Header()->SetAttribute(L"encoding", L"UTF-8");
    doc.Ident.clear();
    EXPECT_EQ(doc.SaveToBytes(),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r\xEF\xBF\xBD a\xEF\xBF\xBD=\"v\">"
              "<r\xEF\xBF\xBD /></r\xEF\xBF\xBD>");
}

// The reader of UTF-8 bytes (which skips eight bytes at a time past plain text) and the reader of wide text build
// the same tree from the same text: random texts of markup characters, line breaks, quotes, escapes, long plain
// runs and characters beyond ASCII.
TEST(XmlStorage, Utf8AndWideReadersBuildTheSameTree) {
    const std::wstring pieces[] = {L"<",        L">",   L"</",     L"/>",     L"\"",     L" ",    L"=",
                                   L"\r\n",     L"\n",  L"\r",     L"&amp;",  L"&lt;",   L"#0013", L"?xml",
                                   L"abcdefghijklmnop", L"é",   L"€uro",   L"a",      L"b c",  L"'",
                                   L"<a x=\"1 > 2\">", L"</a>", L"<?xml version=\"1.0\"?>", L"\U0001F600"};
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::wstring text;
        for (int k = static_cast<int>(random() % 40); k > 0; --k) text += pieces[random() % std::size(pieces)];
        TVornXML wide, bytes;
        wide.SetText(text);
        bytes.LoadFromBytes(WideToUtf8(text));
        ASSERT_EQ(WholeShape(bytes), WholeShape(wide)) << WideToUtf8(text);
    }
}
