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
class IVornValidator : public TObject {
public:
    virtual std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) = 0;
};

}  // namespace vorn
