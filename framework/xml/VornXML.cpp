#include "VornXML.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "VornClasses.h"
#include "VornCommon.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_XML_ASAN 1
#endif
#endif
#ifdef VORN_XML_ASAN
#include <sanitizer/asan_interface.h>
#define VORN_XML_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VORN_XML_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VORN_XML_POISON(p, n) ((void)(p), (void)(n))
#define VORN_XML_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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
// TXmlStorage: where a document's nodes, names and texts live.
//
// Memory comes from blocks that grow from 8 KiB to 1 MiB and are freed together with the storage (the document
// discards its whole tree at once when it is cleared, loaded or destroyed). Within them:
//   - nodes: slots of one size, a freed slot reused by the next node;
//   - chunks (texts, names, the arrays of children and attributes): 16 bytes up to 4 KiB in classes of powers of
//     two, a freed chunk reused by the next request of its class; larger ones come from the heap and go back to it
//     as soon as they are freed. The reader asks for chunks of the exact size (a text it reads is written once),
//     which go to the class below them when freed; everything else rounds up to its class, so that a document
//     edited for a long time reuses what it frees instead of growing;
//   - names: each distinct element or attribute name is held once, with a count of the strings that refer to it
//     and its UTF-8 form for the writer, and freed when the last of them lets it go.
// While the tree is discarded (FDiscarding), nothing is handed back piece by piece: the blocks go all at once, and
// only what came from the heap is freed.
class TXmlStorage {
public:
    TXmlStorage() = default;
    ~TXmlStorage() {
        while (FLarge) FreeLarge(reinterpret_cast<char*>(FLarge) + 16);
        ReleaseBlocks();
    }
    TXmlStorage(const TXmlStorage&) = delete;
    TXmlStorage& operator=(const TXmlStorage&) = delete;

    static constexpr std::size_t MinChunk = 16;
    static constexpr std::size_t MaxPooled = 4096;
    static constexpr int ClassCount = 9;  // 16, 32, ... 4096

    // A chunk of at least ABytes; AGranted is its real size, to be given back to Free. With AExact the chunk is
    // ABytes rounded up to 16 (for what is written once); otherwise it is its class's size.
    void* Allocate(std::size_t ABytes, bool AExact, std::size_t& AGranted) {
        const std::size_t bytes = (std::max(ABytes, MinChunk) + 15) & ~std::size_t(15);
        if (bytes > MaxPooled) {
            AGranted = bytes;
            return AllocateLarge(bytes);
        }
        const int k = std::bit_width((bytes - 1) >> 4);  // the class whose size is at least bytes
        if (void* chunk = FFree[k]) {
            VORN_XML_UNPOISON(chunk, sizeof(void*));
            FFree[k] = *static_cast<void**>(chunk);
            AGranted = MinChunk << k;
            VORN_XML_UNPOISON(chunk, AGranted);
            return chunk;
        }
        AGranted = AExact ? bytes : MinChunk << k;
        return Bump(AGranted);
    }

    void Free(void* AChunk, std::size_t AGranted) noexcept {
        if (!AChunk) return;
        if (AGranted > MaxPooled) {
            FreeLarge(AChunk);
            return;
        }
        if (FDiscarding) return;
        const int k = std::bit_width(AGranted >> 4) - 1;  // the class whose size is at most the chunk's
        *static_cast<void**>(AChunk) = FFree[k];
        FFree[k] = AChunk;
        VORN_XML_POISON(AChunk, AGranted);
    }

    TXmlNode* NewNode() {
        void* slot = FFreeNodes;
        if (slot) {
            VORN_XML_UNPOISON(slot, sizeof(void*));
            FFreeNodes = *static_cast<void**>(slot);
            VORN_XML_UNPOISON(slot, NodeSlot);
        } else {
            slot = Bump(NodeSlot);
        }
        return new (slot) TXmlNode(this);
    }

    // The memory of a node that was destroyed.
    void FreeNode(void* ASlot) noexcept {
        if (FDiscarding) return;
        *static_cast<void**>(ASlot) = FFreeNodes;
        FFreeNodes = ASlot;
        VORN_XML_POISON(ASlot, NodeSlot);
    }

    // ----- Names

    struct TName {
        TName* Next;
        std::size_t Hash;
        std::uint32_t Refs;
        std::uint32_t Size;      // wide characters, followed by a NUL
        std::uint32_t Utf8Size;  // the UTF-8 bytes after them
        std::uint32_t Granted;

        wchar_t* Chars() noexcept { return reinterpret_cast<wchar_t*>(this + 1); }
        std::string_view Utf8() noexcept { return {reinterpret_cast<const char*>(Chars() + Size + 1), Utf8Size}; }
    };
    static_assert(sizeof(TName) % alignof(wchar_t) == 0);

    static TName* NameOf(const wchar_t* AChars) noexcept {
        return reinterpret_cast<TName*>(reinterpret_cast<char*>(const_cast<wchar_t*>(AChars)) - sizeof(TName));
    }

    // The characters of the name AName, held once; the caller holds one reference more. Names are found by their
    // UTF-8 form, so that the reader finds a name it has met before without decoding it.
    const wchar_t* Intern(std::wstring_view AName, bool AExact) {
        FUtf8.resize(AName.size() * 4);
        const std::string_view utf8(FUtf8.data(), static_cast<std::size_t>(EncodeUtf8(FUtf8.data(), AName) - FUtf8.data()));
        const std::size_t hash = Hash(utf8);
        if (TName* n = Lookup(utf8, hash)) return n->Chars();
        return Insert(AName, utf8, hash, AExact);
    }

    // A name given as UTF-8 bytes; ASize is its length in wide characters.
    const wchar_t* Intern(std::string_view AName, bool AExact, std::size_t& ASize) {
        const std::size_t hash = Hash(AName);
        if (TName* n = Lookup(AName, hash)) {
            ASize = n->Size;
            return n->Chars();
        }
        FWide.resize(AName.size());
        const std::wstring_view name(FWide.data(), static_cast<std::size_t>(DecodeUtf8(FWide.data(), AName) - FWide.data()));
        ASize = name.size();
        // A new name, found again (or made) by the UTF-8 form of what was decoded, which differs from the bytes
        // where they were not valid UTF-8.
        return Intern(name, AExact);
    }

