#include "VornXML.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <type_traits>
#include <ostream>
#include <utility>

#include "VornClasses.h"
#include "VornCommon.h"

namespace vorn {

namespace {

[[noreturn]] void RaiseOutOfRange() { throw EArgumentOutOfRangeException(L"Argument out of range"); }

// ASCII letters compared without case; every other character exactly.
bool SameName(std::wstring_view A, std::wstring_view B) noexcept {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        wchar_t a = A[i], b = B[i];
        if (a == b) continue;
        if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a + 32);
        if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TXmlAttributeList

TXmlAttribute& TXmlAttributeList::Items(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[static_cast<std::size_t>(AIndex)];
}

const TXmlAttribute& TXmlAttributeList::Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[static_cast<std::size_t>(AIndex)];
}

TXmlAttribute& TXmlAttributeList::Add(std::wstring AName, std::wstring AValue) {
    FItems.emplace_back(std::move(AName), std::move(AValue));
    return FItems.back();
}

void TXmlAttributeList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    FItems.erase(FItems.begin() + AIndex);
}

TXmlAttribute* TXmlAttributeList::Find(std::wstring_view AAttrName) noexcept {
    for (TXmlAttribute& a : FItems)
        if (SameName(a.Name, AAttrName)) return &a;
    return nullptr;
}

const TXmlAttribute* TXmlAttributeList::Find(std::wstring_view AAttrName) const noexcept {
    for (const TXmlAttribute& a : FItems)
        if (SameName(a.Name, AAttrName)) return &a;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// TXmlNodeList

TXmlNodeList::~TXmlNodeList() { Clear(); }

TXmlNode* TXmlNodeList::Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[static_cast<std::size_t>(AIndex)];
}

int TXmlNodeList::IndexOf(const TXmlNode* ANode) const noexcept {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == ANode) return static_cast<int>(i);
    return -1;
}

void TXmlNodeList::Add(std::unique_ptr<TXmlNode> ANode) {
    if (!FOwnsObjects) throw EInvalidOperation(L"A list that does not own its nodes cannot take one over");
    FItems.push_back(ANode.get());
    (void)ANode.release();  // held by the list from here on
}

void TXmlNodeList::Add(TXmlNode* ANode) {
    if (FOwnsObjects) throw EInvalidOperation(L"A list that owns its nodes takes them only as owned pointers");
    FItems.push_back(ANode);
}

void TXmlNodeList::Insert(int AIndex, std::unique_ptr<TXmlNode> ANode) {
    if (!FOwnsObjects) throw EInvalidOperation(L"A list that does not own its nodes cannot take one over");
    if (AIndex < 0 || AIndex > Count()) RaiseOutOfRange();
    FItems.insert(FItems.begin() + AIndex, ANode.get());
    (void)ANode.release();
}

void TXmlNodeList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    TXmlNode* node = FItems[static_cast<std::size_t>(AIndex)];
    FItems.erase(FItems.begin() + AIndex);
    if (FOwnsObjects) std::unique_ptr<TXmlNode> doomed(node);
}

