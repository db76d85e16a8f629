#include "VornPhoneValidator.h"

#include <regex>

#include "VornStringValidator.h"
#include "VornSysUtils.h"

namespace vorn {

namespace {

std::wstring WithoutSeparators(const std::wstring& AValue) { return TVornStringValidator(L" -", false).Filter(AValue); }
std::wstring DigitsOf(const std::wstring& AValue) { return TVornStringValidator(L"0123456789", true).Filter(AValue); }

// The patterns have no nested repetitions: a backtracking engine decides them in linear time. A pattern matches
// the whole text, so its "$" is the end of the text whatever the engine's flavour (PCRE's "$" would also match
// before a final line break); see IVornValidator.h.
bool Matches(const std::wregex& APattern, const std::wstring& AValue) {
    return std::regex_match(AValue, APattern, std::regex_constants::match_not_null);
}

}  // namespace

bool TVornPhoneValidator::IsLandlineNumber(const std::wstring& AValue) {
    static const std::wregex pattern(
        L"^(((180[0-9]{4,7})|(13[0-9]{4,8})|(((((\\+61)|0)[235678])|([(]((\\+61)|0)[235678][)])))?(([ \\-]?[0-9]{4}){2})))$");
    return Matches(pattern, AValue);
}

bool TVornPhoneValidator::IsMobileNumber(const std::wstring& AValue) {
    static const std::wregex pattern(L"^(((04)|(\\(04\\)))|((\\+614)|(\\(\\+614\\))))[0-9]{8}$");
    return Matches(pattern, AValue);
}

std::unique_ptr<TVornValidationResult> TVornPhoneValidator::ValidateLandline(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    result->IsValid = IsLandlineNumber(WithoutSeparators(AValue));
    std::wstring digits = DigitsOf(AValue);
    const std::size_t n = digits.size();
    if (n < 2) {
        digits.clear();
    } else if (digits.compare(0, 2, L"13") == 0) {
        if (n < 6) digits.append(6 - n, L'X');
        if (n > 10) digits.resize(10);
    } else if (n > 10) {
        digits.resize(10);
    } else if (n == 9 || n == 10) {
        digits.resize(8);
    } else if (n < 8) {
        digits.append(8 - n, L'X');
    }
    result->Suggestion = digits;
    return result;
}

std::unique_ptr<TVornValidationResult> TVornPhoneValidator::ValidateMobile(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    result->IsValid = IsMobileNumber(WithoutSeparators(AValue));
    std::wstring digits = DigitsOf(AValue);
    if (digits.size() < 2) return result;
    if (digits.size() <= 8 && digits.compare(0, 2, L"04") != 0) digits = L"04" + digits;
    if (digits.compare(0, 2, L"04") != 0) digits.replace(0, 2, L"04");
    if (digits.size() > 10) digits.resize(10);
    if (digits.size() < 10) digits.append(10 - digits.size(), L'X');
    result->Suggestion = digits;
    return result;
}

std::unique_ptr<TVornValidationResult> TVornPhoneValidator::Validate(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    const std::wstring trimmed = Trim(AValue);
    result->Suggestion = trimmed;
    if (FPhoneTypes & phLandline) {
        const auto landline = ValidateLandline(trimmed);
        result->IsValid = landline->IsValid;
        result->Suggestion = Trim(landline->Suggestion);
    }
    if (!result->IsValid && (FPhoneTypes & phMobile)) {
        const auto mobile = ValidateMobile(AValue);
        result->IsValid = mobile->IsValid;
        result->Suggestion = Trim(mobile->Suggestion);
    }
    return result;
}

}  // namespace vorn