    void Unintern(const wchar_t* AChars) noexcept {
        if (FDiscarding) return;
        TName* n = NameOf(AChars);
        if (--n->Refs > 0) return;
        for (TName** link = &FBuckets[n->Hash & (FBuckets.size() - 1)]; *link; link = &(*link)->Next) {
            if (*link == n) {
                *link = n->Next;
                break;
            }
        }
        --FNames;
        Free(n, n->Granted);
    }

    // Whether the storage holds every node of its tree and everything its nodes own, so that the tree can go
    // without its nodes being destroyed one by one: false once a node made elsewhere was put into the tree.
    bool HoldsEverything() const noexcept { return !FForeign; }
    void AddForeign() noexcept { FForeign = true; }

    // Set while the whole tree is being discarded.
    bool FDiscarding = false;

private:
    static constexpr std::size_t NodeSlot = (sizeof(TXmlNode) + 15) & ~std::size_t(15);
    static constexpr std::size_t FirstBlock = 8 * 1024;
    static constexpr std::size_t LargestBlock = 1024 * 1024;
    static constexpr std::size_t BlockHeader = 16;  // the link to the previous block, keeping the alignment

    static std::size_t Hash(std::string_view AUtf8) noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ AUtf8.size();
        const char* p = AUtf8.data();
        std::size_t n = AUtf8.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            h = (h ^ v) * 0xFF51AFD7ED558CCDULL;
            h ^= h >> 32;
        }
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        h = (h ^ v) * 0xC4CEB9FE1A85EC53ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    TName* Lookup(std::string_view AUtf8, std::size_t AHash) noexcept {
        if (FBuckets.empty()) return nullptr;
        for (TName* n = FBuckets[AHash & (FBuckets.size() - 1)]; n; n = n->Next) {
            if (n->Hash == AHash && n->Utf8Size == AUtf8.size() && std::memcmp(n->Utf8().data(), AUtf8.data(), AUtf8.size()) == 0) {
                ++n->Refs;
                return n;
            }
        }
        return nullptr;
    }

    const wchar_t* Insert(std::wstring_view AName, std::string_view AUtf8, std::size_t AHash, bool AExact) {
        if (AName.size() > 0x7FFFFFFF || AUtf8.size() > 0x7FFFFFFF) throw std::length_error("XML name too long");
        if (FNames >= FBuckets.size()) Rehash();
        std::size_t granted = 0;
        auto* n = static_cast<TName*>(
            Allocate(sizeof(TName) + (AName.size() + 1) * sizeof(wchar_t) + AUtf8.size(), AExact, granted));
        n->Hash = AHash;
        n->Refs = 1;
        n->Size = static_cast<std::uint32_t>(AName.size());
        n->Utf8Size = static_cast<std::uint32_t>(AUtf8.size());
        n->Granted = static_cast<std::uint32_t>(granted);
        std::wmemcpy(n->Chars(), AName.data(), AName.size());
        n->Chars()[AName.size()] = 0;
        std::memcpy(n->Chars() + n->Size + 1, AUtf8.data(), AUtf8.size());
        TName*& head = FBuckets[AHash & (FBuckets.size() - 1)];
        n->Next = head;
        head = n;
        ++FNames;
        return n->Chars();
    }

    // Chunks beyond MaxPooled come from the heap, each after a link into the list of them, so that they can all be
    // freed when the storage goes, whatever their owners did.
    struct TLarge {
        TLarge* Previous;
        TLarge* Next;
    };
    static_assert(sizeof(TLarge) <= 16);

    void* AllocateLarge(std::size_t ABytes) {
        auto* large = static_cast<TLarge*>(::operator new(ABytes + 16));
        large->Previous = nullptr;
        large->Next = FLarge;
        if (FLarge) FLarge->Previous = large;
        FLarge = large;
        return reinterpret_cast<char*>(large) + 16;
    }

    void FreeLarge(void* AChunk) noexcept {
        auto* large = reinterpret_cast<TLarge*>(static_cast<char*>(AChunk) - 16);
        if (large->Previous)
            large->Previous->Next = large->Next;
        else
            FLarge = large->Next;
        if (large->Next) large->Next->Previous = large->Previous;
        ::operator delete(large);
    }

    void Rehash() {
        std::vector<TName*> buckets(FBuckets.empty() ? 64 : FBuckets.size() * 2, nullptr);
        for (TName* head : FBuckets) {
            while (head) {
                TName* next = head->Next;
                TName*& slot = buckets[head->Hash & (buckets.size() - 1)];
                head->Next = slot;
                slot = head;
                head = next;
            }
        }
        FBuckets.swap(buckets);
    }

    // ABytes (a multiple of 16) from the current block, or from a new one.
    void* Bump(std::size_t ABytes) {
        if (static_cast<std::size_t>(FEnd - FPos) < ABytes) {
            const std::size_t size = std::max(FNextBlock, ABytes + BlockHeader);
            FNextBlock = std::min(FNextBlock * 2, LargestBlock);
            char* block = static_cast<char*>(::operator new(size));
            *reinterpret_cast<char**>(block) = FBlocks;
            FBlocks = block;
            FPos = block + BlockHeader;
            FEnd = block + size;
            VORN_XML_POISON(FPos, static_cast<std::size_t>(FEnd - FPos));
        }
        void* chunk = FPos;
        FPos += ABytes;
        VORN_XML_UNPOISON(chunk, ABytes);
        return chunk;
    }

    void ReleaseBlocks() noexcept {
        while (FBlocks) {
            char* previous = *reinterpret_cast<char**>(FBlocks);
            VORN_XML_UNPOISON(FBlocks, BlockHeader);
            ::operator delete(FBlocks);
            FBlocks = previous;
        }
    }

    void* FFree[ClassCount] = {};
    void* FFreeNodes = nullptr;
    char* FBlocks = nullptr;
    char* FPos = nullptr;
    char* FEnd = nullptr;
    std::size_t FNextBlock = FirstBlock;
    TLarge* FLarge = nullptr;
    std::vector<TName*> FBuckets;
    std::size_t FNames = 0;
    std::string FUtf8;
    std::wstring FWide;
    bool FForeign = false;
};

