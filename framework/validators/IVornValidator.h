// The validators' common interface and results: a validator checks a text and proposes a corrected form of it,
// the suggestion.
#pragma once

#include <memory>
#include <string>

#include "VornObject.h"

namespace vorn {

class TVornValidationResult : public TObject {
public:
    bool IsValid = false;
    std::wstring Suggestion;
};

// One failed field of a data set.
class TVornDataSetValidationResult : public TVornValidationResult {
public:
    std::wstring FieldName;
    int RowAt = 0;
};

// A validator: Validate never raises for bad input; each call answers a new result that the caller owns.
//
// The validators' patterns are written as PCRE writes them, but one rule holds for all of them and in both builds:
// "$" is the end of the text. PCRE's "$" would also match before a line break that ends the text, so that
// "0412345678\n" would be a mobile number and "a@b.com\n" an address; here a final line break is a character like
// any other and such a text is invalid (where a validator trims its input first, as the landline check does, the
// line break is gone before the pattern sees it).
class IVornValidator : public TObject {
public:
    virtual std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) = 0;
};

}  // namespace vorn
