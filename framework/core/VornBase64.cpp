#include "VornBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "VornClasses.h"
#include "VornCommon.h"

namespace vorn {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two characters: one lookup writes half a group.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
    std::array<std::array<char, 2>, 4096> table{};
    for (int i = 0; i < 4096; ++i) table[i] = {Alphabet[i >> 6], Alphabet[i & 63]};
    return table;
}
constexpr auto PairTable = MakePairTable();

// Character classes of the decoder: 0..63 the value, and three markers.
constexpr std::uint8_t ClassPad = 64, ClassSpace = 65, ClassInvalid = 66;

constexpr std::array<std::uint8_t, 256> MakeClassTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& c : table) c = ClassInvalid;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::uint8_t>(i);
    table['='] = ClassPad;
    for (const char c : {' ', '\t', '\r', '\n', '\f', '\v'}) table[static_cast<unsigned char>(c)] = ClassSpace;
    return table;
}
constexpr auto ClassTable = MakeClassTable();

// The value of a character at each place of its group, shifted into place; anything outside the alphabet sets bits
// above the 24 of a group, so one test after combining four lookups catches every bad character.
constexpr std::uint32_t Bad = 0xFF000000u;
constexpr std::array<std::uint32_t, 256> MakeShiftTable(int AShift) {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = ClassTable[c] < 64 ? std::uint32_t{ClassTable[c]} << AShift : Bad;
    return table;
}
constexpr auto Shift18 = MakeShiftTable(18), Shift12 = MakeShiftTable(12), Shift6 = MakeShiftTable(6),
               Shift0 = MakeShiftTable(0);

inline std::uint32_t GroupValue(const unsigned char* P) {
    return Shift18[P[0]] | Shift12[P[1]] | Shift6[P[2]] | Shift0[P[3]];
}

inline void PutTriple(char* AOut, std::uint32_t AValue) {
    AOut[0] = static_cast<char>(AValue >> 16);
    AOut[1] = static_cast<char>(AValue >> 8);
    AOut[2] = static_cast<char>(AValue);
}

}  // namespace

void EncodeBase64(const void* AData, std::size_t ASize, char* AOut) {
    const auto* in = static_cast<const unsigned char*>(AData);
    std::size_t n = ASize;
    while (n >= 3) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(AOut, PairTable[v >> 12].data(), 2);
        std::memcpy(AOut + 2, PairTable[v & 0xFFF].data(), 2);
        in += 3;
        AOut += 4;
        n -= 3;
    }
    if (n > 0) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (n == 2 ? std::uint32_t{in[1]} << 8 : 0);
        AOut[0] = Alphabet[v >> 18];
        AOut[1] = Alphabet[(v >> 12) & 63];
        AOut[2] = n == 2 ? Alphabet[(v >> 6) & 63] : '=';
        AOut[3] = '=';
    }
}

std::string EncodeBase64(std::string_view ABytes) {
    std::string text(Base64EncodedLength(ABytes.size()), '\0');
    EncodeBase64(ABytes.data(), ABytes.size(), text.data());
    return text;
}