namespace {

// Memory of a storage, or of the heap for what belongs to no document.
void* ChunkOf(TXmlStorage* AStorage, std::size_t ABytes, bool AExact, std::size_t& AGranted) {
    if (AStorage) return AStorage->Allocate(ABytes, AExact, AGranted);
    AGranted = ABytes;
    return ::operator new(ABytes);
}

void FreeChunk(TXmlStorage* AStorage, void* AChunk, std::size_t AGranted) noexcept {
    if (AStorage)
        AStorage->Free(AChunk, AGranted);
    else
        ::operator delete(AChunk);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TXmlString

TXmlString::TXmlString(TXmlString&& AOther) noexcept
    : FData(AOther.FData), FSize(AOther.FSize), FCapacity(AOther.FCapacity), FIsName(AOther.FIsName),
      FStorage(AOther.FStorage) {
    AOther.FData = FEmpty;
    AOther.FSize = 0;
    AOther.FCapacity = 0;
}

TXmlString& TXmlString::operator=(TXmlString&& AOther) {
    if (this == &AOther) return *this;
    if (AOther.FStorage != FStorage || AOther.FIsName != FIsName) return Assign(AOther.View());
    Release();
    FData = AOther.FData;
    FSize = AOther.FSize;
    FCapacity = AOther.FCapacity;
    AOther.FData = FEmpty;
    AOther.FSize = 0;
    AOther.FCapacity = 0;
    return *this;
}

void TXmlString::Release() noexcept {
    if (FCapacity > 0)
        FreeChunk(FStorage, const_cast<wchar_t*>(FData), (static_cast<std::size_t>(FCapacity) + 1) * sizeof(wchar_t));
    else if (Interned())
        FStorage->Unintern(FData);
    FData = FEmpty;
    FSize = 0;
    FCapacity = 0;
}

TXmlString& TXmlString::Assign(std::wstring_view AText) {
    if (FIsName && FStorage) {
        const wchar_t* name = AText.empty() ? FEmpty : FStorage->Intern(AText, false);
        Release();
        FData = name;
        FSize = static_cast<std::uint32_t>(AText.size());
        return *this;
    }
    if (AText.empty()) {
        if (FCapacity > 0) {
            const_cast<wchar_t*>(FData)[0] = 0;
            FSize = 0;
        }
        return *this;
    }
    if (AText.size() <= FCapacity) {
        // In place; the text may be a part of this one.
        wchar_t* p = const_cast<wchar_t*>(FData);
        std::wmemmove(p, AText.data(), AText.size());
        p[AText.size()] = 0;
        FSize = static_cast<std::uint32_t>(AText.size());
        return *this;
    }
    if (AText.size() >= 0x7FFFFFF0) throw std::length_error("XML text too long");
    // A new buffer, filled before the old one goes (the text may be a part of it).
    const std::size_t wanted =
        FCapacity > 0 ? std::min<std::size_t>(std::max<std::size_t>(AText.size(), 2 * std::size_t(FCapacity)), 0x7FFFFFF0)
                      : AText.size();
    std::size_t granted = 0;
    auto* p = static_cast<wchar_t*>(ChunkOf(FStorage, (wanted + 1) * sizeof(wchar_t), false, granted));
    std::wmemcpy(p, AText.data(), AText.size());
    p[AText.size()] = 0;
    Release();
    FData = p;
    FSize = static_cast<std::uint32_t>(AText.size());
    FCapacity = static_cast<std::uint32_t>(granted / sizeof(wchar_t) - 1);
    return *this;
}

void TXmlString::AssignUtf8(std::string_view ABytes) {
    if (FIsName && FStorage) {
        std::size_t size = 0;
        const wchar_t* name = ABytes.empty() ? FEmpty : FStorage->Intern(ABytes, true, size);
        Release();
        FData = name;
        FSize = static_cast<std::uint32_t>(size);
        return;
    }
    if (ABytes.empty()) {
        Assign(std::wstring_view());
        return;
    }
    // The bytes give at most one wide character each. Read as the document is read, the text is written once:
    // its chunk is of the size it needs.
    if (ABytes.size() >= 0x7FFFFFF0) throw std::length_error("XML text too long");
    wchar_t* p = nullptr;
    if (ABytes.size() <= FCapacity) {
        p = const_cast<wchar_t*>(FData);
    } else {
        std::size_t granted = 0;
        p = static_cast<wchar_t*>(ChunkOf(FStorage, (ABytes.size() + 1) * sizeof(wchar_t), true, granted));
        Release();
        FData = p;
        FCapacity = static_cast<std::uint32_t>(granted / sizeof(wchar_t) - 1);
    }
    wchar_t* end = DecodeUtf8(p, ABytes);
    *end = 0;
    FSize = static_cast<std::uint32_t>(end - p);
}

std::wstring TXmlString::Join(std::wstring_view A, std::wstring_view B) {
    std::wstring r;
    r.reserve(A.size() + B.size());
    r.append(A);
    r.append(B);
    return r;
}

void PrintTo(const TXmlString& AText, std::ostream* AOut) { *AOut << '"' << WideToUtf8(AText.View()) << '"'; }

// ---------------------------------------------------------------------------------------------------------------
// TXmlAttributeList

TXmlAttributeList::TXmlAttributeList(const TXmlAttributeList& AOther) {
    Reserve(AOther.FCount);
    for (const TXmlAttribute& a : AOther) Add(a.Name, a.Value);
}

TXmlAttributeList& TXmlAttributeList::operator=(const TXmlAttributeList& AOther) {
    if (this == &AOther) return *this;
    Clear();
    Reserve(AOther.FCount);
    for (const TXmlAttribute& a : AOther) Add(a.Name, a.Value);
    return *this;
}

TXmlAttribute& TXmlAttributeList::Items(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[AIndex];
}

const TXmlAttribute& TXmlAttributeList::Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[AIndex];
}

namespace {

// The attributes moved into new memory of ABytes; the old memory goes.
void MoveAttributes(TXmlStorage* AStorage, TXmlAttribute*& AItems, std::uint32_t ACount, std::uint32_t& ABytes,
                    void* ANew, std::size_t ANewBytes) noexcept {
    auto* items = static_cast<TXmlAttribute*>(ANew);
    for (std::uint32_t i = 0; i < ACount; ++i) {
        new (items + i) TXmlAttribute(std::move(AItems[i]));
        AItems[i].~TXmlAttribute();
    }
    if (AItems) FreeChunk(AStorage, AItems, ABytes);
    AItems = items;
    ABytes = static_cast<std::uint32_t>(ANewBytes);
}

}  // namespace

void TXmlAttributeList::Reserve(std::size_t ACount) {
    if (ACount <= Capacity()) return;
    if (ACount > 0x7FFFF000 / sizeof(TXmlAttribute)) throw std::length_error("too many XML attributes");
    // Asked for a size (the reader knows how many pairs a tag holds): exactly that many.
    std::size_t granted = 0;
    void* memory = ChunkOf(FStorage, ACount * sizeof(TXmlAttribute), true, granted);
    MoveAttributes(FStorage, FItems, FCount, FBytes, memory, granted);
}

TXmlAttribute& TXmlAttributeList::AddEmpty() {
    if (FCount == Capacity()) {
        const std::size_t wanted = FCount == 0 ? 4 : 2 * std::size_t(FCount);
        if (wanted > 0x7FFFF000 / sizeof(TXmlAttribute)) throw std::length_error("too many XML attributes");
        std::size_t granted = 0;
        void* memory = ChunkOf(FStorage, wanted * sizeof(TXmlAttribute), false, granted);
        MoveAttributes(FStorage, FItems, FCount, FBytes, memory, granted);
    }
    new (FItems + FCount) TXmlAttribute(FStorage);
    return FItems[FCount++];
}

TXmlAttribute& TXmlAttributeList::Add(std::wstring_view AName, std::wstring_view AValue) {
    TXmlAttribute& a = AddEmpty();
    try {
        a.Name = AName;
        a.Value = AValue;
    } catch (...) {
        FItems[--FCount].~TXmlAttribute();
        throw;
    }
    return a;
}

void TXmlAttributeList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    for (std::uint32_t i = static_cast<std::uint32_t>(AIndex); i + 1 < FCount; ++i) FItems[i] = std::move(FItems[i + 1]);
    FItems[--FCount].~TXmlAttribute();
}

