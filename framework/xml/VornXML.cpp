#include "VornXML.h"

#include <istream>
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

TXmlAttribute& TXmlAttributeList::Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return *FItems[static_cast<std::size_t>(AIndex)];
}

TXmlAttribute& TXmlAttributeList::Add(std::wstring AName, std::wstring AValue) {
    FItems.push_back(std::make_unique<TXmlAttribute>(std::move(AName), std::move(AValue)));
    return *FItems.back();
}

void TXmlAttributeList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    FItems.erase(FItems.begin() + AIndex);
}

TXmlAttribute* TXmlAttributeList::Find(std::wstring_view AAttrName) const noexcept {
    for (const auto& a : FItems)
        if (SameName(a->Name, AAttrName)) return a.get();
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

TVornXML::TVornXML() {
    OnNodeSetText = [this](TObject* S, TXmlNode* N, const std::wstring& T) { DefaultOnNodeSetText(S, N, T); };
    OnNodeSetName = [this](TObject* S, TXmlNode* N, const std::wstring& T) { DefaultOnNodeSetName(S, N, T); };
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

std::wstring TVornXML::Text() const {
    const std::wstring_view separator = Ident.empty() ? std::wstring_view() : std::wstring_view(L"\r\n");
    std::wstring out;
    std::wstring indent;

    // The opening line of a node (with its text, and its closing tag when it has text and no children); answers
    // whether a closing line follows its children.
    const auto open = [&](const TXmlNode& ANode, bool AIsHeader) {
        out += indent;
        out += L'<';
        out += ANode.NodeName;
        for (const auto& a : ANode.FAttributes) {
            out += L' ';
            out += a->Name;
            out += L"=\"";
            out += a->Value;
            out += L'"';
        }
        if (AIsHeader) out += L" ?";
        const bool empty = ANode.Text.empty() && ANode.ChildNodes.Count() == 0 && !AIsHeader;
        if (empty) out += L" /";
        out += L'>';
        if (!ANode.Text.empty()) AppendEscapedXML(out, ANode.Text);
        if (ANode.ChildNodes.Count() == 0 && !ANode.Text.empty()) {
            out += L"</";
            out += ANode.NodeName;
            out += L'>';
            out += separator;
            return false;
        }
        out += separator;
        return !AIsHeader && !empty;
    };

    // Depth first without recursion: a frame per open node with the index of its next child.
    struct Frame {
        const TXmlNode* Node;
        int Next;
        bool Close;
    };
    std::vector<Frame> stack;
    for (const TXmlNode* top : {FHeader.get(), FRoot.get()}) {
        indent.clear();
        stack.push_back({top, 0, open(*top, top == FHeader.get())});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.Next < f.Node->ChildNodes.Count()) {
                const TXmlNode* child = f.Node->ChildNodes.Items(f.Next++);
                indent += Ident;
                const bool close = open(*child, false);
                stack.push_back({child, 0, close});
                continue;
            }
            if (f.Close) {
                out += indent;
                out += L"</";
                out += f.Node->NodeName;
                out += L'>';
                out += separator;
            }
            stack.pop_back();
            if (!stack.empty()) indent.resize(indent.size() - Ident.size());
        }
    }
    return out;
}

std::string TVornXML::SaveToBytes() const {
    const std::wstring text = Text();
    if (SameName(FHeader->Attribute(L"encoding"), L"utf-8")) return "\xEF\xBB\xBF" + WideToUtf8(text);
    return WideToAnsi(text);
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
    const std::wstring text = DecodeTextBytes(LoadFileBytes(AFileName), false);
    Clear();
    ReadDocument(text);
}

void TVornXML::LoadFromStream(std::istream& AStream) {
    Clear();
    ReadDocument(DecodeTextBytes(ReadStreamBytes(AStream), false));
}

// The forgiving reader. It walks the text line by line (line ends removed) and keeps, across lines, whether it is
// inside a tag, inside an element's text and inside double quotes (one flag for tags, attributes and texts), the
// tag and the text collected so far, and the element that is open.
class TVornXML::TReader {
public:
    explicit TReader(TVornXML& ADocument) : FDocument(ADocument) {}

