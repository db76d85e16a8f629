// The framework's small XML document: a tree of elements with attributes and text, an indenting
// writer and a forgiving line-by-line reader.
//
// It is not a general XML processor. It reads what its own writer writes and ordinary hand-written XML of the same
// shape (elements, attributes in double quotes, plain text, one declaration); there is no schema, namespace,
// comment, CDATA or entity handling beyond the fixed escape table of EscapeXML / UnescapeXML (VornCommon.h).
//
// The text format, as the writer makes it:
//   - the declaration line "<?xml version="1.0" ?>" (the Header node with its attributes), then the Root element;
//   - one element per line, children indented one Ident (two blanks by default) deeper than their parent;
//   - an element with neither text nor children is written "<name />";
//   - an element with text and no children is one line "<name>text</name>"; an element with children has its text
//     (if any) right after its opening tag, its children below, and a closing line at its own indentation;
//   - text is escaped (CR and LF become "#0013" and "#0010", so a text never spans lines); attribute values are
//     written exactly as stored, between double quotes, without escaping;
//   - every line ends in CR LF, the last one included; with an empty Ident the document is one line without any
//     line break at all.
//
// The reader never reports malformed text: it reads what it can. Element and attribute names are matched without
// regard to ASCII letter case everywhere (Find, FindNodes, HasChild, HasAttribute, SetAttribute). Reading, writing
// and destroying are iterative, so depth is bounded by memory, not by the stack; all three run in time linear in the
// size of the text (the indentation of a deep document excepted, which the format itself makes quadratic).
//
// A document and its nodes are used by one thread at a time; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VornIso8601.h"
#include "VornObject.h"
#include "VornSysUtils.h"

namespace vorn {

class TXmlNode;
class TXmlStorage;

// A name or text of the tree. It reads as the framework's text (it converts to std::wstring and std::wstring_view,
// compares with either, and "+" joins it to them) and is assigned from any text. Its characters live in the storage
// of the node's document: texts in pooled chunks, names interned (a name is held once, however many elements and
// attributes carry it), so that a document of many small elements costs few allocations. A copy made outside a
// tree (a plain TXmlString variable) is a heap copy of its own and outlives the document; the characters are
// always followed by a NUL.
class TXmlString {
public:
    TXmlString() noexcept = default;
    explicit TXmlString(std::wstring_view AText) { Assign(AText); }
    TXmlString(const TXmlString& AOther) : FIsName(AOther.FIsName) { Assign(AOther.View()); }
    TXmlString(TXmlString&& AOther) noexcept;
    ~TXmlString() { Release(); }

    TXmlString& operator=(const TXmlString& AOther) { return Assign(AOther.View()); }
    TXmlString& operator=(TXmlString&& AOther);
    TXmlString& operator=(std::wstring_view AText) { return Assign(AText); }
    TXmlString& operator=(const std::wstring& AText) { return Assign(AText); }
    TXmlString& operator=(const wchar_t* AText) { return Assign(AText); }

    std::wstring_view View() const noexcept { return {FData, FSize}; }
    operator std::wstring_view() const noexcept { return View(); }  // NOLINT: reads as text
    operator std::wstring() const { return std::wstring(FData, FSize); }  // NOLINT
    std::wstring str() const { return std::wstring(FData, FSize); }
    const wchar_t* data() const noexcept { return FData; }
    const wchar_t* c_str() const noexcept { return FData; }
    std::size_t size() const noexcept { return FSize; }
    std::size_t length() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    wchar_t operator[](std::size_t AIndex) const noexcept { return FData[AIndex]; }
    wchar_t front() const noexcept { return FData[0]; }
    wchar_t back() const noexcept { return FData[FSize - 1]; }
    const wchar_t* begin() const noexcept { return FData; }
    const wchar_t* end() const noexcept { return FData + FSize; }
    void clear() { Assign(std::wstring_view()); }

