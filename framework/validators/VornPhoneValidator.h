// TVornPhoneValidator: Australian telephone numbers (fixed lines, the national 13 and
// 1800 numbers, mobiles), with a digits-only suggestion cut or padded with X to a plausible length.
#pragma once

#include "IVornValidator.h"

namespace vorn {

enum TPhoneType { phLandline = 1, phMobile = 2 };
// A set of TPhoneType values (phLandline | phMobile).
using TPhoneTypeSet = unsigned;

class TVornPhoneValidator : public IVornValidator {
public:
    explicit TVornPhoneValidator(TPhoneTypeSet APhoneTypes) : FPhoneTypes(APhoneTypes) {}
    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) override;

    TPhoneTypeSet PhoneTypes() const noexcept { return FPhoneTypes; }
    void SetPhoneTypes(TPhoneTypeSet AValue) noexcept { FPhoneTypes = AValue; }

private:
    static std::unique_ptr<TVornValidationResult> ValidateLandline(const std::wstring& AValue);
    static std::unique_ptr<TVornValidationResult> ValidateMobile(const std::wstring& AValue);
    static bool IsLandlineNumber(const std::wstring& AValue);
    static bool IsMobileNumber(const std::wstring& AValue);

    TPhoneTypeSet FPhoneTypes;
};

}  // namespace vorn
