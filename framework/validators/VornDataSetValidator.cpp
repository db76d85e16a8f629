/*
 * Applies validators to data set fields chosen by name pattern. Patterns become regular
 * expressions that are searched for in field names: ValidateField looks for the one pattern that
 * fits a given field, while Validate first resolves the patterns to fields and then walks the
 * records. Both leave the verdict on a single field to CheckField and pass a failure to the
 * callback if one is set. The data set is not owned, and its cursor is shared with the caller,
 * since Validate moves it.
 */
#include "VornDataSetValidator.h"

#include <regex>

#include "VornCCNValidator.h"
#include "VornCommon.h"
#include "VornDataFields.h"

namespace vorn {

void TVornDataSetValidator::AddValidationField(const std::wstring& AFieldName, std::unique_ptr<IVornValidator> AValidator) {
    FValidationFields.push_back(std::make_unique<TValidationField>(AFieldName, std::move(AValidator)));
}

// Stars are widened first, so the ".*" put at the ends is not expanded again. "Name", ".Name" and
// "Name." all give ".*Name.*", and "A*B" gives ".*A.*B.*"; an empty pattern gives ".*.*", which
// fits every name. Other characters with a meaning in regular expressions are not escaped.
std::wstring TVornDataSetValidator::FieldPatternExpression(const std::wstring& APattern) {
    std::wstring expression = StringReplaceAll(APattern, L"*", L".*");
    if (!expression.empty() && expression.front() == L'.') {
        // The single "." is replaced, not kept: ".Name" becomes ".*.Name" and then ".*Name".
        if (expression.compare(0, 2, L".*") != 0) expression.insert(0, L".*").erase(2, 1);
    } else {
        expression.insert(0, L".*");
    }
    if (!expression.empty() && expression.back() == L'.')
        expression += L'*';
    else
        expression += L".*";
    return expression;
}

bool TVornDataSetValidator::MatchesFieldPattern(const std::wstring& APattern, const std::wstring& AFieldName) {
    if (APattern == AFieldName) return true;
    return std::regex_search(AFieldName, std::wregex(FieldPatternExpression(APattern)));
}

bool TValidationField::Matches(const std::wstring& AName) {
    // Equality comes first, so a name that is no valid expression still matches itself.
    if (FieldName == AName) return true;
    // FieldName is public and may change, so the text the expression was built from is kept beside
    // it. That text is stored only after compiling succeeds, so a pattern that throws is compiled
    // again next time.
    if (!FExpression || FExpressionOf != FieldName) {
        FExpression = std::make_unique<std::wregex>(TVornDataSetValidator::FieldPatternExpression(FieldName));
        FExpressionOf = FieldName;
    }
    return std::regex_search(AName, *FExpression);
}

std::vector<std::wstring> TVornDataSetValidator::FindMatchingFields(TValidationField& AValidationField) const {
    const std::wstring& pattern = AValidationField.FieldName;
    std::vector<std::wstring> names;
    const bool wildcard = pattern.find(L'*') != std::wstring::npos;
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        const std::wstring& name = FDataSet->Fields(i).FieldName();
        // A field whose name is literally the wildcard pattern wins alone, ahead of whatever the
        // expression would find.
        if (wildcard && name == pattern) return {name};
    }
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        const std::wstring& name = FDataSet->Fields(i).FieldName();
        // Without a star the search still finds parts of names: "Phone" collects both "Phone" and
        // "HomePhone".
        if (AValidationField.Matches(name)) names.push_back(name);
    }
    return names;
}

