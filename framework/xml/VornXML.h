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

class TXmlAttribute : public TObject {
public:
    TXmlAttribute() = default;
    TXmlAttribute(std::wstring AName, std::wstring AValue) : Name(std::move(AName)), Value(std::move(AValue)) {}
    std::wstring Name;   // stored with its letter case
    std::wstring Value;  // stored and written as is
};

// The attributes of a node, in insertion order. The list holds its attributes (removing one destroys it); a
// reference or pointer to an attribute stays valid until an attribute is added to or removed from the same list.
class TXmlAttributeList {
public:
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TXmlAttribute& Items(int AIndex);  // EArgumentOutOfRangeException outside 0..Count-1
    const TXmlAttribute& Items(int AIndex) const;
    TXmlAttribute& Add(std::wstring AName, std::wstring AValue);
    void Delete(int AIndex);  // destroys the attribute
    void Clear() noexcept { FItems.clear(); }
    void Reserve(std::size_t ACount) { FItems.reserve(ACount); }
    // The first attribute whose name equals AAttrName (ASCII letters compared without case), or nullptr.
    TXmlAttribute* Find(std::wstring_view AAttrName) noexcept;
    const TXmlAttribute* Find(std::wstring_view AAttrName) const noexcept;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TXmlAttribute> FItems;
};

// A list of nodes. As a node's ChildNodes it owns its nodes (removing one destroys it and its subtree); the list
// that FindNodes returns does not own them.
class TXmlNodeList {
public:
    explicit TXmlNodeList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
    ~TXmlNodeList();
    TXmlNodeList(const TXmlNodeList&) = delete;
    TXmlNodeList& operator=(const TXmlNodeList&) = delete;

    bool OwnsObjects() const noexcept { return FOwnsObjects; }
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TXmlNode* Items(int AIndex) const;  // EArgumentOutOfRangeException outside 0..Count-1
    TXmlNode* operator[](int AIndex) const { return Items(AIndex); }
    TXmlNode* First() const noexcept { return FItems.empty() ? nullptr : FItems.front(); }
    TXmlNode* Last() const noexcept { return FItems.empty() ? nullptr : FItems.back(); }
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

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TXmlNode*> FItems;
    bool FOwnsObjects;
};

class TXmlNode : public TObject {
public:
    TXmlNode() = default;
    explicit TXmlNode(std::wstring AName) : NodeName(std::move(AName)) {}
    // Destroys the attributes and, iteratively, the children. The node does not take itself out of its parent's
    // list: remove a child through the parent's ChildNodes.
    ~TXmlNode() override;
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    TXmlNode* Parent = nullptr;  // not owned; none for the root and the declaration
    std::wstring NodeName;       // the declaration node is named "?xml"
    TXmlNodeList ChildNodes{true};
    std::wstring Text;           // character content, unescaped
    TObject* Obj = nullptr;      // a free slot for the caller; never read, written or freed here

    // Attribute[AAttrName]: the value, or empty text when there is no such attribute.
    std::wstring Attribute(std::wstring_view AAttrName) const;
    void SetAttr(std::wstring_view AAttrName, std::wstring AValue) { SetAttribute(AAttrName, std::move(AValue)); }
    const TXmlAttributeList& Attributes() const noexcept { return FAttributes; }
    int AttributeCount() const noexcept { return FAttributes.Count(); }

    // Non-owning list of every direct child of that name, in document order.
    virtual std::unique_ptr<TXmlNodeList> FindNodes(std::wstring_view AName) const;
    virtual bool HasAttribute(std::wstring_view AName) const;
    virtual bool HasChild(std::wstring_view AName) const;
    // A new child named AName, appended; returns it.
    virtual TXmlNode* AddChild(std::wstring AName);
    // A new child at APos (0..Count); EArgumentOutOfRangeException otherwise and nothing is inserted.
    virtual TXmlNode* InsertChild(std::wstring AName, int APos);
    virtual TXmlNode* SetText(std::wstring AValue);
    // Reuses the attribute of that name (case ignored) in its place, or appends one; the name takes AAttrName's
    // letter case. Returns the node itself.
    virtual TXmlNode* SetAttribute(std::wstring_view AAttrName, std::wstring AValue);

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

    std::unique_ptr<TXmlNode> FRoot;
    std::unique_ptr<TXmlNode> FHeader;
};

}  // namespace vorn
