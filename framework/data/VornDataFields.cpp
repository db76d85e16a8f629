/*
 * Decides whether a field counts as empty, and moves a field's bytes to and from Base64 text
 * through the field's own accessors.
 */
#include "VornDataFields.h"

#include "VornBase64.h"
#include "VornCommon.h"

namespace vorn {

bool IsFieldEmpty(const TField* AField) {
    if (!AField) return false;
    const TFieldValue& value = AField->Value();
    if (value.index() == 0) return true;
    if (!IsTextFieldType(AField->DataType())) return false;
    // A text value without OnGetText is its own AsString: looked at in place.
    if (const auto* text = std::get_if<std::wstring>(&value); text && !AField->OnGetText) return IsBlank(*text);
    return IsBlank(AField->AsString());
}

bool TBase64::Base64ToField(const std::wstring& ABase64, TField& AField) const {
    std::string bytes;
    TBase64Decoder decoder;
    decoder.Update(std::wstring_view(ABase64), bytes);
    decoder.Finish();
    AField.SetAsBytes(bytes);
    return true;
}

bool TBase64::FieldToBase64(const TField& AField, std::wstring& ABase64) const {
    // Null is encoded as no bytes here, because AsBytes on a null field goes through AsString,
    // where an OnGetText handler could supply text that was never stored.
    const std::string bytes = AField.IsNull() ? std::string() : AField.AsBytes();
    const std::string text = EncodeBase64(bytes);
    ABase64.assign(text.begin(), text.end());
    return !IsBlank(ABase64);
}

}  // namespace vorn