    void Line(std::wstring_view L) {
        std::size_t i = 0;
        const std::size_t n = L.size();
        while (i < n) {
            if (!FInTag && !FInText) {
                const std::size_t open = L.find(L'<', i);
                if (open == std::wstring_view::npos) return;  // nothing but text outside any element
                i = open + 1;
                FInTag = true;
                FTag.clear();
            }
            if (FInTag) {
                i = ReadUntil(L, i, FTag, L'>');
                if (i < n) {
                    ++i;
                    FInTag = false;
                    Tag();
                }
            }
            if (FInText) {
                i = ReadUntil(L, i, FText, L'<');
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
    std::size_t ReadUntil(std::wstring_view ASource, std::size_t APos, std::wstring& ACollected, wchar_t AStop) {
        const std::size_t end = Scan(ASource, APos, AStop);
        ACollected.append(ASource.data() + APos, end - APos);
        return end;
    }

    std::size_t Scan(std::wstring_view ASource, std::size_t APos, wchar_t AStop) {
        const wchar_t* p = ASource.data() + APos;
        const wchar_t* const end = ASource.data() + ASource.size();
        for (; p != end; ++p) {
            const wchar_t c = *p;
            if (c == L'"') {
                FInQuote = !FInQuote;
            } else if (c == AStop && !FInQuote) {
                break;
            }
        }
        return static_cast<std::size_t>(p - ASource.data());
    }

    void Tag() {
        std::wstring& tag = FTag;
        if (!tag.empty() && tag[0] == L'/') {
            // A closing tag: its name is not compared with anything. One with no element open is ignored.
            if (FCurrent) FCurrent = FCurrent->Parent;
            return;
        }
        TXmlNode* const parent = FCurrent;
        FInText = true;
        FInQuote = false;
        auto node = std::make_unique<TXmlNode>();

        const bool declaration = tag.size() >= 4 && SameName(std::wstring_view(tag).substr(0, 4), L"?xml");
        if (declaration) {
            tag = TrimRight(tag);
            if (!tag.empty() && tag.back() == L'?') tag.pop_back();
        }
        const bool selfClosing = !tag.empty() && tag.back() == L'/';
        if (selfClosing) tag.pop_back();

        const std::size_t blank = tag.find(L' ');
        const std::wstring name = blank == std::wstring::npos ? tag : tag.substr(0, blank);
        std::wstring_view attributes;
        if (blank != std::wstring::npos) attributes = std::wstring_view(tag).substr(blank + 1);
        while (!attributes.empty()) {
            std::size_t k = Scan(attributes, 0, L'=');
            std::wstring attrName(attributes.substr(0, k));
            attributes.remove_prefix(k);
            k = Scan(attributes, 0, L' ');
            std::wstring_view value = attributes.substr(0, k);
            attributes.remove_prefix(k);
            if (!value.empty()) {
                value.remove_prefix(1);  // the "="
                if (!value.empty() && value.front() == L'"') {
                    value.remove_prefix(1);
                    if (!value.empty() && value.back() == L'"') value.remove_suffix(1);
                }
            }
            if (!attributes.empty()) attributes.remove_prefix(1);  // the separating blank
            if (!(declaration && attrName == L"?")) node->FAttributes.Add(std::move(attrName), std::wstring(value));
            FInQuote = false;
        }

        if (FDocument.OnNodeSetName) FDocument.OnNodeSetName(&FDocument, node.get(), name);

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
        std::size_t skip = 0;
        while (skip < FText.size() && FText[skip] == L' ') ++skip;
        const std::wstring text = UnescapeXML(std::wstring_view(FText).substr(skip));
        // Text after a top-level self-closing element has no element to go to.
        if (FCurrent && FDocument.OnNodeSetText) FDocument.OnNodeSetText(&FDocument, FCurrent, text);
    }

    TVornXML& FDocument;
    bool FInTag = false;
    bool FInText = false;
    bool FInQuote = false;
    std::wstring FTag;
    std::wstring FText;
    TXmlNode* FCurrent = nullptr;
};

void TVornXML::ReadDocument(std::wstring_view AText) {
    // The previous document element goes first; the first top-level element read becomes the new one.
    FRoot.reset();
    try {
        TReader reader(*this);
        std::size_t start = 0;
        const std::size_t n = AText.size();
        while (start < n) {
            std::size_t end = start;
            while (end < n && AText[end] != L'\r' && AText[end] != L'\n') ++end;
            reader.Line(AText.substr(start, end - start));
            if (end < n && AText[end] == L'\r' && end + 1 < n && AText[end + 1] == L'\n') ++end;
            start = end + 1;
        }
    } catch (...) {
        // A hook that raised: the document keeps what was read, and a Root.
        if (!FRoot) FRoot = std::make_unique<TXmlNode>();
        throw;
    }
    // A text without any element leaves an empty document element, so that Root always exists.
    if (!FRoot) FRoot = std::make_unique<TXmlNode>();
}

}  // namespace vorn
