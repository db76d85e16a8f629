// TVornPhoneValidator: Australian telephone numbers (fixed lines, the national 13 and
// 1800 numbers, mobiles), with a digits-only suggestion cut or padded with X to a plausible length.
#pragma once

#include <string_view>

#include "IVornValidator.h"

namespace vorn {

enum TPhoneType { phLandline = 1, phMobile = 2 };
// A set of TPhoneType values (phLandline | phMobile).
using TPhoneTypeSet = unsigned;

// The telephone patterns, each matched against the whole text ("$" is the end of the text, see IVornValidator.h)
// by a direct scan:
// a fixed line, 1800 or 13 number,
//   ^(((180[0-9]{4,7})|(13[0-9]{4,8})|(((((\+61)|0)[235678])|([(]((\+61)|0)[235678][)])))?(([ \-]?[0-9]{4}){2})))$
bool MatchesLandlinePattern(std::wstring_view AText);
// a mobile number,
//   ^(((04)|(\(04\)))|((\+614)|(\(\+614\))))[0-9]{8}$
bool MatchesMobilePattern(std::wstring_view AText);

class TVornPhoneValidator : public IVornValidator {
public:
    explicit TVornPhoneValidator(TPhoneTypeSet APhoneTypes) : FPhoneTypes(APhoneTypes) {}
    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) override;

    TPhoneTypeSet PhoneTypes() const noexcept { return FPhoneTypes; }
    void SetPhoneTypes(TPhoneTypeSet AValue) noexcept { FPhoneTypes = AValue; }

private:
    // The verdict and suggestion of one kind of number, written into AResult.
    static void ValidateLandline(std::wstring_view AValue, TVornValidationResult& AResult);
    static void ValidateMobile(std::wstring_view AValue, TVornValidationResult& AResult);

    TPhoneTypeSet FPhoneTypes;
};

}  // namespace vorn