void TXmlNodeList::Clear() noexcept {
    if (!FOwnsObjects) {
        FItems.clear();
        return;
    }
    // Without recursion: each node hands its children to the work list before it goes, so a node is always
    // destroyed childless and the depth of the tree never reaches the stack.
    std::vector<TXmlNode*> work;
    work.swap(FItems);
    while (!work.empty()) {
        std::unique_ptr<TXmlNode> node(work.back());
        work.pop_back();
        std::vector<TXmlNode*>& children = node->ChildNodes.FItems;
        work.insert(work.end(), children.begin(), children.end());
        children.clear();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TXmlNode

TXmlNode::~TXmlNode() = default;

std::wstring TXmlNode::Attribute(std::wstring_view AAttrName) const {
    const TXmlAttribute* a = FAttributes.Find(AAttrName);
    return a ? a->Value : std::wstring();
}

std::unique_ptr<TXmlNodeList> TXmlNode::FindNodes(std::wstring_view AName) const {
    auto list = std::make_unique<TXmlNodeList>(false);
    for (TXmlNode* child : ChildNodes)
        if (SameName(child->NodeName, AName)) list->Add(child);
    return list;
}

bool TXmlNode::HasAttribute(std::wstring_view AName) const { return FAttributes.Find(AName) != nullptr; }

bool TXmlNode::HasChild(std::wstring_view AName) const { return Find(AName) != nullptr; }

TXmlNode* TXmlNode::AddChild(std::wstring AName) {
    auto node = std::make_unique<TXmlNode>(std::move(AName));
    node->Parent = this;
    TXmlNode* result = node.get();
    ChildNodes.Add(std::move(node));
    return result;
}

TXmlNode* TXmlNode::InsertChild(std::wstring AName, int APos) {
    if (APos < 0 || APos > ChildNodes.Count()) RaiseOutOfRange();
    auto node = std::make_unique<TXmlNode>(std::move(AName));
    node->Parent = this;
    TXmlNode* result = node.get();
    ChildNodes.Insert(APos, std::move(node));
    return result;
}

TXmlNode* TXmlNode::SetText(std::wstring AValue) {
    Text = std::move(AValue);
    return this;
}

TXmlNode* TXmlNode::SetAttribute(std::wstring_view AAttrName, std::wstring AValue) {
    TXmlAttribute* a = FAttributes.Find(AAttrName);
    if (!a) a = &FAttributes.Add({}, {});
    a->Name.assign(AAttrName);
    a->Value = std::move(AValue);
    return this;
}

TXmlNode* TXmlNode::Find(std::wstring_view AName) const noexcept {
    for (TXmlNode* child : ChildNodes)
        if (SameName(child->NodeName, AName)) return child;
    return nullptr;
}

TXmlNode* TXmlNode::Find(std::wstring_view AName, std::wstring_view AAttribute) const noexcept {
    for (TXmlNode* child : ChildNodes)
        if (SameName(child->NodeName, AName) && child->FAttributes.Find(AAttribute)) return child;
    return nullptr;
}

TXmlNode* TXmlNode::Find(std::wstring_view AName, std::wstring_view AAttribute, std::wstring_view AValue) const noexcept {
    for (TXmlNode* child : ChildNodes) {
        if (!SameName(child->NodeName, AName)) continue;
        const TXmlAttribute* a = child->FAttributes.Find(AAttribute);
        if (a && a->Value == AValue) return child;
    }
    return nullptr;
}

// ----- Dates and times

namespace {

std::wstring DateTimeText(TDateTime AValue) {
    try {
        return TToTIso8601::DateTimeToIso8601(AValue);
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring DateText(TDate AValue) {
    try {
        return TToTIso8601::DateToIso8601(AValue);
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring TimeText(TTime AValue) {
    try {
        return TToTIso8601::TimeToIso8601(AValue);
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime ReadDateTime(std::wstring_view AText) {
    try {
        return TIso8601::DateTimeFromIso8601(AText);
    } catch (const std::exception&) {
        return 0;
    }
}

TDate ReadDate(std::wstring_view AText) {
    try {
        return TIso8601::DateFromIso8601(AText);
    } catch (const std::exception&) {
        return 0;
    }
}

TTime ReadTime(std::wstring_view AText) {
    try {
        return TIso8601::TimeFromIso8601(AText);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

TXmlNode* TXmlNode::SetTextFromDateTime(TDateTime ADateTime) {
    Text = ADateTime == 0 ? std::wstring() : DateTimeText(ADateTime);
    return this;
}

TXmlNode* TXmlNode::SetTextFromDate(TDate ADate) {
    Text = DateText(ADate);
    return this;
}

TXmlNode* TXmlNode::SetTextFromTime(TTime ATime) {
    Text = TimeText(ATime);
    return this;
}

TDateTime TXmlNode::AsDateTime() const { return IsBlank(Text) ? 0 : ReadDateTime(Text); }

TDate TXmlNode::AsDate() const { return ReadDate(Text); }

TTime TXmlNode::AsTime() const { return ReadTime(Text); }

TXmlNode* TXmlNode::SetAttributeFromDateTime(std::wstring_view AAttrName, TDateTime ADateTime) {
    return SetAttribute(AAttrName, DateTimeText(ADateTime));
}

TXmlNode* TXmlNode::SetAttributeFromDate(std::wstring_view AAttrName, TDate ADate) {
    return SetAttribute(AAttrName, DateText(ADate));
}

TXmlNode* TXmlNode::SetAttributeFromTime(std::wstring_view AAttrName, TTime ATime) {
    return SetAttribute(AAttrName, TimeText(ATime));
}

TDateTime TXmlNode::GetAttributeAsDateTime(std::wstring_view AAttrName) const {
    return ReadDateTime(Attribute(AAttrName));
}

TDate TXmlNode::GetAttributeAsDate(std::wstring_view AAttrName) const { return ReadDate(Attribute(AAttrName)); }

TTime TXmlNode::GetAttributeAsTime(std::wstring_view AAttrName) const { return ReadTime(Attribute(AAttrName)); }

std::wstring TXmlNode::GetChildNodeText(std::wstring_view AName) const {
    const TXmlNode* child = Find(AName);
    return child ? child->Text : std::wstring();
}

TDateTime TXmlNode::GetChildNodeAsDateTime(std::wstring_view AName) const {
    const TXmlNode* child = Find(AName);
    return child ? child->AsDateTime() : 0;
}

TDate TXmlNode::GetChildNodeAsDate(std::wstring_view AName) const {
    const TXmlNode* child = Find(AName);
    return child ? child->AsDate() : 0;
}

TTime TXmlNode::GetChildNodeAsTime(std::wstring_view AName) const {
    const TXmlNode* child = Find(AName);
    return child ? child->AsTime() : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// TVornXML

// The default hooks: named types, so that the reader can tell them from a caller's hook and move what it read
// into the node instead of copying it.
struct TVornXML::TDefaultSetText {
    TVornXML* Document;
    void operator()(TObject* S, TXmlNode* N, const std::wstring& T) const { Document->DefaultOnNodeSetText(S, N, T); }
};
struct TVornXML::TDefaultSetName {
    TVornXML* Document;
    void operator()(TObject* S, TXmlNode* N, const std::wstring& T) const { Document->DefaultOnNodeSetName(S, N, T); }
};

TVornXML::TVornXML() {
    OnNodeSetText = TDefaultSetText{this};
    OnNodeSetName = TDefaultSetName{this};
    Clear();
}

TVornXML::~TVornXML() = default;

void TVornXML::DefaultOnNodeSetText(TObject*, TXmlNode* ANode, const std::wstring& AText) {
    if (ANode) ANode->Text = AText;
}

void TVornXML::DefaultOnNodeSetName(TObject*, TXmlNode* ANode, const std::wstring& AName) {
    if (ANode) ANode->NodeName = AName;
}

void TVornXML::Clear() {
    FRoot = std::make_unique<TXmlNode>();
    FHeader = std::make_unique<TXmlNode>(L"?xml");
    FHeader->SetAttribute(L"version", L"1.0");
    Ident = L"  ";
}

// ----- Writing

namespace {

// Where the writer puts its text: into a buffer sized beforehand, as wide text or as UTF-8, and the first pass
// that counts the size (so that the output is allocated once).
struct TWideOut {
    wchar_t* P;
    void Put(std::wstring_view S) { P = std::copy(S.begin(), S.end(), P); }
};
struct TWideCount {
    std::size_t Count = 0;
    void Put(std::wstring_view S) { Count += S.size(); }
};
struct TUtf8Out {
    char* P;
    void Put(std::wstring_view S) { P = EncodeUtf8(P, S); }
};
struct TUtf8Count {
    std::size_t Count = 0;
    void Put(std::wstring_view S) { Count += Utf8Length(S); }
};

// The whole document, as the format says: the Header, then the Root, depth first without recursion.
template <class TOut>
void WriteDocument(const TXmlNode& AHeader, const TXmlNode& ARoot, std::wstring_view AIdent, TOut& AOut) {
    const std::wstring_view separator = AIdent.empty() ? std::wstring_view() : std::wstring_view(L"\r\n");
    std::wstring indent;

    // The opening line of a node (with its text, and its closing tag when it has text and no children); answers
    // whether a closing line follows its children.
    const auto open = [&](const TXmlNode& ANode, bool AIsHeader) {
        AOut.Put(indent);
        AOut.Put(L"<");
        AOut.Put(ANode.NodeName);
        for (const TXmlAttribute& a : ANode.Attributes()) {
            AOut.Put(L" ");
            AOut.Put(a.Name);
            AOut.Put(L"=\"");
            AOut.Put(a.Value);
            AOut.Put(L"\"");
        }
        if (AIsHeader) AOut.Put(L" ?");
        const bool empty = ANode.Text.empty() && ANode.ChildNodes.Count() == 0 && !AIsHeader;
        if (empty) AOut.Put(L" /");
        AOut.Put(L">");
        if (!ANode.Text.empty()) EscapeXMLPieces(ANode.Text, [&AOut](std::wstring_view APiece) { AOut.Put(APiece); });
        if (ANode.ChildNodes.Count() == 0 && !ANode.Text.empty()) {
            AOut.Put(L"</");
            AOut.Put(ANode.NodeName);
            AOut.Put(L">");
            AOut.Put(separator);
            return false;
        }
        AOut.Put(separator);
        return !AIsHeader && !empty;
    };

    struct Frame {
        const TXmlNode* Node;
        int Next;
        bool Close;
    };
    std::vector<Frame> stack;
    for (const TXmlNode* top : {&AHeader, &ARoot}) {
        indent.clear();
        stack.push_back({top, 0, open(*top, top == &AHeader)});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.Next < f.Node->ChildNodes.Count()) {
                const TXmlNode* child = f.Node->ChildNodes.Items(f.Next++);
                indent += AIdent;
                const bool close = open(*child, false);
                stack.push_back({child, 0, close});
                continue;
            }
            if (f.Close) {
                AOut.Put(indent);
                AOut.Put(L"</");
                AOut.Put(f.Node->NodeName);
                AOut.Put(L">");
                AOut.Put(separator);
            }
            stack.pop_back();
            if (!stack.empty()) indent.resize(indent.size() - AIdent.size());
        }
    }
}

}  // namespace

std::wstring TVornXML::Text() const {
    TWideCount count;
    WriteDocument(*FHeader, *FRoot, Ident, count);
    std::wstring text(count.Count, L'\0');
    TWideOut out{text.data()};
    WriteDocument(*FHeader, *FRoot, Ident, out);
    return text;
}

std::string TVornXML::SaveToBytes() const {
    if (!SameName(FHeader->Attribute(L"encoding"), L"utf-8")) return WideToAnsi(Text());
    // UTF-8 straight from the tree, after its byte-order mark.
    TUtf8Count count;
    WriteDocument(*FHeader, *FRoot, Ident, count);
    std::string bytes(3 + count.Count, '\0');
    bytes[0] = '\xEF', bytes[1] = '\xBB', bytes[2] = '\xBF';
    TUtf8Out out{bytes.data() + 3};
    WriteDocument(*FHeader, *FRoot, Ident, out);
    return bytes;
}

void TVornXML::SaveToStream(std::ostream& AStream) { WriteStreamBytes(AStream, SaveToBytes()); }

void TVornXML::SaveToFile(const std::wstring& AFileName) { SaveFileBytes(AFileName, SaveToBytes()); }

// ----- Reading

void TVornXML::SetText(std::wstring_view AText) {
    Clear();
    ReadDocument(AText);
}

void TVornXML::LoadFromFile(const std::wstring& AFileName) {
    // Read first, so that a file that cannot be opened leaves the document as it was.
    const std::string bytes = LoadFileBytes(AFileName);
    Clear();
    ReadBytes(bytes);
}

void TVornXML::LoadFromStream(std::istream& AStream) {
    Clear();
    ReadBytes(ReadStreamBytes(AStream));
}

void TVornXML::LoadFromBytes(std::string_view ABytes) {
    Clear();
    ReadBytes(ABytes);
}

namespace {

// Text of the reader's character type as the document's wide text: UTF-8 bytes decoded, wide text as it is.
std::wstring Widen(std::wstring_view S) { return std::wstring(S); }
std::wstring Widen(std::string_view S) {
    std::wstring w;
    w.reserve(S.size());
    AppendWideText(w, S);
    return w;
}

// ASCII letters compared without case (all markup characters are ASCII, in UTF-8 too).
template <class TChar>
bool SameAscii(std::basic_string_view<TChar> A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        auto a = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<TChar>>(A[i]));
        auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(B[i]));
        if (a >= 'A' && a <= 'Z') a += 32;
        if (b >= 'A' && b <= 'Z') b += 32;
        if (a != b) return false;
    }
    return true;
}

// Calls ALine with every line of AText, line ends (CR LF, LF, CR) removed.
template <class TChar, class TLine>
void ForEachLine(std::basic_string_view<TChar> AText, TLine&& ALine) {
    std::size_t start = 0;
    const std::size_t n = AText.size();
    const TChar* const text = AText.data();
    while (start < n) {
        std::size_t end = start;
        while (end < n && text[end] != TChar('\r') && text[end] != TChar('\n')) ++end;
        ALine(AText.substr(start, end - start));
        if (end < n && text[end] == TChar('\r') && end + 1 < n && text[end + 1] == TChar('\n')) ++end;
        start = end + 1;
    }
}

}  // namespace

// The forgiving reader. It walks the text line by line (line ends removed) and keeps, across lines, whether it is
// inside a tag, inside an element's text and inside double quotes (one flag for tags, attributes and texts), the
// tag and the text collected so far, and the element that is open.
//
// It reads wide text, or UTF-8 bytes directly: every character it looks for is ASCII, which in UTF-8 is never
// part of another character, so it scans the bytes and decodes only the names, values and texts it keeps.
template <class TChar>
class TVornXML::TReader {
public:
    using TView = std::basic_string_view<TChar>;
    using TString = std::basic_string<TChar>;

    explicit TReader(TVornXML& ADocument)
        : FDocument(ADocument),
          FDefaultName(ADocument.OnNodeSetName.target<TDefaultSetName>() != nullptr),
          FDefaultText(ADocument.OnNodeSetText.target<TDefaultSetText>() != nullptr) {}

    void Line(TView L) {
        std::size_t i = 0;
        const std::size_t n = L.size();
        while (i < n) {
            if (!FInTag && !FInText) {
                const std::size_t open = L.find(TChar('<'), i);
                if (open == TView::npos) return;  // nothing but text outside any element
                i = open + 1;
                FInTag = true;
                FTag.clear();
            }
            if (FInTag) {
                i = ReadUntil(L, i, FTag, TChar('>'));
                if (i < n) {
                    ++i;
                    FInTag = false;
                    Tag();
                }
            }
            if (FInText) {
                i = ReadUntil(L, i, FText, TChar('<'));
                if (i < n) {
                    FInText = false;
                    TextDone();
                }
            }
        }
    }

private:
    // Moves characters from ASource (from APos) to the end of ACollected up to the first AStop outside double
    // quotes, or to the end of ASource; every double quote passed toggles the quote flag. Answers the position of
    // the stop character (which stays in the source), or the source's size.
    std::size_t ReadUntil(TView ASource, std::size_t APos, TString& ACollected, TChar AStop) {
        const std::size_t end = Scan(ASource, APos, AStop);
        ACollected.append(ASource.data() + APos, end - APos);
        return end;
    }

    std::size_t Scan(TView ASource, std::size_t APos, TChar AStop) {
        const TChar* p = ASource.data() + APos;
        const TChar* const end = ASource.data() + ASource.size();
        for (; p != end; ++p) {
            const TChar c = *p;
            if (c == TChar('"')) {
                FInQuote = !FInQuote;
            } else if (c == AStop && !FInQuote) {
                break;
            }
        }
        return static_cast<std::size_t>(p - ASource.data());
    }

    void Tag() {
        TString& tag = FTag;
        if (!tag.empty() && tag[0] == TChar('/')) {
            // A closing tag: its name is not compared with anything. One with no element open is ignored.
            if (FCurrent) FCurrent = FCurrent->Parent;
            return;
        }
        TXmlNode* const parent = FCurrent;
        FInText = true;
        FInQuote = false;
        auto node = std::make_unique<TXmlNode>();

        const bool declaration = tag.size() >= 4 && SameAscii(TView(tag).substr(0, 4), "?xml");
        if (declaration) {
            // Trailing white space (characters up to the blank), then one final "?".
            while (!tag.empty() && static_cast<std::make_unsigned_t<TChar>>(tag.back()) <= ' ') tag.pop_back();
            if (!tag.empty() && tag.back() == TChar('?')) tag.pop_back();
        }
        const bool selfClosing = !tag.empty() && tag.back() == TChar('/');
        if (selfClosing) tag.pop_back();

        const std::size_t blank = tag.find(TChar(' '));
        std::wstring name = Widen(TView(tag).substr(0, blank));
        TView attributes;
        if (blank != TString::npos) {
            attributes = TView(tag).substr(blank + 1);
            // Room for as many pairs as there are "=" (usually exact), so the list is allocated once.
            node->FAttributes.Reserve(static_cast<std::size_t>(std::count(attributes.begin(), attributes.end(), TChar('='))) + 1);
        }
        while (!attributes.empty()) {
            std::size_t k = Scan(attributes, 0, TChar('='));
            const TView attrName = attributes.substr(0, k);
            attributes.remove_prefix(k);
            k = Scan(attributes, 0, TChar(' '));
            TView value = attributes.substr(0, k);
            attributes.remove_prefix(k);
            if (!value.empty()) {
                value.remove_prefix(1);  // the "="
                if (!value.empty() && value.front() == TChar('"')) {
                    value.remove_prefix(1);
                    if (!value.empty() && value.back() == TChar('"')) value.remove_suffix(1);
                }
            }
            if (!attributes.empty()) attributes.remove_prefix(1);  // the separating blank
            if (!(declaration && attrName.size() == 1 && attrName[0] == TChar('?')))
                node->FAttributes.Add(Widen(attrName), Widen(value));
            FInQuote = false;
        }

        if (FDefaultName) {
            node->NodeName = std::move(name);
        } else if (FDocument.OnNodeSetName) {
            FDocument.OnNodeSetName(&FDocument, node.get(), name);
        }

        if (declaration) {
            // The declaration becomes the document's Header wherever it stands; it is nobody's child, and the
            // element that was open stays open.
            node->Parent = nullptr;
            FDocument.FHeader = std::move(node);
            FInText = false;
            FCurrent = parent;
        } else {
            node->Parent = parent;
            TXmlNode* const added = node.get();
            if (parent) {
                parent->ChildNodes.Add(std::move(node));
            } else {
                // A later top-level element replaces an earlier one.
                FDocument.FRoot = std::move(node);
            }
            FCurrent = added;
        }
        FText.clear();
        if (selfClosing) FCurrent = parent;
    }

    void TextDone() {
        // Text after a top-level self-closing element has no element to go to.
        if (!FCurrent) return;
        std::size_t skip = 0;
        while (skip < FText.size() && FText[skip] == TChar(' ')) ++skip;
        const TView rest = TView(FText).substr(skip);
        const bool escaped = rest.find(TChar('&')) != TView::npos || rest.find(TChar('#')) != TView::npos;
        std::wstring text;
        if (escaped) {
            text = UnescapeXML(Widen(rest));
        } else if constexpr (std::is_same_v<TChar, wchar_t>) {
            if (skip == 0) {
                text = std::move(FText);  // the collected text is the element's as it stands
                FText.clear();
            } else {
                text.assign(rest);
            }
        } else {
            text = Widen(rest);
        }
        if (FDefaultText) {
            FCurrent->Text = std::move(text);
        } else if (FDocument.OnNodeSetText) {
            FDocument.OnNodeSetText(&FDocument, FCurrent, text);
        }
    }

    TVornXML& FDocument;
    const bool FDefaultName;
    const bool FDefaultText;
    bool FInTag = false;
    bool FInText = false;
    bool FInQuote = false;
    TString FTag;
    TString FText;
    TXmlNode* FCurrent = nullptr;
};

template <class TChar>
void TVornXML::Read(std::basic_string_view<TChar> AText) {
    // The previous document element goes first; the first top-level element read becomes the new one.
    FRoot.reset();
    try {
        TReader<TChar> reader(*this);
        ForEachLine(AText, [&reader](std::basic_string_view<TChar> L) { reader.Line(L); });
    } catch (...) {
        // A hook that raised: the document keeps what was read, and a Root.
        if (!FRoot) FRoot = std::make_unique<TXmlNode>();
        throw;
    }
    // A text without any element leaves an empty document element, so that Root always exists.
    if (!FRoot) FRoot = std::make_unique<TXmlNode>();
}

void TVornXML::ReadDocument(std::wstring_view AText) { Read(AText); }

void TVornXML::ReadBytes(std::string_view ABytes) {
    // UTF-16 is decoded first; UTF-8, with its mark or without, is read as it is.
    if (ABytes.substr(0, 2) == "\xFF\xFE" || ABytes.substr(0, 2) == "\xFE\xFF") {
        Read(std::wstring_view(DecodeTextBytes(ABytes, false)));
        return;
    }
    if (ABytes.substr(0, 3) == "\xEF\xBB\xBF") ABytes.remove_prefix(3);
    Read(ABytes);
}

}  // namespace vorn