void TXmlAttributeList::Clear() noexcept {
    while (FCount > 0) FItems[--FCount].~TXmlAttribute();
}

void TXmlAttributeList::Free() noexcept {
    Clear();
    if (FItems) FreeChunk(FStorage, FItems, FBytes);
    FItems = nullptr;
    FBytes = 0;
}

TXmlAttribute* TXmlAttributeList::Find(std::wstring_view AAttrName) noexcept {
    for (std::uint32_t i = 0; i < FCount; ++i)
        if (SameName(FItems[i].Name, AAttrName)) return &FItems[i];
    return nullptr;
}

const TXmlAttribute* TXmlAttributeList::Find(std::wstring_view AAttrName) const noexcept {
    for (const TXmlAttribute& a : *this)
        if (SameName(a.Name, AAttrName)) return &a;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// TXmlNodeList

TXmlNodeList::~TXmlNodeList() {
    Clear();
    if (FItems) FreeChunk(FStorage, FItems, static_cast<std::size_t>(FCapacity) * sizeof(TXmlNode*));
}

void TXmlNodeList::Grow() {
    if (FCapacity >= 0x3FFFFFFF) throw std::length_error("too many XML nodes");
    const std::size_t wanted = FCapacity == 0 ? 4 : 2 * std::size_t(FCapacity);
    std::size_t granted = 0;
    auto* items = static_cast<TXmlNode**>(ChunkOf(FStorage, wanted * sizeof(TXmlNode*), false, granted));
    if (FCount > 0) std::memcpy(items, FItems, FCount * sizeof(TXmlNode*));
    if (FItems) FreeChunk(FStorage, FItems, static_cast<std::size_t>(FCapacity) * sizeof(TXmlNode*));
    FItems = items;
    FCapacity = static_cast<std::uint32_t>(granted / sizeof(TXmlNode*));
}

void TXmlNodeList::PutAt(std::size_t AIndex, TXmlNode* ANode) noexcept {
    std::memmove(FItems + AIndex + 1, FItems + AIndex, (FCount - AIndex) * sizeof(TXmlNode*));
    FItems[AIndex] = ANode;
    ++FCount;
}

TXmlNode* TXmlNodeList::Items(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    return FItems[AIndex];
}

int TXmlNodeList::IndexOf(const TXmlNode* ANode) const noexcept {
    for (std::uint32_t i = 0; i < FCount; ++i)
        if (FItems[i] == ANode) return static_cast<int>(i);
    return -1;
}

void TXmlNodeList::Add(std::unique_ptr<TXmlNode> ANode) {
    if (!FOwnsObjects) throw EInvalidOperation(L"A list that does not own its nodes cannot take one over");
    MakeRoom();
    if (FStorage) FStorage->AddForeign();
    PutAt(FCount, ANode.release());  // held by the list from here on
}

void TXmlNodeList::Add(TXmlNode* ANode) {
    if (FOwnsObjects) throw EInvalidOperation(L"A list that owns its nodes takes them only as owned pointers");
    MakeRoom();
    PutAt(FCount, ANode);
}

void TXmlNodeList::Insert(int AIndex, std::unique_ptr<TXmlNode> ANode) {
    if (!FOwnsObjects) throw EInvalidOperation(L"A list that does not own its nodes cannot take one over");
    if (AIndex < 0 || AIndex > Count()) RaiseOutOfRange();
    MakeRoom();
    if (FStorage) FStorage->AddForeign();
    PutAt(static_cast<std::size_t>(AIndex), ANode.release());
}

void TXmlNodeList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= Count()) RaiseOutOfRange();
    TXmlNode* node = FItems[AIndex];
    std::memmove(FItems + AIndex, FItems + AIndex + 1, (FCount - static_cast<std::uint32_t>(AIndex) - 1) * sizeof(TXmlNode*));
    --FCount;
    if (FOwnsObjects) TXmlNode::TOwned doomed(node);
}