    friend bool operator==(const TXmlString& A, const TXmlString& B) noexcept { return A.View() == B.View(); }
    friend bool operator==(const TXmlString& A, std::wstring_view B) noexcept { return A.View() == B; }
    friend std::wstring operator+(const TXmlString& A, const TXmlString& B) { return Join(A.View(), B.View()); }
    friend std::wstring operator+(const TXmlString& A, std::wstring_view B) { return Join(A.View(), B); }
    friend std::wstring operator+(std::wstring_view A, const TXmlString& B) { return Join(A, B.View()); }
    friend std::wstring operator+(const TXmlString& A, wchar_t B) { return Join(A.View(), std::wstring_view(&B, 1)); }
    friend std::wstring operator+(wchar_t A, const TXmlString& B) { return Join(std::wstring_view(&A, 1), B.View()); }

private:
    friend class TXmlStorage;
    friend class TXmlNode;
    friend class TXmlAttribute;
    friend class TVornXML;

    // A name or text of a document's storage (none: on the heap).
    TXmlString(TXmlStorage* AStorage, bool AIsName) noexcept : FIsName(AIsName), FStorage(AStorage) {}
    TXmlString& Assign(std::wstring_view AText);
    // UTF-8 bytes decoded straight into the string.
    void AssignUtf8(std::string_view ABytes);
    void AssignUtf8(std::wstring_view AText) { Assign(AText); }
    void Release() noexcept;
    // Whether the characters are those of a name held by the storage (which keeps its UTF-8 form too).
    bool Interned() const noexcept { return FSize > 0 && FCapacity == 0 && FIsName && FStorage; }
    static std::wstring Join(std::wstring_view A, std::wstring_view B);

    static constexpr wchar_t FEmpty[1] = {0};
    const wchar_t* FData = FEmpty;
    std::uint32_t FSize = 0;
    std::uint32_t FCapacity : 31 = 0;  // characters of its own buffer (0: none, or an interned name)
    std::uint32_t FIsName : 1 = 0;
    TXmlStorage* FStorage = nullptr;
};

// The text as UTF-8 between double quotes, for test output.
void PrintTo(const TXmlString& AText, std::ostream* AOut);

class TXmlAttribute : public TObject {
public:
    TXmlAttribute() noexcept : Name(nullptr, true) {}
    TXmlAttribute(std::wstring_view AName, std::wstring_view AValue) : Name(nullptr, true) {
        Name = AName;
        Value = AValue;
    }
    TXmlString Name;   // stored with its letter case
    TXmlString Value;  // stored and written as is

private:
    friend class TXmlAttributeList;
    explicit TXmlAttribute(TXmlStorage* AStorage) noexcept : Name(AStorage, true), Value(AStorage, false) {}
};

// The attributes of a node, in insertion order. The list holds its attributes (removing one destroys it); a
// reference or pointer to an attribute stays valid until an attribute is added to or removed from the same list.
class TXmlAttributeList {
public:
    TXmlAttributeList() noexcept = default;
    TXmlAttributeList(const TXmlAttributeList& AOther);
    TXmlAttributeList& operator=(const TXmlAttributeList& AOther);
    ~TXmlAttributeList() { Free(); }

    int Count() const noexcept { return static_cast<int>(FCount); }
    TXmlAttribute& Items(int AIndex);  // EArgumentOutOfRangeException outside 0..Count-1
    const TXmlAttribute& Items(int AIndex) const;
    TXmlAttribute& Add(std::wstring_view AName, std::wstring_view AValue);
    void Delete(int AIndex);  // destroys the attribute
    void Clear() noexcept;
    void Reserve(std::size_t ACount);
    // The first attribute whose name equals AAttrName (ASCII letters compared without case), or nullptr.
    TXmlAttribute* Find(std::wstring_view AAttrName) noexcept;
    const TXmlAttribute* Find(std::wstring_view AAttrName) const noexcept;

