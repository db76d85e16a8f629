/*
 * Splits a text at one separator character into a list of tokens. The constructors set the
 * separator first and then hand the source to SetSource, which tidies it and parses it anew. The
 * form with several separators rewrites the source beforehand, so that the parser has a single
 * character to look for.
 */
#include "VornToken.h"


namespace vorn {

namespace {

wchar_t AsciiLower(wchar_t C) { return C >= L'A' && C <= L'Z' ? static_cast<wchar_t>(C + (L'a' - L'A')) : C; }

// The source with every separator of the list (ASCII letters in either case) turned into the list's first one.
std::wstring UnifySeperators(const std::wstring& ASource, std::wstring_view ASeperators) {
    std::wstring result = ASource;
    const wchar_t target = ASeperators.front();
    for (wchar_t& c : result) {
        const wchar_t lower = AsciiLower(c);
        for (const wchar_t s : ASeperators) {
            // Both sides are lowered, so with the list "x;" the text "1X2;3" becomes "1x2x3".
            if (lower == AsciiLower(s)) {
                c = target;
                break;
            }
        }
    }
    return result;
}

}  // namespace

TVornToken::TVornToken() : TVornToken(std::wstring(), L',') {}

TVornToken::TVornToken(const std::wstring& ASource, wchar_t ASeperator) : FSeperator(ASeperator) {
    SetSource(ASource);
}

TVornToken::TVornToken(const std::wstring& ASource, std::wstring_view ASeperators) {
    const std::wstring_view list = ASeperators.empty() ? DefaultTokenSeperators : ASeperators;
    FSeperator = list.front();
    SetSource(UnifySeperators(ASource, list));
}

std::unique_ptr<TStringList> TVornToken::GetTokens(const std::wstring& ASource) {
    return GetTokens(ASource, DefaultTokenSeperators);
}

std::unique_ptr<TStringList> TVornToken::GetTokens(const std::wstring& ASource, std::wstring_view ASeperators) {
    const TVornToken token(ASource, ASeperators);
    auto result = std::make_unique<TStringList>();
    result->AddStrings(token.Strings());
    return result;
}

void TVornToken::SetSource(const std::wstring& AValue) {
    FSource = Trim(AValue);
    // Trimming comes first, so with a semicolon as separator "a;b; " loses its blank and then its
    // last separator. A source of ";" ends up empty and gives no tokens.
    if (!FSource.empty() && FSource.back() == FSeperator) FSource.pop_back();
    Parse();
}

void TVornToken::SetSeperator(wchar_t AValue) {
    // Splits the kept source again, which discards tokens replaced through SetToken.
    FSeperator = AValue;
    Parse();
}

void TVornToken::Parse() {
    FTokens.Clear();
    if (FSource.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = FSource.find(FSeperator, start);
        if (end == std::wstring::npos) {
            // The start may equal the length here, which substr allows: "a," gives "a" and then an
            // empty token from position 2.
            FTokens.Add(FSource.substr(start));
            return;
        }
        FTokens.Add(FSource.substr(start, end - start));
        start = end + 1;
    }
}

bool TVornToken::TokenExists(const std::wstring& AValue, bool ACaseSensitive) const {
    for (const std::wstring& token : FTokens)
        if (ACaseSensitive ? token == AValue : SameText(token, AValue)) return true;
    return false;
}

std::wstring TVornToken::GetToken(int AIndex) const {
    if (AIndex >= 0 && AIndex < Count()) return FTokens.Strings(AIndex);
    if (FOutOfBoundsException) throw ERangeError(Format(L"Index out of bouds (%d)", {AIndex}));
    return FOutOfBoundsValue;
}

void TVornToken::SetToken(int AIndex, const std::wstring& AValue) { FTokens.SetStrings(AIndex, AValue); }

}  // namespace vorn