void TXmlNodeList::Clear() noexcept {
    if (!FOwnsObjects || FCount == 0) {
        FCount = 0;
        return;
    }
    // Without recursion: each node hands its children to the work list before it goes, so a node is always
    // destroyed childless and the depth of the tree never reaches the stack.
    std::vector<TXmlNode*> work(FItems, FItems + FCount);
    FCount = 0;
    while (!work.empty()) {
        TXmlNode* node = work.back();
        work.pop_back();
        TXmlNodeList& children = node->ChildNodes;
        work.insert(work.end(), children.FItems, children.FItems + children.FCount);
        children.FCount = 0;
        TXmlNode::Destroy(node);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TXmlNode

TXmlNode::~TXmlNode() = default;

void TXmlNode::TDeleter::operator()(TXmlNode* ANode) const noexcept {
    ANode->ChildNodes.Clear();
    Destroy(ANode);
}

void TXmlNode::Destroy(TXmlNode* ANode) noexcept {
    TXmlStorage* storage = ANode->Storage();
    if (!storage) {
        std::unique_ptr<TXmlNode> doomed(ANode);
        return;
    }
    ANode->~TXmlNode();
    storage->FreeNode(ANode);
}

TXmlNode::TOwned TXmlNode::NewChild() const {
    if (TXmlStorage* storage = Storage()) return TOwned(storage->NewNode());
    return TOwned(std::make_unique<TXmlNode>().release());
}

std::wstring TXmlNode::Attribute(std::wstring_view AAttrName) const {
    const TXmlAttribute* a = FAttributes.Find(AAttrName);
    return a ? a->Value.str() : std::wstring();
}

std::unique_ptr<TXmlNodeList> TXmlNode::FindNodes(std::wstring_view AName) const {
    auto list = std::make_unique<TXmlNodeList>(false);
    for (TXmlNode* child : ChildNodes)
        if (SameName(child->NodeName, AName)) list->Add(child);
    return list;
}

bool TXmlNode::HasAttribute(std::wstring_view AName) const { return FAttributes.Find(AName) != nullptr; }

bool TXmlNode::HasChild(std::wstring_view AName) const { return Find(AName) != nullptr; }

TXmlNode* TXmlNode::AddChild(std::wstring_view AName) {
    TOwned node = NewChild();
    node->NodeName = AName;
    node->Parent = this;
    ChildNodes.MakeRoom();
    TXmlNode* result = node.release();
    ChildNodes.PutAt(ChildNodes.FCount, result);
    return result;
}

TXmlNode* TXmlNode::InsertChild(std::wstring_view AName, int APos) {
    if (APos < 0 || APos > ChildNodes.Count()) RaiseOutOfRange();
    TOwned node = NewChild();
    node->NodeName = AName;
    node->Parent = this;
    ChildNodes.MakeRoom();
    TXmlNode* result = node.release();
    ChildNodes.PutAt(static_cast<std::size_t>(APos), result);
    return result;
}

TXmlNode* TXmlNode::SetText(std::wstring_view AValue) {
    Text = AValue;
    return this;
}

TXmlNode* TXmlNode::SetAttribute(std::wstring_view AAttrName, std::wstring_view AValue) {
    if (TXmlAttribute* a = FAttributes.Find(AAttrName)) {
        a->Name = AAttrName;
        a->Value = AValue;
    } else {
        FAttributes.Add(AAttrName, AValue);
    }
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
    return child ? child->Text.str() : std::wstring();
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

// The default hooks: named types, so that the reader can tell them from a caller's hook and store what it read
// in the node straight away.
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

TVornXML::~TVornXML() { DiscardTree(); }

void TVornXML::DefaultOnNodeSetText(TObject*, TXmlNode* ANode, const std::wstring& AText) {
    if (ANode) ANode->Text = AText;
}

void TVornXML::DefaultOnNodeSetName(TObject*, TXmlNode* ANode, const std::wstring& AName) {
    if (ANode) ANode->NodeName = AName;
}

void TVornXML::DiscardTree() noexcept {
    if (!FStorage) return;
    if (FStorage->HoldsEverything()) {
        // Every node, and all that the nodes own, is in the storage: it goes as a whole, without a walk.
        (void)FRoot.release();
        (void)FHeader.release();
    } else {
        FStorage->FDiscarding = true;
        FRoot.reset();
        FHeader.reset();
    }
    FStorage.reset();
}

void TVornXML::Clear() {
    // The new document is made first, in a storage of its own: if that fails, the old one is still whole.
    auto storage = std::make_unique<TXmlStorage>();
    TXmlNode::TOwned root(storage->NewNode());
    TXmlNode::TOwned header(storage->NewNode());
    header->NodeName = L"?xml";
    header->SetAttribute(L"version", L"1.0");
    DiscardTree();
    FStorage = std::move(storage);
    FRoot = std::move(root);
    FHeader = std::move(header);
    Ident = L"  ";
}

// ----- Writing

namespace {

// The characters EscapeXML replaces, with what it writes for them (see EscapeXMLPieces).
constexpr std::string_view EntityOf(unsigned AChar) noexcept {
    switch (AChar) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\'': return "&apos;";
        case '"': return "&quot;";
        case '\r': return "#0013";
        case '\n': return "#0010";
        default: return {};
    }
}

// Plain ASCII into the output.
template <class TChar>
TChar* PutAscii(TChar* p, std::string_view S) noexcept {
    for (const char c : S) *p++ = static_cast<TChar>(c);
    return p;
}

// Text as it stands: wide, or UTF-8 with runs of ASCII copied directly and the rest encoded.
wchar_t* PutPlain(wchar_t* p, std::wstring_view S) noexcept { return std::copy(S.begin(), S.end(), p); }
char* PutPlain(char* p, std::wstring_view S) noexcept {
    const wchar_t* s = S.data();
    const std::size_t n = S.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<std::uint32_t>(s[i]);
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && static_cast<std::uint32_t>(s[j]) >= 0x80) ++j;
        p = EncodeUtf8(p, S.substr(i, j - i));
        i = j;
    }
    return p;
}

// Text escaped as EscapeXML does it, in one pass.
template <class TChar>
TChar* PutEscaped(TChar* p, std::wstring_view S) noexcept {
    static constexpr auto Special = [] {
        std::array<bool, 128> special{};
        for (unsigned c = 0; c < 128; ++c) special[c] = !EntityOf(c).empty();
        return special;
    }();
    const wchar_t* s = S.data();
    const std::size_t n = S.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<std::uint32_t>(s[i]);
        if (c < 0x80) {
            if (Special[c])
                p = PutAscii(p, EntityOf(c));
            else
                *p++ = static_cast<TChar>(c);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && static_cast<std::uint32_t>(s[j]) >= 0x80) ++j;
        p = PutPlain(p, S.substr(i, j - i));
        i = j;
    }
    return p;
}