    const TXmlAttribute* begin() const noexcept { return FItems; }
    const TXmlAttribute* end() const noexcept { return FItems + FCount; }

private:
    friend class TXmlNode;
    friend class TVornXML;
    explicit TXmlAttributeList(TXmlStorage* AStorage) noexcept : FStorage(AStorage) {}
    // A new attribute at the end, its name and value still empty.
    TXmlAttribute& AddEmpty();
    void Free() noexcept;

    std::size_t Capacity() const noexcept { return FBytes / sizeof(TXmlAttribute); }

    TXmlAttribute* FItems = nullptr;
    std::uint32_t FCount = 0;
    std::uint32_t FBytes = 0;  // the array's memory, as its storage gave it
    TXmlStorage* FStorage = nullptr;
};

// A list of nodes. As a node's ChildNodes it owns its nodes (removing one destroys it and its subtree); the list
// that FindNodes returns does not own them.
class TXmlNodeList {
public:
    explicit TXmlNodeList(bool AOwnsObjects = true) noexcept : FOwnsObjects(AOwnsObjects) {}
    ~TXmlNodeList();
    TXmlNodeList(const TXmlNodeList&) = delete;
    TXmlNodeList& operator=(const TXmlNodeList&) = delete;

    bool OwnsObjects() const noexcept { return FOwnsObjects; }
    int Count() const noexcept { return static_cast<int>(FCount); }
    TXmlNode* Items(int AIndex) const;  // EArgumentOutOfRangeException outside 0..Count-1
    TXmlNode* operator[](int AIndex) const { return Items(AIndex); }
    TXmlNode* First() const noexcept { return FCount == 0 ? nullptr : FItems[0]; }
    TXmlNode* Last() const noexcept { return FCount == 0 ? nullptr : FItems[FCount - 1]; }
    int IndexOf(const TXmlNode* ANode) const noexcept;
    // Appends ANode: an owning list takes it over, a list that owns nothing takes a plain pointer (the other form
    // raises EInvalidOperation).
    void Add(std::unique_ptr<TXmlNode> ANode);
    void Add(TXmlNode* ANode);
    // Inserts at AIndex (0..Count) into an owning list; EArgumentOutOfRangeException otherwise, and nothing is
    // inserted.
    void Insert(int AIndex, std::unique_ptr<TXmlNode> ANode);
    // Removes the node at AIndex; an owning list destroys it with its subtree.
    void Delete(int AIndex);
    void Clear() noexcept;

    TXmlNode* const* begin() const noexcept { return FItems; }
    TXmlNode* const* end() const noexcept { return FItems + FCount; }

private:
    friend class TXmlNode;
    friend class TVornXML;
    TXmlNodeList(bool AOwnsObjects, TXmlStorage* AStorage) noexcept : FStorage(AStorage), FOwnsObjects(AOwnsObjects) {}
    // Room for one more node (may raise), then a node put in at AIndex (never raises): a node is taken over only
    // once nothing can fail any more.
    void MakeRoom() {
        if (FCount == FCapacity) Grow();
    }
    void PutAt(std::size_t AIndex, TXmlNode* ANode) noexcept;
    void Grow();

    TXmlNode** FItems = nullptr;
    std::uint32_t FCount = 0;
    std::uint32_t FCapacity = 0;
    TXmlStorage* FStorage = nullptr;
    bool FOwnsObjects;
};

class TXmlNode : public TObject {
public:
    TXmlNode() noexcept : NodeName(nullptr, true) {}
    explicit TXmlNode(std::wstring_view AName) : NodeName(nullptr, true) { NodeName = AName; }
    // Destroys the attributes and, iteratively, the children. The node does not take itself out of its parent's
    // list: remove a child through the parent's ChildNodes.
    ~TXmlNode() override;
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    TXmlNode* Parent = nullptr;  // not owned; none for the root and the declaration
    TXmlString NodeName;         // the declaration node is named "?xml"
    TXmlNodeList ChildNodes{true};
    TXmlString Text;             // character content, unescaped
    TObject* Obj = nullptr;      // a free slot for the caller; never read, written or freed here