void TVornDataSetValidator::CheckField(IVornValidator& AValidator, TVornCCNValidator* ACard, const TField& AField,
                                       bool& AIsValid, std::wstring& ASuggestion) {
    // A card number is judged on the text a user sees (its display form); the others on their value, which a text
    // without OnGetText is as it stands (read in place, not copied).
    std::unique_ptr<TVornValidationResult> result;
    const TFieldValue& value = AField.Value();
    if (ACard)
        result = ACard->ValidateCard(AField.DisplayText());
    else if (const auto* text = std::get_if<std::wstring>(&value); text && !AField.OnGetText)
        result = AValidator.Validate(*text);
    else
        result = AValidator.Validate(AField.AsString());
    AIsValid = result->IsValid;
    ASuggestion = std::move(result->Suggestion);
}

std::unique_ptr<TVornValidationResult> TVornDataSetValidator::ValidateField(const std::wstring& AFieldName) {
    auto result = std::make_unique<TVornValidationResult>();
    result->IsValid = true;
    if (!FDataSet || IsBlank(AFieldName) || FDataSet->IsEmpty()) return result;
    TField* field = FDataSet->FindField(AFieldName);
    if (!field || IsFieldEmpty(field) || field->ReadOnly()) return result;
    TValidationField* match = nullptr;
    for (const auto& vf : FValidationFields) {
        if (!vf->Matches(AFieldName)) continue;
        // The loop runs on after a match, so a second one is noticed even if its validator is
        // null.
        if (match) throw EVornDataSetValidatorException(Format(L"\"%s\" exists in multiple validation fields.", {AFieldName}));
        match = vf.get();
    }
    if (!match || !match->Validator) return result;
    CheckField(*match->Validator, dynamic_cast<TVornCCNValidator*>(match->Validator.get()), *field, result->IsValid,
               result->Suggestion);
    if (!result->IsValid && FCallback) {
        TVornDataSetValidationResult failed;
        failed.IsValid = false;
        failed.Suggestion = result->Suggestion;
        failed.RowAt = 1;
        failed.FieldName = AFieldName;
        FCallback(failed);
    }
    return result;
}

std::unique_ptr<TVornValidationResult> TVornDataSetValidator::Validate(const std::wstring&) {
    auto result = std::make_unique<TVornValidationResult>();
    result->IsValid = true;
    if (!FDataSet || FDataSet->IsEmpty()) return result;
    // The fields each pattern matches, and whether its validator is a card validator, found once for the walk.
    struct TCheck {
        // These pointers are borrowed, so a callback must not remove the validation fields or the
        // data set's fields during the walk.
        IVornValidator* Validator;
        TVornCCNValidator* Card;
        std::vector<TField*> Fields;
    };
    std::vector<TCheck> checks;
    for (const auto& vf : FValidationFields) {
        TCheck check{vf->Validator.get(), dynamic_cast<TVornCCNValidator*>(vf->Validator.get()), {}};
        for (const std::wstring& name : FindMatchingFields(*vf)) check.Fields.push_back(&FDataSet->FieldByName(name));
        checks.push_back(std::move(check));
    }
    // Counts from 0 at the record the walk starts on, whatever its place in the data set.
    int row = -1;
    // The end stops the walk only in browse state, so a record being edited or inserted is checked
    // even when Eof is set.
    while (!(FDataSet->State() == dsBrowse && FDataSet->Eof())) {
        ++row;
        for (const TCheck& check : checks) {
            for (TField* field : check.Fields) {
                if (!check.Validator || IsFieldEmpty(field) || field->ReadOnly()) continue;
                bool valid = true;
                CheckField(*check.Validator, check.Card, *field, valid, result->Suggestion);
                if (valid) continue;
                result->IsValid = false;
                if (FCallback) {
                    TVornDataSetValidationResult failed;
                    failed.IsValid = false;
                    // A copy, since the next CheckField overwrites the shared suggestion.
                    failed.Suggestion = result->Suggestion;
                    failed.RowAt = row;
                    failed.FieldName = field->FieldName();
                    FCallback(failed);
                }
                // Returning before Next leaves the cursor on the failing record.
                if (FAbortOnFirstError) return result;
            }
        }
        if (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert) break;
        FDataSet->Next();
    }
    return result;
}

}  // namespace vorn