// The length of the output of PutPlain and PutEscaped.
std::size_t PlainLength(std::wstring_view S, wchar_t) noexcept { return S.size(); }
std::size_t PlainLength(std::wstring_view S, char) noexcept {
    // Most texts are ASCII: one byte each up to the first that is not.
    std::size_t i = 0;
    while (i < S.size() && static_cast<std::uint32_t>(S[i]) < 0x80) ++i;
    return i == S.size() ? i : i + Utf8Length(S.substr(i));
}

template <class TChar>
std::size_t EscapedLength(std::wstring_view S) noexcept {
    // What each ASCII character adds beyond itself.
    static constexpr auto Extra = [] {
        std::array<unsigned char, 128> extra{};
        for (unsigned c = 0; c < 128; ++c) extra[c] = static_cast<unsigned char>(EntityOf(c).empty() ? 0 : EntityOf(c).size() - 1);
        return extra;
    }();
    const wchar_t* s = S.data();
    const std::size_t n = S.size();
    std::size_t length = n;
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<std::uint32_t>(s[i]);
        if (c < 0x80) {
            length += Extra[c];
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && static_cast<std::uint32_t>(s[j]) >= 0x80) ++j;
        length += PlainLength(S.substr(i, j - i), TChar()) - (j - i);
        i = j;
    }
    return length;
}

// The writer walks the tree twice: once into a counter, for the output's exact size, then into the output.
template <class TChar>
struct TXmlCounter {
    std::size_t Size = 0;
    void Ascii(std::string_view S) noexcept { Size += S.size(); }
    void Chars(const std::basic_string<TChar>& S) noexcept { Size += S.size(); }
    void Utf8(std::string_view S) noexcept { Size += S.size(); }
    void Plain(std::wstring_view S) noexcept { Size += PlainLength(S, TChar()); }
    void Escaped(std::wstring_view S) noexcept { Size += EscapedLength<TChar>(S); }
};

template <class TChar>
struct TXmlPrinter {
    TChar* P;
    void Ascii(std::string_view S) noexcept { P = PutAscii(P, S); }
    void Chars(const std::basic_string<TChar>& S) noexcept { P = std::copy(S.begin(), S.end(), P); }
    void Utf8(std::string_view S) noexcept {
        // Names are short: a plain loop beats a call.
        for (const char c : S) *P++ = static_cast<TChar>(c);
    }
    void Plain(std::wstring_view S) noexcept { P = PutPlain(P, S); }
    void Escaped(std::wstring_view S) noexcept { P = PutEscaped(P, S); }
};

std::basic_string<wchar_t> Encoded(std::wstring_view S, wchar_t) { return std::wstring(S); }
std::basic_string<char> Encoded(std::wstring_view S, char) { return WideToUtf8(S); }

}  // namespace

// The whole document, as the format says: the Header, then the Root, depth first without recursion, wide or in
// UTF-8 (names interned by the document carry their UTF-8 form, which is copied as it is).
template <class TChar, class TSink>
void TVornXML::WriteTree(TSink& AOut, const std::basic_string<TChar>& AIdent) const {
    using TText = std::basic_string<TChar>;
    const auto name = [&AOut](const TXmlString& S) {
        if constexpr (std::is_same_v<TChar, char>) {
            if (S.Interned()) {
                AOut.Utf8(TXmlStorage::NameOf(S.FData)->Utf8());
                return;
            }
        }
        AOut.Plain(S);
    };
    const std::string_view separator = AIdent.empty() ? std::string_view() : std::string_view("\r\n");
    TText indent;

    // The opening line of a node (with its text, and its closing tag when it has text and no children); answers
    // whether a closing line follows its children.
    const auto open = [&](const TXmlNode& ANode, bool AIsHeader) {
        AOut.Chars(indent);
        AOut.Ascii("<");
        name(ANode.NodeName);
        for (const TXmlAttribute& a : ANode.Attributes()) {
            AOut.Ascii(" ");
            name(a.Name);
            AOut.Ascii("=\"");
            AOut.Plain(a.Value);
            AOut.Ascii("\"");
        }
        if (AIsHeader) AOut.Ascii(" ?");
        const bool childless = ANode.ChildNodes.Count() == 0;
        const bool empty = ANode.Text.empty() && childless && !AIsHeader;
        AOut.Ascii(empty ? " />" : ">");
        if (!ANode.Text.empty()) AOut.Escaped(ANode.Text);
        if (childless && !ANode.Text.empty()) {
            AOut.Ascii("</");
            name(ANode.NodeName);
            AOut.Ascii(">");
            AOut.Ascii(separator);
            return false;
        }
        AOut.Ascii(separator);
        return !AIsHeader && !empty;
    };

    struct Frame {
        const TXmlNode* Node;
        std::uint32_t Next;
        bool Close;
    };
    std::vector<Frame> stack;
    for (const TXmlNode* top : {FHeader.get(), FRoot.get()}) {
        indent.clear();
        stack.push_back({top, 0, open(*top, top == FHeader.get())});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.Next < f.Node->ChildNodes.FCount) {
                const TXmlNode* child = f.Node->ChildNodes.FItems[f.Next++];
                indent += AIdent;
                const bool close = open(*child, false);
                stack.push_back({child, 0, close});
                continue;
            }
            if (f.Close) {
                AOut.Chars(indent);
                AOut.Ascii("</");
                name(f.Node->NodeName);
                AOut.Ascii(">");
                AOut.Ascii(separator);
            }
            stack.pop_back();
            if (!stack.empty()) indent.resize(indent.size() - AIdent.size());
        }
    }
}