    // Attribute[AAttrName]: the value, or empty text when there is no such attribute.
    std::wstring Attribute(std::wstring_view AAttrName) const;
    void SetAttr(std::wstring_view AAttrName, std::wstring_view AValue) { SetAttribute(AAttrName, AValue); }
    const TXmlAttributeList& Attributes() const noexcept { return FAttributes; }
    int AttributeCount() const noexcept { return FAttributes.Count(); }

    // Non-owning list of every direct child of that name, in document order.
    virtual std::unique_ptr<TXmlNodeList> FindNodes(std::wstring_view AName) const;
    virtual bool HasAttribute(std::wstring_view AName) const;
    virtual bool HasChild(std::wstring_view AName) const;
    // A new child named AName, appended; returns it.
    virtual TXmlNode* AddChild(std::wstring_view AName);
    // A new child at APos (0..Count); EArgumentOutOfRangeException otherwise and nothing is inserted.
    virtual TXmlNode* InsertChild(std::wstring_view AName, int APos);
    virtual TXmlNode* SetText(std::wstring_view AValue);
    // Reuses the attribute of that name (case ignored) in its place, or appends one; the name takes AAttrName's
    // letter case. Returns the node itself.
    virtual TXmlNode* SetAttribute(std::wstring_view AAttrName, std::wstring_view AValue);
    // The first direct child of that name (ASCII letters compared without case); with AAttribute, one that has the
    // attribute; with AValue too, one whose attribute value equals AValue exactly. nullptr when none.
    TXmlNode* Find(std::wstring_view AName) const noexcept;
    TXmlNode* Find(std::wstring_view AName, std::wstring_view AAttribute) const noexcept;
    TXmlNode* Find(std::wstring_view AName, std::wstring_view AAttribute, std::wstring_view AValue) const noexcept;

    // Date and time forms (ISO 8601, as TToTIso8601 writes them). Formatting failures store empty text; parsing
    // failures read as 0.
    TXmlNode* SetTextFromDateTime(TDateTime ADateTime);  // 0 stores the empty text
    TXmlNode* SetTextFromDate(TDate ADate);
    TXmlNode* SetTextFromTime(TTime ATime);
    TDateTime AsDateTime() const;  // 0 when Text is blank
    TDate AsDate() const;
    TTime AsTime() const;
    TXmlNode* SetAttributeFromDateTime(std::wstring_view AAttrName, TDateTime ADateTime);
    TXmlNode* SetAttributeFromDate(std::wstring_view AAttrName, TDate ADate);
    TXmlNode* SetAttributeFromTime(std::wstring_view AAttrName, TTime ATime);
    TDateTime GetAttributeAsDateTime(std::wstring_view AAttrName) const;
    TDate GetAttributeAsDate(std::wstring_view AAttrName) const;
    TTime GetAttributeAsTime(std::wstring_view AAttrName) const;

    // The Text of Find(AName), or empty text; the date forms of it, or 0.
    std::wstring GetChildNodeText(std::wstring_view AName) const;
    TDateTime GetChildNodeAsDateTime(std::wstring_view AName) const;
    TDate GetChildNodeAsDate(std::wstring_view AName) const;
    TTime GetChildNodeAsTime(std::wstring_view AName) const;

private:
    friend class TVornXML;
    friend class TXmlStorage;
    friend class TXmlNodeList;
    // A node of a document's storage, destroyed back into it (the nodes that have a storage are those it made).
    explicit TXmlNode(TXmlStorage* AStorage) noexcept
        : NodeName(AStorage, true), ChildNodes(true, AStorage), Text(AStorage, false), FAttributes(AStorage) {}
    TXmlStorage* Storage() const noexcept { return ChildNodes.FStorage; }
    // Destroys a node and its subtree: pooled nodes back into their storage, the others deleted.
    struct TDeleter {
        void operator()(TXmlNode* ANode) const noexcept;
    };
    using TOwned = std::unique_ptr<TXmlNode, TDeleter>;
    // A new node where this one's children live (its document's storage, or the heap).
    TOwned NewChild() const;
    // Destroys a node whose children are gone.
    static void Destroy(TXmlNode* ANode) noexcept;

