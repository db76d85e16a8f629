// TVornCCNValidator and its result: a payment card number
// checked for its issuing network (from the leading digits), the network's lengths and the Luhn check digit, with a
// suggestion cut or padded with X to the network's length.
#pragma once

#include <string_view>

#include "IVornValidator.h"

namespace vorn {

// The major industry from the first digit (ordinal = digit), then unknown.
enum TCCMajorIndustryType {
    ccmitIOSTC68, ccmitAirlines, ccmitAirlines2, ccmitTravelAndEntertainment, ccmitBankingAndFinancial,
    ccmitBankingAndFinancial2, ccmitMerchAndBankingFinancial, ccmitPetrol, ccmitHealthcareTelecomms,
    ccmitNationalAssignment, ccmitUnknown
};

enum TCCIssuer {
    cciAmericanExpress, cciBankcard, cciChinaUnionPay, cciDinersClubCarteBlanche, cciDinersClubEnRoute,
    cciDinersClubInternational, cciDinersClubUSAndC, cciDiscoverCard, cciInstaPayment, cciJCB, cciLaser, cciMaestro,
    cciLaserOrMaestro, cciMasterCard, cciSolo, cciSwitch, cciMaestroOrSwitch, cciVisa, cciVisaElectron, cciUnknown
};

// The card verdict and suggestion are the common result's IsValid and Suggestion.
class TVornCCNValidationResult : public TVornValidationResult {
public:
    TCCMajorIndustryType MajorIndustry = ccmitUnknown;
    TCCIssuer Issuer = cciUnknown;
    bool IsActiveIssuer = false;
};

class TVornCCNValidator : public IVornValidator {
public:
    // The card result; through the common interface Validate answers the same (a TVornCCNValidationResult).
    std::unique_ptr<TVornCCNValidationResult> ValidateCard(const std::wstring& AValue) const;
    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) override { return ValidateCard(AValue); }

    // The Luhn sum of a digit text modulo 10 (0 for a valid check digit).
    static int LuhnRemainder(std::wstring_view ADigits);

private:
    static std::unique_ptr<TVornCCNValidationResult> ValidateNumber(const std::wstring& AValue);
};

}  // namespace vorn