// The text is counted first and then written into an output of its exact size.
template <class TChar>
std::basic_string<TChar> TVornXML::Write(std::string_view APrefix) const {
    const std::basic_string<TChar> ident = Encoded(Ident, TChar());
    TXmlCounter<TChar> counter;
    counter.Ascii(APrefix);
    WriteTree<TChar>(counter, ident);
    std::basic_string<TChar> text(counter.Size, TChar());
    TXmlPrinter<TChar> printer{text.data()};
    printer.Ascii(APrefix);
    WriteTree<TChar>(printer, ident);
    return text;
}

std::wstring TVornXML::Text() const { return Write<wchar_t>({}); }

std::string TVornXML::SaveToBytes() const {
    if (!SameName(FHeader->Attribute(L"encoding"), L"utf-8")) return WideToAnsi(Text());
    // UTF-8 straight from the tree, after its byte-order mark.
    return Write<char>("\xEF\xBB\xBF");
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

}  // namespace

// The forgiving reader. The format reads a text line by line, with the line ends removed, and keeps across lines
// whether it is inside a tag, inside an element's text and inside double quotes (one flag for tags, attributes and
// texts); a tag or text that goes on over several lines is joined from its pieces. That is the same as reading the
// whole text with every CR and LF left out, which this reader does in one pass: a tag or text without a line break
// in it (nearly all of them) is taken as a part of the text itself, and only one with a break is copied together.
//
// It reads wide text, or UTF-8 bytes directly: every character it looks for is ASCII, which in UTF-8 is never
// part of another character, so it scans the bytes and decodes the names, values and texts it keeps straight into
// the document's storage.
template <class TChar>
class TVornXML::TReader {
public:
    using TView = std::basic_string_view<TChar>;
    using TString = std::basic_string<TChar>;

    explicit TReader(TVornXML& ADocument)
        : FDocument(ADocument),
          FStorage(*ADocument.FStorage),
          FDefaultName(ADocument.OnNodeSetName.target<TDefaultSetName>() != nullptr),
          FDefaultText(ADocument.OnNodeSetText.target<TDefaultSetText>() != nullptr) {}

    void Read(TView AText) {
        std::size_t i = 0;
        const std::size_t n = AText.size();
        while (i < n) {
            if (!FInTag && !FInText) {
                const std::size_t open = AText.find(TChar('<'), i);
                if (open == TView::npos) return;  // nothing but text outside any element
                i = open + 1;
                FInTag = true;
            }
            if (FInTag) {
                TView tag;
                const std::size_t end = Collect(AText, i, cClose, FTagPieces, tag);
                if (end == TView::npos) return;  // a tag still open at the end is dropped
                i = end + 1;
                FInTag = false;
                Tag(tag);
            }
            if (FInText) {
                TView text;
                const std::size_t end = Collect(AText, i, cOpen, FTextPieces, text);
                if (end == TView::npos) return;  // so is a text still open
                i = end;  // the "<" opens the next tag
                FInText = false;
                TextDone(text);
            }
        }
    }

private:
    enum : unsigned char { cPlain, cQuote, cBreak, cOpen, cClose };