    TXmlAttributeList FAttributes;
};

// The reader's hooks: (the document, the node, the element name or its unescaped text).
using TXmlOnNodeSetText = std::function<void(TObject* ASender, TXmlNode* ANode, const std::wstring& AText)>;

class TVornXML : public TObject {
public:
    TVornXML();
    ~TVornXML() override;
    TVornXML(const TVornXML&) = delete;
    TVornXML& operator=(const TVornXML&) = delete;

    // The reader calls OnNodeSetName once for every element it reads (the declaration included) and OnNodeSetText
    // once for every element whose text it completes. The defaults store the value in the node; a hook that does not
    // store it leaves the node without a name or text. Clear keeps the hooks.
    TXmlOnNodeSetText OnNodeSetText;
    TXmlOnNodeSetText OnNodeSetName;
    void DefaultOnNodeSetText(TObject* ASender, TXmlNode* ANode, const std::wstring& AText);
    void DefaultOnNodeSetName(TObject* ASender, TXmlNode* ANode, const std::wstring& AName);

    // The document element (empty name after Clear) and the declaration (a node named "?xml" whose attributes are
    // the declaration's pseudo-attributes). Both always exist; loading replaces them.
    TXmlNode* Root() const noexcept { return FRoot.get(); }
    TXmlNode* Header() const noexcept { return FHeader.get(); }
    // The indentation unit; two blanks after Clear. Empty: the document is written as one line.
    std::wstring Ident = L"  ";

    // A new empty Root, a new Header with version "1.0", Ident two blanks.
    virtual void Clear();
    // The writer's output.
    std::wstring Text() const;
    // Replaces the document by what the reader builds from AText (characters taken as they stand).
    void SetText(std::wstring_view AText);

    // EFOpenError when the file cannot be opened; the document is then unchanged.
    virtual void LoadFromFile(const std::wstring& AFileName);
    // Clear, then reads from the stream's position to its end: a byte-order mark selects UTF-8, UTF-16 LE or
    // UTF-16 BE and is skipped; without one the bytes are UTF-8. Lines end at CR LF, LF or CR.
    virtual void LoadFromStream(std::istream& AStream);
    // Text in the system's ANSI code page without a byte-order mark, or in UTF-8 after EF BB BF when the Header's
    // "encoding" attribute is "utf-8" in any letter case. EWriteError when the stream fails.
    virtual void SaveToStream(std::ostream& AStream);
    // Creates or truncates the file (EFCreateError when it cannot) and saves into it.
    virtual void SaveToFile(const std::wstring& AFileName);

    // The encoded bytes that SaveToStream writes, and a document read from bytes as LoadFromStream reads them.
    std::string SaveToBytes() const;
    void LoadFromBytes(std::string_view ABytes);

private:
    template <class TChar>
    class TReader;
    struct TDefaultSetText;
    struct TDefaultSetName;
    template <class TChar>
    void Read(std::basic_string_view<TChar> AText);
    void ReadDocument(std::wstring_view AText);
    void ReadBytes(std::string_view ABytes);
    template <class TChar>
    std::basic_string<TChar> Write(std::string_view APrefix) const;
    template <class TChar, class TSink>
    void WriteTree(TSink& ASink, const std::basic_string<TChar>& AIdent) const;
    // The old tree goes at once, without giving its pieces back one by one: its storage goes with it.
    void DiscardTree() noexcept;

    // Declared first, destroyed last: the nodes live in it.
    std::unique_ptr<TXmlStorage> FStorage;
    TXmlNode::TOwned FRoot;
    TXmlNode::TOwned FHeader;
};

}  // namespace vorn
