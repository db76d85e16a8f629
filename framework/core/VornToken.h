// TVornToken: a text split at one separator character into indexed tokens.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "VornClasses.h"
#include "VornObject.h"
#include "VornSysUtils.h"

namespace vorn {

// An index outside a range, raised by the token reader when asked to.
VORN_DECLARE_EXCEPTION(ERangeError, Exception);

// The separators a several-separator form uses when given none: semicolon, then comma.
inline constexpr std::wstring_view DefaultTokenSeperators = L";,";

// Splits its source at every separator: empty pieces count (";a" gives an empty token and "a"). The source is kept
// trimmed, with one trailing separator removed, so "a;b;" gives the two tokens "a" and "b" and "a;;" gives "a" and
// an empty token.
class TVornToken : public TPersistent {
public:
    // Empty source, comma as separator.
    TVornToken();
    TVornToken(const std::wstring& ASource, wchar_t ASeperator);
    // Every character of ASeperators (letters in either case) is first turned into the first of them, which becomes
    // the separator; an empty ASeperators means DefaultTokenSeperators.
    TVornToken(const std::wstring& ASource, std::wstring_view ASeperators);

    // The tokens, as a caller-owned string list.
    static std::unique_ptr<TStringList> GetTokens(const std::wstring& ASource);
    static std::unique_ptr<TStringList> GetTokens(const std::wstring& ASource, std::wstring_view ASeperators);

    // Whether some token equals AValue; without ACaseSensitive, ASCII letters match in either case.
    bool TokenExists(const std::wstring& AValue, bool ACaseSensitive) const;

    const TStringList& Strings() const noexcept { return FTokens; }
    const std::wstring& Source() const noexcept { return FSource; }
    void SetSource(const std::wstring& AValue);
    wchar_t Seperator() const noexcept { return FSeperator; }
    void SetSeperator(wchar_t AValue);
    // Every token followed by CR LF.
    std::wstring Text() const { return FTokens.Text(); }
    int Count() const noexcept { return FTokens.Count(); }

    // Reading outside the list raises ERangeError "Index out of bouds (%d)" when OutOfBoundsException is set, and
    // answers OutOfBoundsValue otherwise (the default).
    bool OutOfBoundsException() const noexcept { return FOutOfBoundsException; }
    void SetOutOfBoundsException(bool AValue) noexcept { FOutOfBoundsException = AValue; }
    const std::wstring& OutOfBoundsValue() const noexcept { return FOutOfBoundsValue; }
    void SetOutOfBoundsValue(const std::wstring& AValue) { FOutOfBoundsValue = AValue; }

    std::wstring Tokens(int AIndex) const { return GetToken(AIndex); }
    // Replaces a token; an index outside the list raises the string list's index error.
    void SetTokens(int AIndex, const std::wstring& AValue) { SetToken(AIndex, AValue); }

protected:
    std::wstring GetToken(int AIndex) const;
    void SetToken(int AIndex, const std::wstring& AValue);

private:
    void Parse();

    TStringList FTokens;
    std::wstring FSource;
    wchar_t FSeperator = L',';
    bool FOutOfBoundsException = false;
    std::wstring FOutOfBoundsValue;
};

}  // namespace vorn
