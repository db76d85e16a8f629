#include "VornDataSetValidator.h"

#include <regex>

#include "VornCCNValidator.h"
#include "VornCommon.h"
#include "VornDataFields.h"

namespace vorn {

void TVornDataSetValidator::AddValidationField(const std::wstring& AFieldName, std::unique_ptr<IVornValidator> AValidator) {
    FValidationFields.push_back(std::make_unique<TValidationField>(AFieldName, std::move(AValidator)));
}

bool TVornDataSetValidator::MatchesFieldPattern(const std::wstring& APattern, const std::wstring& AFieldName) {
    if (APattern == AFieldName) return true;
    std::wstring expression = StringReplaceAll(APattern, L"*", L".*");
    if (!expression.empty() && expression.front() == L'.') {
        if (expression.compare(0, 2, L".*") != 0) expression.insert(0, L".*").erase(2, 1);
    } else {
        expression.insert(0, L".*");
    }
    if (!expression.empty() && expression.back() == L'.')
        expression += L'*';
    else
        expression += L".*";
    return std::regex_search(AFieldName, std::wregex(expression));
}

std::vector<std::wstring> TVornDataSetValidator::FindMatchingFields(const std::wstring& APattern) const {
    std::vector<std::wstring> names;
    const bool wildcard = APattern.find(L'*') != std::wstring::npos;
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        const std::wstring& name = FDataSet->Fields(i).FieldName();
        if (wildcard && name == APattern) return {name};
    }
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        const std::wstring& name = FDataSet->Fields(i).FieldName();
        if (MatchesFieldPattern(APattern, name)) names.push_back(name);
    }
    return names;
}

void TVornDataSetValidator::CheckField(IVornValidator& AValidator, const TField& AField, bool& AIsValid,
                                       std::wstring& ASuggestion) {
    // A card number is judged on the text a user sees (its display form); the others on their value.
    std::unique_ptr<TVornValidationResult> result;
    if (auto* card = dynamic_cast<TVornCCNValidator*>(&AValidator))
        result = card->ValidateCard(AField.DisplayText());
    else
        result = AValidator.Validate(AField.AsString());
    AIsValid = result->IsValid;
    ASuggestion = result->Suggestion;
}

std::unique_ptr<TVornValidationResult> TVornDataSetValidator::ValidateField(const std::wstring& AFieldName) {
    auto result = std::make_unique<TVornValidationResult>();
    result->IsValid = true;
    if (!FDataSet || IsBlank(AFieldName) || FDataSet->IsEmpty()) return result;
    TField* field = FDataSet->FindField(AFieldName);
    if (!field || IsFieldEmpty(field) || field->ReadOnly()) return result;
    TValidationField* match = nullptr;
    for (const auto& vf : FValidationFields) {
        if (!MatchesFieldPattern(vf->FieldName, AFieldName)) continue;
        if (match) throw EVornDataSetValidatorException(Format(L"\"%s\" exists in multiple validation fields.", {AFieldName}));
        match = vf.get();
    }
    if (!match || !match->Validator) return result;
    CheckField(*match->Validator, *field, result->IsValid, result->Suggestion);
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
    // The fields each pattern matches, found once for the walk.
    std::vector<std::vector<TField*>> matched;
    for (const auto& vf : FValidationFields) {
        std::vector<TField*> fields;
        for (const std::wstring& name : FindMatchingFields(vf->FieldName)) fields.push_back(&FDataSet->FieldByName(name));
        matched.push_back(std::move(fields));
    }
    int row = -1;
    while (!(FDataSet->State() == dsBrowse && FDataSet->Eof())) {
        ++row;
        for (std::size_t v = 0; v < FValidationFields.size(); ++v) {
            IVornValidator* validator = FValidationFields[v]->Validator.get();
            for (TField* field : matched[v]) {
                if (!validator || IsFieldEmpty(field) || field->ReadOnly()) continue;
                bool valid = true;
                CheckField(*validator, *field, valid, result->Suggestion);
                if (valid) continue;
                result->IsValid = false;
                if (FCallback) {
                    TVornDataSetValidationResult failed;
                    failed.IsValid = false;
                    failed.Suggestion = result->Suggestion;
                    failed.RowAt = row;
                    failed.FieldName = field->FieldName();
                    FCallback(failed);
                }
                if (FAbortOnFirstError) return result;
            }
        }
        if (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert) break;
        FDataSet->Next();
    }
    return result;
}

}  // namespace vorn