bool DecodeBase64(std::string_view AText, std::string& AResult) {
    if (AText.size() % 4 != 0) return false;
    if (AText.empty()) {
        AResult.clear();
        return true;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(AText.data());
    const std::size_t groups = AText.size() / 4;
    std::string bytes(groups * 3, '\0');
    char* out = bytes.data();
    for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, out += 3) {
        const std::uint32_t v = GroupValue(in);
        if (v & Bad) return false;
        PutTriple(out, v);
    }
    // The last group may end in one or two padding characters.
    int padding = 0;
    unsigned char last[4];
    std::memcpy(last, in, 4);
    if (last[3] == '=') {
        padding = last[2] == '=' ? 2 : 1;
        for (int k = 4 - padding; k < 4; ++k) last[k] = 'A';
    }
    const std::uint32_t v = GroupValue(last);
    if (v & Bad) return false;
    PutTriple(out, v);
    bytes.resize(bytes.size() - padding);
    AResult = std::move(bytes);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// TBase64Decoder

void TBase64Decoder::RaiseAt(unsigned long long APosition, const std::wstring& AWhat) const {
    throw EBase64Error(Format(L"Invalid Base64 text: %s at character %d", {AWhat, static_cast<long long>(APosition + 1)}));
}

void TBase64Decoder::Update(std::string_view AText, std::string& AOut) {
    // Room for every byte the piece can give, written through a pointer and cut to size at the end.
    const std::size_t start = AOut.size();
    AOut.resize(start + (AText.size() / 4 + 1) * 3);
    char* const first = AOut.data() + start;
    char* out = first;
    const auto* p = reinterpret_cast<const unsigned char*>(AText.data());
    const std::size_t n = AText.size();
    std::size_t i = 0;
    try {
        while (i < n) {
            // Whole groups of four clean characters go through the combined lookup; everything else (white space,
            // padding, bad characters, a group that spans pieces) through the character-by-character path below.
            if (FGroupCount == 0 && !FPadded) {
                while (i + 4 <= n) {
                    const std::uint32_t v = GroupValue(p + i);
                    if (v & Bad) break;
                    PutTriple(out, v);
                    out += 3;
                    i += 4;
                }
                if (i >= n) break;
            }
            const unsigned char c = p[i];
            const std::uint8_t cls = ClassTable[c];
            const unsigned long long position = FPosition + i;
            ++i;
            if (cls == ClassSpace) continue;
            if (cls == ClassInvalid)
                RaiseAt(position, Format(L"the character %s is not in the alphabet",
                                         {c >= 32 && c < 127 ? std::wstring(1, static_cast<wchar_t>(c)) : L"#" + IntToStr(c)}));
            if (FPadded) RaiseAt(position, L"text follows the padding");
            if (cls == ClassPad) {
                if (FGroupCount < 2) RaiseAt(position, L"padding inside a group");
                FGroup[FGroupCount++] = 0;
                ++FGroupPadding;
            } else {
                if (FGroupPadding > 0) RaiseAt(position, L"text follows the padding");
                FGroup[FGroupCount++] = static_cast<char>(cls);
            }
            if (FGroupCount < 4) continue;
            const std::uint32_t v = (std::uint32_t(FGroup[0]) << 18) | (std::uint32_t(FGroup[1]) << 12) |
                                    (std::uint32_t(FGroup[2]) << 6) | std::uint32_t(FGroup[3]);
            char triple[3];
            PutTriple(triple, v);
            for (int k = 0; k < 3 - FGroupPadding; ++k) *out++ = triple[k];
            FPadded = FGroupPadding > 0;
            FGroupCount = 0;
            FGroupPadding = 0;
        }
    } catch (...) {
        AOut.resize(start + static_cast<std::size_t>(out - first));
        throw;
    }
    AOut.resize(start + static_cast<std::size_t>(out - first));
    FPosition += n;
}

void TBase64Decoder::Update(std::wstring_view AText, std::string& AOut) {
    // Narrowed in slices; a character beyond one byte becomes a byte outside the alphabet, so it is reported at its
    // own position.
    constexpr std::size_t Slice = 16 * 1024;
    char bytes[Slice];
    AOut.reserve(AOut.size() + AText.size() / 4 * 3 + 3);
    for (std::size_t start = 0; start < AText.size(); start += Slice) {
        const std::size_t count = std::min(Slice, AText.size() - start);
        const wchar_t* in = AText.data() + start;
        for (std::size_t k = 0; k < count; ++k) {
            const auto c = static_cast<std::uint32_t>(in[k]);
            bytes[k] = static_cast<char>(c < 0x80 ? c : 0xFF);
        }
        Update(std::string_view(bytes, count), AOut);
    }
}

void TBase64Decoder::Finish() const {
    if (FGroupCount != 0) RaiseAt(FPosition, L"the text ends inside a group");
}

// ---------------------------------------------------------------------------------------------------------------
// TBase64


bool TBase64::Base64ToFileName(const std::wstring& ABase64, const std::wstring& AFileName) const {
    std::string bytes;
    TBase64Decoder decoder;
    decoder.Update(std::wstring_view(ABase64), bytes);
    decoder.Finish();
    // Written beside the target and then moved over it, so a failed write never leaves a partial file under the
    // target's name.
    SaveFileAtomically(AFileName, bytes);
    std::error_code ec;
    return std::filesystem::exists(ToPath(AFileName), ec);
}

bool TBase64::FileNameToBase64(const std::wstring& AFileName, std::wstring& ABase64) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ToPath(AFileName), ec)) return false;
    const std::string bytes = LoadFileBytes(AFileName);
    // Encoded in slices straight into the wide text: no second copy of the whole text.
    constexpr std::size_t Slice = 48 * 1024;  // a multiple of three
    std::wstring text;
    text.reserve(Base64EncodedLength(bytes.size()));
    char chunk[Base64EncodedLength(Slice)];
    for (std::size_t start = 0; start < bytes.size(); start += Slice) {
        const std::size_t count = std::min(Slice, bytes.size() - start);
        EncodeBase64(bytes.data() + start, count, chunk);
        text.append(chunk, chunk + Base64EncodedLength(count));
    }
    ABase64 = std::move(text);
    return !IsBlank(ABase64);
}

}  // namespace vorn
