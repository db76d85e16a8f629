// TVornEmailValidator: an e-mail address checked against the framework's address
// pattern, with a suggestion made from the allowed characters.
#pragma once

#include <string>
#include <string_view>

#include "IVornValidator.h"

namespace vorn {

// The address pattern (at most 254 characters):
//   ^[^\.\-](([\.\-]?[a-zA-Z0-9!#$%&'*+\-/=?^_`{|}~]{1,})*)@([a-zA-Z0-9](\-[a-zA-Z0-9])?){1,}\.
//   (([a-zA-Z0-9](\-[a-zA-Z0-9])?){1,}\.)*[a-zA-Z0-9]{1,}$
// decided by a direct scan in linear time instead of a backtracking engine, on which its nested repetitions take
// exponential time for near misses. "$" is the end of the text (a final line break does not match). A character is
// a code point in both builds: an address may begin with an emoji, whether wchar_t holds it as a surrogate pair
// (Windows) or as one code point.
bool MatchesEmailPattern(std::wstring_view AText);
// The length of a text in UTF-16 code units, the measure of the 254-character limit in both builds (a code point
// beyond U+FFFF counts two, as it does on Windows).
std::size_t Utf16Length(std::wstring_view AText);
// Each run of two or more AChar in AText becomes one AChar, as replacing every match of "@@{1,}" with "@" (or of
// "\.\.{1,}" with ".") does; the suggestion's first step.
void CollapseRuns(std::wstring& AText, wchar_t AChar);

class TVornEmailValidator : public IVornValidator {
public:
    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) override;

private:
    static bool IsValidEmailAddress(const std::wstring& AValue);
};

}  // namespace vorn
