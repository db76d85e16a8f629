// TVornDataSetValidator: field validators applied to the fields of a data set, by
// field-name pattern: one field of the current record, or every record from the current one to the end, each
// failed field reported through a callback.
#pragma once

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "IVornValidator.h"
#include "VornDataSet.h"
#include "VornSysUtils.h"

namespace vorn {

VORN_DECLARE_EXCEPTION(EVornDataSetValidatorException, Exception);

class TVornCCNValidator;

// A field-name pattern and the validator it owns.
class TValidationField : public TObject {
public:
    TValidationField(std::wstring AFieldName, std::unique_ptr<IVornValidator> AValidator)
        : FieldName(std::move(AFieldName)), Validator(std::move(AValidator)) {}
    std::wstring FieldName;
    std::unique_ptr<IVornValidator> Validator;

    // Whether FieldName matches AName, as TVornDataSetValidator::MatchesFieldPattern decides; the pattern's
    // expression is compiled when first needed and kept while FieldName stays the same.
    bool Matches(const std::wstring& AName);

private:
    std::unique_ptr<std::wregex> FExpression;
    std::wstring FExpressionOf;
};

// Told of one failed field; the result is the validator's and lives for the call only.
using TVornDataSetFieldValidationEvent = std::function<void(TVornDataSetValidationResult& AResult)>;

class TVornDataSetValidator : public IVornValidator {
public:
    TVornDataSetValidator() = default;
    TVornDataSetValidator(TDataSet* ADataSet, bool AAbortOnFirstError, TVornDataSetFieldValidationEvent ACallback)
        : FDataSet(ADataSet), FAbortOnFirstError(AAbortOnFirstError), FCallback(std::move(ACallback)) {}

    // Takes ownership of AValidator.
    void AddValidationField(const std::wstring& AFieldName, std::unique_ptr<IVornValidator> AValidator);
    // Checks every record from the current one to the end (only the current one while editing or inserting); the
    // data set stays where the walk ended. AValue is not used.
    std::unique_ptr<TVornValidationResult> Validate(const std::wstring& AValue = {}) override;
    // Checks one field of the current record. A field matched by two validation fields raises
    // EVornDataSetValidatorException.
    std::unique_ptr<TVornValidationResult> ValidateField(const std::wstring& AFieldName);

    TDataSet* DataSet() const noexcept { return FDataSet; }
    void SetDataSet(TDataSet* AValue) noexcept { FDataSet = AValue; }

    // A field-name pattern against a name: equal, or the pattern ("*" any run, "." any character) found anywhere in
    // the name, case-sensitive. A pattern that is no valid expression raises std::regex_error.
    static bool MatchesFieldPattern(const std::wstring& APattern, const std::wstring& AFieldName);
    // The regular expression searched for in a field name that is not the pattern itself.
    static std::wstring FieldPatternExpression(const std::wstring& APattern);

private:
    std::vector<std::wstring> FindMatchingFields(TValidationField& AValidationField) const;
    // The verdict and suggestion of AValidator for AField; ACard is AValidator when it is a card validator.
    static void CheckField(IVornValidator& AValidator, TVornCCNValidator* ACard, const TField& AField, bool& AIsValid,
                           std::wstring& ASuggestion);

    TDataSet* FDataSet = nullptr;
    std::vector<std::unique_ptr<TValidationField>> FValidationFields;
    bool FAbortOnFirstError = true;
    TVornDataSetFieldValidationEvent FCallback;
};

}  // namespace vorn
