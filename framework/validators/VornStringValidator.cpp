/*
 * Judges a text one character at a time with Acceptable and suggests the same text without the
 * characters it rejects.
 */
#include "VornStringValidator.h"

#include <algorithm>

namespace vorn {

std::wstring TVornStringValidator::Filter(const std::wstring& AValue) const {
    std::wstring kept;
    kept.reserve(AValue.size());
    for (const wchar_t c : AValue)
        if (Acceptable(c)) kept += c;
    return kept;
}

// An empty text has no character to reject, so it is valid, with an empty suggestion.
bool TVornStringValidator::HasValidCharacters(const std::wstring& AValue) const {
    return std::all_of(AValue.begin(), AValue.end(), [this](wchar_t c) { return Acceptable(c); });
}

std::unique_ptr<TVornValidationResult> TVornStringValidator::Validate(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    result->Suggestion = Filter(AValue);
    result->IsValid = HasValidCharacters(AValue);
    return result;
}

}  // namespace vorn