    static unsigned KindOf(TChar AChar) noexcept {
        static constexpr auto Kinds = [] {
            std::array<unsigned char, 128> kinds{};
            kinds['"'] = cQuote;
            kinds['\r'] = kinds['\n'] = cBreak;
            kinds['<'] = cOpen;
            kinds['>'] = cClose;
            return kinds;
        }();
        const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<TChar>>(AChar));
        return u < 128 ? Kinds[u] : static_cast<unsigned>(cPlain);
    }

    // The characters from APos up to the first AStop (cOpen or cClose) outside double quotes, every double quote
    // passed toggling the quote flag, line breaks left out: into AContent (a part of AText, or APieces when a break
    // was left out). Answers the stop character's position, or npos when the text ends first.
    std::size_t Collect(TView AText, std::size_t APos, unsigned AStop, TString& APieces, TView& AContent) {
        const TChar* const s = AText.data();
        const std::size_t n = AText.size();
        std::size_t from = APos;
        bool joined = false;
        std::size_t p = APos;
        for (;;) {
            if constexpr (sizeof(TChar) == 1) {
                // Eight bytes at a time past those that are none of the five characters looked for.
                for (std::uint64_t eight = 0; p + 8 <= n; p += 8) {
                    std::memcpy(&eight, s + p, 8);
                    if (AnyMarkup(eight)) break;
                }
            }
            while (p < n && KindOf(s[p]) == cPlain) ++p;
            if (p >= n) return TView::npos;
            const unsigned kind = KindOf(s[p]);
            if (kind == cQuote) {
                FInQuote = !FInQuote;
            } else if (kind == cBreak) {
                if (!joined) APieces.clear();
                joined = true;
                APieces.append(s + from, p - from);
                from = p + 1;
            } else if (kind == AStop && !FInQuote) {
                if (joined) {
                    APieces.append(s + from, p - from);
                    AContent = APieces;
                } else {
                    AContent = TView(s + APos, p - APos);
                }
                return p;
            }
            ++p;
        }
    }

    // Whether any of eight bytes is a double quote, CR, LF, "<" or ">" (a byte is zero after the XOR with it).
    static bool AnyMarkup(std::uint64_t AEight) noexcept {
        constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
        const auto zero = [](std::uint64_t v) { return (v - Ones) & ~v & Highs; };
        return (zero(AEight ^ (Ones * '"')) | zero(AEight ^ (Ones * '\r')) | zero(AEight ^ (Ones * '\n')) |
                zero(AEight ^ (Ones * '<')) | zero(AEight ^ (Ones * '>'))) != 0;
    }

    // Text of the reader's character type as wide text: UTF-8 decoded (into a buffer of the reader's), wide text
    // as it is.
    std::wstring_view Wide(std::wstring_view S) { return S; }
    std::wstring_view Wide(std::string_view S) {
        FWide.resize(S.size());
        return {FWide.data(), static_cast<std::size_t>(DecodeUtf8(FWide.data(), S) - FWide.data())};
    }

    void Tag(TView ATag) {
        TView tag = ATag;
        if (!tag.empty() && tag[0] == TChar('/')) {
            // A closing tag: its name is not compared with anything. One with no element open is ignored.
            if (FCurrent) FCurrent = FCurrent->Parent;
            return;
        }
        TXmlNode* const parent = FCurrent;
        FInText = true;
        FInQuote = false;
        TXmlNode::TOwned node(FStorage.NewNode());

        const bool declaration = tag.size() >= 4 && SameAscii(tag.substr(0, 4), "?xml");
        if (declaration) {
            // Trailing white space (characters up to the blank), then one final "?".
            while (!tag.empty() && static_cast<std::make_unsigned_t<TChar>>(tag.back()) <= ' ') tag.remove_suffix(1);
            if (!tag.empty() && tag.back() == TChar('?')) tag.remove_suffix(1);
        }
        const bool selfClosing = !tag.empty() && tag.back() == TChar('/');
        if (selfClosing) tag.remove_suffix(1);

        const std::size_t blank = tag.find(TChar(' '));
        const TView name = tag.substr(0, blank);
        TView attributes;
        if (blank != TView::npos) {
            attributes = tag.substr(blank + 1);
            // Room for as many pairs as there are "=" and one (never fewer), so the list is allocated once.
            node->FAttributes.Reserve(static_cast<std::size_t>(std::count(attributes.begin(), attributes.end(), TChar('='))) + 1);
        }
        while (!attributes.empty()) {
            std::size_t k = Scan(attributes, TChar('='));
            const TView attrName = attributes.substr(0, k);
            attributes.remove_prefix(k);
            k = Scan(attributes, TChar(' '));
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
            if (!(declaration && attrName.size() == 1 && attrName[0] == TChar('?'))) {
                TXmlAttribute& a = node->FAttributes.AddEmpty();
                a.Name.AssignUtf8(attrName);
                a.Value.AssignUtf8(value);
            }
            FInQuote = false;
        }

        if (FDefaultName) {
            node->NodeName.AssignUtf8(name);
        } else if (FDocument.OnNodeSetName) {
            FDocument.OnNodeSetName(&FDocument, node.get(), std::wstring(Wide(name)));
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
                parent->ChildNodes.MakeRoom();
                parent->ChildNodes.PutAt(parent->ChildNodes.FCount, node.release());
            } else {
                // A later top-level element replaces an earlier one.
                FDocument.FRoot = std::move(node);
            }
            FCurrent = added;
        }
        if (selfClosing) FCurrent = parent;
    }

    // The position of the first AStop in ASource outside double quotes (or its size); every double quote passed
    // toggles the quote flag.
    std::size_t Scan(TView ASource, TChar AStop) {
        const TChar* p = ASource.data();
        const TChar* const end = p + ASource.size();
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

    void TextDone(TView AText) {
        // Text after a top-level self-closing element has no element to go to.
        if (!FCurrent) return;
        std::size_t skip = 0;
        while (skip < AText.size() && AText[skip] == TChar(' ')) ++skip;
        const TView rest = AText.substr(skip);
        // UnescapeXML replaces only sequences that begin with "&" or "#001": a text without them is kept as it is.
        static constexpr TChar Line[] = {TChar('#'), TChar('0'), TChar('0'), TChar('1')};
        const bool escaped = rest.find(TChar('&')) != TView::npos || rest.find(TView(Line, 4)) != TView::npos;
        if (FDefaultText) {
            if (escaped)
                FCurrent->Text = UnescapeXML(Wide(rest));
            else
                FCurrent->Text.AssignUtf8(rest);
        } else if (FDocument.OnNodeSetText) {
            const std::wstring text = escaped ? UnescapeXML(Wide(rest)) : std::wstring(Wide(rest));
            FDocument.OnNodeSetText(&FDocument, FCurrent, text);
        }
    }

    TVornXML& FDocument;
    TXmlStorage& FStorage;
    const bool FDefaultName;
    const bool FDefaultText;
    bool FInTag = false;
    bool FInText = false;
    bool FInQuote = false;
    TString FTagPieces;
    TString FTextPieces;
    std::wstring FWide;
    TXmlNode* FCurrent = nullptr;
};

template <class TChar>
void TVornXML::Read(std::basic_string_view<TChar> AText) {
    // The previous document element goes first; the first top-level element read becomes the new one.
    FRoot.reset();
    try {
        TReader<TChar> reader(*this);
        reader.Read(AText);
    } catch (...) {
        // A hook that raised: the document keeps what was read, and a Root.
        if (!FRoot) FRoot.reset(FStorage->NewNode());
        throw;
    }
    // A text without any element leaves an empty document element, so that Root always exists.
    if (!FRoot) FRoot.reset(FStorage->NewNode());
}

void TVornXML::ReadDocument(std::wstring_view AText) { Read(AText); }

void TVornXML::ReadBytes(std::string_view ABytes) {
    // UTF-16 is decoded first; UTF-8, with its mark or without, is read as it is.
    if (ABytes.substr(0, 2) == "\xFF\xFE" || ABytes.substr(0, 2) == "\xFE\xFF") {
        const std::wstring text = DecodeTextBytes(ABytes, false);
        Read(std::wstring_view(text));
        return;
    }
    if (ABytes.substr(0, 3) == "\xEF\xBB\xBF") ABytes.remove_prefix(3);
    Read(ABytes);
}

}  // namespace vorn
