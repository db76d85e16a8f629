// TVornStringValidator: a text checked against a list of characters, allowed
// (whitelist) or forbidden (blacklist); the suggestion keeps only the acceptable characters.
#pragma once

#include "IVornValidator.h"

namespace vorn {

class TVornStringValidator : public IVornValidator {
public:
    TVornStringValidator(std::wstring ACharList, bool AIsCharListValid)
        : FCharList(std::move(ACharList)), FIsCharListValid(AIsCharListValid) {}

    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue) override;
    // The acceptable characters of AValue, in order.
    std::wstring Filter(const std::wstring& AValue) const;

    const std::wstring& CharList() const noexcept { return FCharList; }
    void SetCharList(std::wstring AValue) { FCharList = std::move(AValue); }
    bool IsCharListValid() const noexcept { return FIsCharListValid; }
    void SetIsCharListValid(bool AValue) noexcept { FIsCharListValid = AValue; }

private:
    bool Acceptable(wchar_t C) const { return (FCharList.find(C) != std::wstring::npos) == FIsCharListValid; }
    bool HasValidCharacters(const std::wstring& AValue) const;

    std::wstring FCharList;
    bool FIsCharListValid;
};

}  // namespace vorn
