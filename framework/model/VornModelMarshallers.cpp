/*
 * Moves a model's property values to and from JSON text and data set rows, with TModelValue as the
 * common holder between the two sides. Both marshallers walk FVornModel's properties in
 * declaration order and choose the conversion by property kind. JSON is written either straight as
 * text (WriteCompact, for an undescended marshaller) or through a JSON document (WriteProperty),
 * and the two routes must give the same output. Reading JSON resets the model first, parses the
 * whole text and then looks up each property's member. An exception while one property is
 * converted goes to the model's Error and the walk goes on, whereas unusable JSON, a wrong data
 * set state or a failed post reaches the caller.
 */
#include "VornModelMarshallers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <typeinfo>

#include "VornCommon.h"

namespace vorn {

namespace {

using json = nlohmann::ordered_json;

bool IsDateKind(TPropertyKind AKind) { return AKind == pkDate || AKind == pkTime || AKind == pkDateTime; }
// These kinds all travel in a TModelValue as long long, whatever their width in the model, so
// std::get<long long> fits what Get returns for them.
bool IsIntegerKind(TPropertyKind AKind) { return AKind == pkInteger || AKind == pkCardinal || AKind == pkInt64; }
// Single and currency are widened to double by ToModelValue, so the three share one alternative.
// Dates use double as well but are tested apart because they are written as text.
bool IsFloatKind(TPropertyKind AKind) { return AKind == pkDouble || AKind == pkSingle || AKind == pkCurrency; }

std::string Utf8(const std::wstring& AText) { return WideToUtf8(AText); }

// The deepest nesting of arrays and objects that the marshaller reads. Writing a JSON value as text recurses once
// per level, so without a bound a crafted text of a few kilobytes ("[[[[...") would overflow the stack; no model
// nests anywhere near this deep.
constexpr int MaxJSONDepth = 256;

// A JSON text parsed; EVornModelException when it nests deeper than MaxJSONDepth, the parser's error when it is not
// JSON. The nesting is counted outside strings before the parser runs (the parser itself keeps its own stack).
json ParseJSON(const std::string& AText) {
    // Counts open levels, not brackets: "[[1],[2]]" reaches 2 and ends at 0. Unbalanced text is
    // not judged here, since the parser rejects it afterwards.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quotation mark does not
            // end the string and a bracket behind it is still not counted. A backslash at the very
            // end moves i past the size, which simply ends the loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Level 256 is still accepted; the opening bracket of level 257 throws before the
            // parser sees the text.
            if (++depth > MaxJSONDepth)
                throw EVornModelException(Format(L"Invalid JSON: nested deeper than %d levels", {MaxJSONDepth}));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return json::parse(AText);
}

// True only for a text equal to "null" in any letter case. A string property holding "NULL" is
// therefore written as JSON null and not as a quoted word, while an empty text stays a text.
bool IsNullText(const TModelValue& AValue) {
    const auto* s = std::get_if<std::wstring>(&AValue);
    return s && !IsBlank(*s) && SameText(*s, L"null");
}

// A property's value as JSON by the value rule.
json ValueToJSON(TPropertyKind AKind, const TModelValue& AValue) {
    // Must come before the kind tests, which would quote the word. Each std::get below relies on
    // Get having returned the alternative of that kind; an empty value would throw
    // std::bad_variant_access, so callers deal with null nullables first.
    if (IsNullText(AValue)) return nullptr;
    if (AKind == pkBoolean) return std::get<bool>(AValue);
    if (AKind == pkString) return Utf8(std::get<std::wstring>(AValue));
    if (IsIntegerKind(AKind)) return std::get<long long>(AValue);
    if (IsDateKind(AKind)) {
        const double v = std::get<double>(AValue);
        // A zero date, time or date-time is not turned into text: it falls through to the plain
        // number and appears as 0.0.
        if (v != 0) {
            if (AKind == pkDate) return Utf8(TVornModelDateTimeHelper::DateToString(v));
            if (AKind == pkTime) return Utf8(TVornModelDateTimeHelper::TimeToString(v));
            return Utf8(TVornModelDateTimeHelper::DateTimeToString(v));
        }
        return v;
    }
    return std::get<double>(AValue);
}

// Being noreturn, it can end a switch case in SimpleRule without a break. A text given for a
// double property yields "JSON string where a number is needed".
[[noreturn]] void RaiseKind(const json& AValue, const wchar_t* AWanted) {
    throw EConvertError(Format(L"JSON %s where %s is needed", {Utf8ToWide(AValue.type_name()), std::wstring(AWanted)}));
}

// A member by the simple rule: the value to store (empty for null), or nothing when the kind is not handled.
// "null" in any letter case (SameText's ASCII rule on the UTF-8 bytes: a text of four wide characters equal to it
// is four ASCII bytes).
bool IsNullString(const std::string& AText) {
    static constexpr char Null[] = "null";
    // The length test makes the four index accesses below valid and turns away longer words such
    // as "nullable".
    if (AText.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = AText[i];
        // Folds only A to Z: 'N' (78) plus 32 is 'n' (110). Every other byte is compared as it
        // stands.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != Null[i]) return false;
    }
    return true;
}

// Converts a JSON member to the alternative that the property's Set can take. An empty result
// stands for null, and the caller decides what that means: ReadProperty ignores it for a nullable
// and passes it to Set, which zeroes the value, for the others. A JSON type that does not fit the
// kind throws EConvertError.
TModelValue SimpleRule(TPropertyKind AKind, const json& AValue) {
    if (AValue.is_null() || (AValue.is_string() && IsNullString(AValue.get_ref<const std::string&>())))
        return std::monostate{};
    switch (AKind) {
        case pkString:
            if (AValue.is_string()) return Utf8ToWide(AValue.get_ref<const std::string&>());
            // An array is flattened into one comma-separated text: ["a",1,true] becomes a,1,true.
            // Texts lose their quotation marks, other elements keep their JSON form, and an empty
            // array gives an empty text. Commas inside elements are not marked, so the list cannot
            // always be split back.
            if (AValue.is_array()) {
                std::wstring joined;
                bool first = true;
                for (const json& e : AValue) {
                    if (!first) joined += L",";
                    joined += Utf8ToWide(e.is_string() ? e.get<std::string>() : e.dump());
                    first = false;
                }
                return joined;
            }
            RaiseKind(AValue, L"a string");
        case pkDate: case pkTime: case pkDateTime: {
            if (!AValue.is_string()) RaiseKind(AValue, L"a date text");
            const std::wstring text = Utf8ToWide(AValue.get_ref<const std::string&>());
            if (AKind == pkDate) return TVornModelDateTimeHelper::StringToDate(text);
            if (AKind == pkTime) return TVornModelDateTimeHelper::StringToTime(text);
            return TVornModelDateTimeHelper::StringToDateTime(text);
        }
        case pkInteger: case pkCardinal: {
            // A JSON integer within the 64-bit range is the number its text reads as.
            if (AValue.is_number_integer() &&
                (!AValue.is_number_unsigned() ||
                 AValue.get<unsigned long long>() <= static_cast<unsigned long long>(LLONG_MAX)))
                return AValue.get<long long>();
            // Otherwise the member's text as a decimal integer.
            const std::wstring text = Utf8ToWide(AValue.is_string() ? AValue.get<std::string>() : AValue.dump());
            // A quoted "42" arrives here as 42, because get takes the content of the string where
            // dump would keep the quotation marks. The result is still 64 bits wide; narrowing to
            // the property's own type is left to Set.
            long long v = 0;
            if (!TryStrToInt64(text, v)) throw EConvertError(L"'" + text + L"' is not a valid integer value");
            return v;
        }
        case pkInt64:
            // Stricter than the two kinds above: neither a quoted number nor a float such as 5.0
            // is accepted.
            if (!AValue.is_number_integer()) RaiseKind(AValue, L"an integer");
            // Beyond 2^63 - 1 the parser keeps the number unsigned; as a 64-bit integer it would wrap.
            if (AValue.is_number_unsigned() && AValue.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
                throw EConvertError(L"'" + Utf8ToWide(AValue.dump()) + L"' is not a valid Int64 value");
            return AValue.get<long long>();
        case pkDouble: case pkSingle: case pkCurrency:
            // Whole numbers pass too, so 3 is stored as 3.0. For single and currency the
            // conversion from double happens in Set.
            if (!AValue.is_number()) RaiseKind(AValue, L"a number");
            return AValue.get<double>();
        case pkBoolean:
            if (!AValue.is_boolean()) RaiseKind(AValue, L"true or false");
            return AValue.get<bool>();
        // Only pkObject comes here, and ReadProperty handles objects before it calls this
        // function.
        default: RaiseKind(AValue, L"a value");
    }
}

// Reads a Boolean from free text after trimming it. Text that neither matches a listed word nor
// reads as true through TryStrToBool counts as false, never as an error.
bool TextIsTrue(const std::wstring& AText) {
    const std::wstring t = Trim(AText);
    bool value = false;
    return SameText(t, L"yes") || SameText(t, L"true") || SameText(t, L"y") || (TryStrToBool(t, value) && value);
}

// AUtf8 as a JSON string the way the library writes it (ensure_ascii off): quotation mark, reverse solidus and the
// control characters escaped, the rest unchanged. A text beyond ASCII is written by the library itself, which also
// refuses invalid UTF-8 as it does in a whole document.
void AppendJSONString(std::string& AOut, std::string_view AUtf8) {
    // The whole text is scanned before anything is appended, so handing it to the library cannot
    // leave half a string in AOut.
    for (const char c : AUtf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            AOut += json(std::string(AUtf8)).dump();
            return;
        }
    }
    static constexpr char Hex[] = "0123456789abcdef";
    AOut += '"';
    for (const char c : AUtf8) {
        switch (c) {
            case '"': AOut += "\\\""; break;
            case '\\': AOut += "\\\\"; break;
            case '\b': AOut += "\\b"; break;
            case '\f': AOut += "\\f"; break;
            case '\n': AOut += "\\n"; break;
            case '\r': AOut += "\\r"; break;
            case '\t': AOut += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    AOut += "\\u00";
                    AOut += Hex[(c >> 4) & 0xF];
                    AOut += Hex[c & 0xF];
                } else {
                    AOut += c;
                }
        }
    }
    AOut += '"';
}

// The temporary UTF-8 string lives until the end of this full expression, so the view stays valid
// during the call. Do not split this into a stored view and a later call.
void AppendJSONString(std::string& AOut, const std::wstring& AText) { AppendJSONString(AOut, std::string_view(Utf8(AText))); }

// A float as the library writes it (shortest round trip; "null" for what is not finite).
void AppendJSONFloat(std::string& AOut, double AValue) { AOut += json(AValue).dump(); }

void AppendJSONInteger(std::string& AOut, long long AValue) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, AValue).ptr;
    AOut.append(digits, end);
}

// A property's value appended as WriteProperty and ValueToJSON make it, with no document in between; false when the
// property writes no member (an object property without an object).
bool WriteValue(std::string& AOut, const TModelProperty& AProperty) {
    // Must be kept in step with WriteProperty and ValueToJSON, because the same model may be
    // written by either route. The custom write hooks are not consulted, which is why only a plain
    // marshaller may come this way.
    const TPropertyKind kind = AProperty.Kind();
    if (kind == pkObject) {
        TVornModel* nested = AProperty.ObjectModel();
        if (!nested) return false;
        // The nested model's text is parsed and dumped again, so it joins the output in compact
        // form, and text that is not JSON throws here instead of spoiling the outer object.
        AOut += json::parse(Utf8(nested->AsJSON(false))).dump();
        return true;
    }
    // Settles the empty case first, since Get would return std::monostate and every std::get below
    // would throw.
    if (AProperty.IsNullable() && AProperty.IsNull()) {
        AOut += "null";
        return true;
    }
    const TModelValue value = AProperty.Get();
    if (IsNullText(value)) {
        AOut += "null";
    } else if (kind == pkBoolean) {
        AOut += std::get<bool>(value) ? "true" : "false";
    } else if (kind == pkString) {
        AppendJSONString(AOut, std::get<std::wstring>(value));
    } else if (IsIntegerKind(kind)) {
        AppendJSONInteger(AOut, std::get<long long>(value));
    } else if (IsDateKind(kind)) {
        const double v = std::get<double>(value);
        // Matches the document route, where a zero date is the number 0.0 and not a text.
        if (v == 0) AppendJSONFloat(AOut, v);
        else if (kind == pkDate) AppendJSONString(AOut, TVornModelDateTimeHelper::DateToString(v));
        else if (kind == pkTime) AppendJSONString(AOut, TVornModelDateTimeHelper::TimeToString(v));
        else AppendJSONString(AOut, TVornModelDateTimeHelper::DateTimeToString(v));
    } else {
        AppendJSONFloat(AOut, std::get<double>(value));
    }
    return true;
}

// Each test matches one exact alternative without converting. Byte strings are read as UTF-8 text,
// and whatever is left over becomes the empty value.
TModelValue FromFieldValue(const TFieldValue& AValue) {
    if (const auto* i = std::get_if<long long>(&AValue)) return *i;
    if (const auto* d = std::get_if<double>(&AValue)) return *d;
    if (const auto* b = std::get_if<bool>(&AValue)) return *b;
    if (const auto* s = std::get_if<std::wstring>(&AValue)) return *s;
    if (const auto* bytes = std::get_if<std::string>(&AValue)) return Utf8ToWide(*bytes);
    return std::monostate{};
}

TFieldValue ToFieldValue(const TModelValue& AValue) {
    if (const auto* i = std::get_if<long long>(&AValue)) return *i;
    if (const auto* d = std::get_if<double>(&AValue)) return *d;
    if (const auto* b = std::get_if<bool>(&AValue)) return *b;
    if (const auto* s = std::get_if<std::wstring>(&AValue)) return *s;
    return std::monostate{};
}

}  // namespace

bool TVornModelDatasetMarshallerBase::IsIgnoredProperty(const TModelProperty& AProperty) const {
    return IsIgnoredByDefault(AProperty);
}

// The four names are left out of both JSON and data sets in any letter case, so a property called
// Name is not transferred even if it carries a JSON or field name attribute. The ignore attribute
// does the same for other properties.
bool TVornModelDatasetMarshallerBase::IsIgnoredByDefault(const TModelProperty& AProperty) {
    const std::wstring& n = AProperty.Name();
    return SameText(n, L"Loaded") || SameText(n, L"DirtyTimeStamp") || SameText(n, L"Dirty") || SameText(n, L"Name") ||
           TVornModelRTTI::HasAttribute<VornModelIgnoreAttribute>(&AProperty);
}

// ---------------------------------------------------------------------------------------------------------------
// JSON

std::wstring TVornModelJSONMarshaller::JSONPropertyName(const TModelProperty& AProperty) const {
    return DefaultJSONPropertyName(AProperty);
}

// An attribute's name is used exactly as given. Otherwise only the first letter is lowered:
// ContactName becomes contactName and ID becomes iD. Reading and writing share this rule, so a
// change here alters both.
std::wstring TVornModelJSONMarshaller::DefaultJSONPropertyName(const TModelProperty& AProperty) {
    if (const auto* a = TVornModelRTTI::GetAttribute<VornModelJSONPropertyNameAttribute>(&AProperty))
        return a->PropertyName();
    std::wstring name = AProperty.Name();
    if (!name.empty()) name[0] = LowerCase(name.substr(0, 1))[0];
    return name;
}

// No value means that the member is left out, while json(nullptr) writes the member as null. An
// object property without an object is left out; a nullable without a value is written as null.
std::optional<json> TVornModelJSONMarshaller::WriteProperty(const TModelProperty& AProperty) {
    if (AProperty.Kind() == pkObject) {
        // The hook runs before the check for an object, so it can supply a member even when the
        // property holds none.
        if (auto custom = WriteObjectCustom(AProperty)) return custom;
        if (TVornModel* nested = AProperty.ObjectModel()) return json::parse(Utf8(nested->AsJSON(false)));
        return std::nullopt;
    }
    if (AProperty.IsNullable()) {
        if (AProperty.IsNull()) return json(nullptr);
        return ValueToJSON(AProperty.Kind(), AProperty.Get());
    }
    // Only non-nullable value properties reach this hook; nullable ones have returned above.
    if (auto custom = WritePropertyCustom(AProperty)) return custom;
    return ValueToJSON(AProperty.Kind(), AProperty.Get());
}

// Compares the exact dynamic type, so any descendant counts as not plain, even one that overrides
// nothing. The cached keys and the compact route bypass overridable rules and are valid only for
// this very class.
bool TVornModelJSONMarshaller::IsPlain() const { return typeid(*this) == typeid(TVornModelJSONMarshaller); }

bool TVornModelJSONMarshaller::IsIgnoredForJSON(const TModelProperty& AProperty) const {
    // The cached answer comes from the default rules, so a descendant or an undeclared property
    // has to be asked through IsIgnoredProperty.
    return IsPlain() && AProperty.Declared() ? AProperty.JSONIgnored() : IsIgnoredProperty(AProperty);
}

std::string TVornModelJSONMarshaller::JSONKey(const TModelProperty& AProperty) const {
    return IsPlain() && AProperty.Declared() ? AProperty.JSONKey() : Utf8(JSONPropertyName(AProperty));
}

// Returning false leaves AOut untouched, because both reasons for refusal are checked before the
// first character is appended. SerializeModel can then start afresh with a document.
bool TVornModelJSONMarshaller::WriteCompact(std::string& AOut) {
    const std::vector<TModelProperty*>& properties = FVornModel->Properties();
    // The members' names, each once (an object keeps a repeated name at its first place with the last value).
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // Without a finished declaration there is no cached key to write.
        if (!properties[i]->Declared()) return false;
        if (properties[i]->JSONIgnored()) continue;
        for (std::size_t k = 0; k < i; ++k)
            if (!properties[k]->JSONIgnored() && properties[k]->JSONKey() == properties[i]->JSONKey()) return false;
    }
    AOut += '{';
    bool first = true;
    for (const TModelProperty* p : properties) {
        if (!p->Readable() || p->JSONIgnored()) continue;
        // Taken before the comma, so cutting back to it removes comma, key and any partial value
        // together. If b fails after {"a":1,"b": the text returns to {"a":1 and the next member
        // adds its own comma.
        const std::size_t mark = AOut.size();
        try {
            if (!first) AOut += ',';
            AppendJSONString(AOut, p->JSONKey());
            AOut += ':';
            // The flag changes only once a member is really written; a skipped or failed first
            // property therefore leaves no leading comma behind.
            if (WriteValue(AOut, *p)) first = false;
            else AOut.resize(mark);
        } catch (const std::exception& e) {
            AOut.resize(mark);
            FVornModel->Error(e, L"Property " + p->Name());
        }
    }
    AOut += '}';
    return true;
}

std::wstring TVornModelJSONMarshaller::SerializeModel(bool AFormat) {
    // Indented output always goes through the document, as does the output of a descendant or of a
    // model that WriteCompact declines.
    if (!AFormat && IsPlain()) {
        std::string text;
        text.reserve(256);
        if (WriteCompact(text)) return Utf8ToWide(text);
    }
    json object = json::object();
    for (const TModelProperty* p : FVornModel->Properties()) {
        if (!p->Readable() || IsIgnoredForJSON(*p)) continue;
        try {
            // The value is made before the member is created, so a property that throws leaves no
            // member. Two properties with one key share a member: it keeps the first one's place
            // and the last one's value.
            if (auto value = WriteProperty(*p)) object[JSONKey(*p)] = std::move(*value);
        } catch (const std::exception& e) {
            FVornModel->Error(e, L"Property " + p->Name());
        }
    }
    return AFormat ? FormatJSONValue(object) : Utf8ToWide(object.dump());
}

void TVornModelJSONMarshaller::ReadProperty(TModelProperty& AProperty, const json& AValue) {
    if (AProperty.Kind() == pkObject) {
        // Fills the object that is already there and creates none: a member for an object property
        // without an object is ignored.
        if (TVornModel* nested = AProperty.ObjectModel()) nested->FromJSON(Utf8ToWide(AValue.dump()));
        return;
    }
    if (AProperty.IsNullable()) {
        try {
            const TModelValue value = SimpleRule(AProperty.Kind(), AValue);
            // A JSON null is not stored, so the nullable keeps the state it had after the model's
            // Reset.
            if (value.index() != 0) AProperty.Set(value);
        } catch (const std::exception&) {
            // A nullable member that does not read leaves the value as it was.
        }
        return;
    }
    if (!AProperty.Writable()) return;
    bool handled = false;
    // The hook sets handled when it has stored the value itself; otherwise the simple rule
    // applies, where null zeroes the property. Nullable and object properties do not get this far.
    ReadPropertyCustom(AProperty, AValue, handled);
    if (!handled) AProperty.Set(SimpleRule(AProperty.Kind(), AValue));
}

void TVornModelJSONMarshaller::DeserializeModel(const std::wstring& AJSON) {
    // Runs before the text is looked at. Blank text therefore means a reset model, and a model
    // whose JSON turns out to be invalid has already lost its former values when the exception
    // reaches the caller.
    FVornModel->Reset();
    if (IsBlank(AJSON)) return;
    json object;
    try {
        object = ParseJSON(Utf8(AJSON));
    } catch (const EVornModelException&) {
        // This handler must stay ahead of the general one, which would replace the message about
        // the nesting depth with the plain "Invalid JSON".
        throw;
    } catch (const std::exception&) {
        throw EVornModelException(L"Invalid JSON");
    }
    // Valid JSON is not enough: "[1]" or "5" parses but has no members to look up.
    if (!object.is_object()) throw EVornModelException(L"Invalid JSON");
    const bool plain = IsPlain();
    for (TModelProperty* p : FVornModel->Properties()) {
        const bool declared = plain && p->Declared();
        if (declared ? p->JSONIgnored() : IsIgnoredProperty(*p)) continue;
        const auto member = declared ? object.find(p->JSONKey()) : object.find(Utf8(JSONPropertyName(*p)));
        // A property without a member keeps what Reset gave it. Members that match no property are
        // never visited, so extra data in the text does no harm to the reading.
        if (member == object.end()) continue;
        try {
            ReadProperty(*p, *member);
        } catch (const std::exception& e) {
            FVornModel->Error(e, L"Property " + p->Name());
        }
    }
}

std::wstring TVornModelJSONMarshaller::FormatJSONValue(const json& AValue) {
    try {
        // The strict dump throws on text that is not valid UTF-8. The fallback then puts
        // replacement characters in its place and writes everything on one line, without
        // indentation.
        return Utf8ToWide(AValue.dump(4));
    } catch (const std::exception&) {
        return Utf8ToWide(AValue.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

// Empty means that the text could not be parsed, with the reason passed to the model's Error; the
// unchanged input means that it parsed but could not be written out.
std::wstring TVornModelJSONMarshaller::FormatJSONText(const std::wstring& AJSON) {
    json value;
    try {
        value = ParseJSON(Utf8(AJSON));
    } catch (const std::exception& e) {
        FVornModel->Error(e);
        return {};
    }
    try {
        return FormatJSONValue(value);
    } catch (const std::exception&) {
        return AJSON;
    }
}

// Goes through the model instead of walking its properties here, so a model class that overrides
// its own JSON writing is respected.
std::wstring TVornModelJSONMarshaller::Serialize(TVornModel& AModel, bool AFormat) { return AModel.AsJSON(AFormat); }

void TVornModelJSONMarshaller::Deserialize(const std::wstring& AJSON, TVornModel& AModel) { AModel.FromJSON(AJSON); }

// Uses no model, so a parse failure goes to the log and not to a model's Error. The results follow
// FormatJSONText: empty for unparsable text, the input itself if it cannot be written out.
std::wstring TVornModelJSONMarshaller::Format(const std::wstring& AJSON) {
    json value;
    try {
        value = ParseJSON(Utf8(AJSON));
    } catch (const std::exception& e) {
        logroutines::LogException(nullptr, e, L"");
        return {};
    }
    try {
        return Utf8ToWide(value.dump(4));
    } catch (const std::exception&) {
        return AJSON;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Data sets

bool TVornModelDatasetMarshaller::IsReadOnlyField(const TField& AField, bool ASave) const {
    // The restriction concerns saving only; auto-increment and read-only fields are still loaded
    // into the model.
    return ASave && (AField.DataType() == ftAutoInc || AField.ReadOnly());
}

std::wstring TVornModelDatasetMarshaller::DatasetFieldName(const std::wstring& APropertyName) const {
    if (const auto* a = TVornModelRTTI::GetAttribute<VornModelDatasetFieldNameAttribute>(*FVornModel, APropertyName))
        return a->FieldName();
    return APropertyName;
}

bool TVornModelDatasetMarshaller::IsIgnoredForDataset(const TModelProperty& AProperty, bool ASave, bool ALoad) const {
    if (IsIgnoredProperty(AProperty)) return true;
    const auto* a = TVornModelRTTI::GetAttribute<VornModelDatasetIgnoreAttribute>(&AProperty);
    if (!a) return false;
    // Callers ask for one direction at a time. With VornModelDatasetIgnore(true, false) the
    // property is skipped on saving and still read on loading.
    return (ALoad && a->Load()) || (ASave && a->Save());
}

bool TVornModelDatasetMarshaller::FindDatasetField(TDataSet& ADataset, const std::wstring& APropertyName,
                                                   std::wstring& AFieldName) const {
    try {
        // The exact field name, from the attribute or else the property, has priority over the
        // looser match below. AFieldName is set only when the result is true.
        const std::wstring name = DatasetFieldName(APropertyName);
        if (TField* f = ADataset.FindField(name)) {
            AFieldName = f->FieldName();
            return true;
        }
        for (const TFieldDef& def : ADataset.FieldDefs()) {
            // Underscores in the field name are dropped, so CONTACT_NAME serves the property
            // ContactName. The comparison uses the property's name and not the attribute's, and
            // the first matching definition wins.
            if (SameText(StringReplaceAll(def.Name, L"_", L""), APropertyName)) {
                AFieldName = def.Name;
                return true;
            }
        }
    } catch (const std::exception& e) {
        FVornModel->Error(e);
    }
    return false;
}

void TVornModelDatasetMarshaller::LoadFieldValueInternal(TField& AField, TModelProperty& AProperty, bool& AHandled) {
    // The hook comes first and may take over completely. Past this point the flag is set whatever
    // happens, so the caller sees the value as dealt with.
    LoadFieldValueCustom(AField, AProperty, AHandled);
    if (AHandled) return;
    AHandled = true;
    const TFieldType type = AField.DataType();
    const TPropertyKind kind = AProperty.Kind();
    const bool fieldIsText = IsTextFieldType(type);
    const bool fieldIsDate = type == ftDate || type == ftTime || type == ftDateTime;
    // Set with an empty value clears a nullable and zeroes any other property, so the rest of the
    // chain can assume that the field has a value.
    if (AField.IsNull()) {
        AProperty.Set(std::monostate{});
    } else if (kind == pkString) {
        if (fieldIsText)
            AProperty.Set(AField.AsString());
        else if (AProperty.IsNullable())
            AProperty.Set(AField.DisplayText());  // a nullable string takes the text of any other field as shown
        else if (type == ftDate)
            AProperty.Set(TVornModelDateTimeHelper::DateToString(AField.AsDateTime()));
        else if (type == ftTime)
            AProperty.Set(TVornModelDateTimeHelper::TimeToString(AField.AsDateTime()));
        else if (type == ftDateTime)
            AProperty.Set(TVornModelDateTimeHelper::DateTimeToString(AField.AsDateTime()));
        else
            AProperty.Set(AField.DisplayText());
    } else if (IsDateKind(kind)) {
        TDateTime value = 0;
        if (fieldIsText) {
            // Text that does not read as a date counts as zero and raises nothing.
            if (!TryStrToDateTime(Trim(AField.AsString()), value, FormatSettings())) value = 0;
        } else if (fieldIsDate) {
            value = AField.AsDateTime();
        } else {
            value = AField.AsFloat();
        }
        // Zero doubles as "no date": a nullable becomes null, while a plain date property stores
        // the zero.
        if (AProperty.IsNullable() && value == 0)
            AProperty.Set(std::monostate{});
        else
            AProperty.Set(value);
    } else if (kind == pkBoolean) {
        // Only 1 is true; an integer field holding 2 or -1 loads as false.
        if (IsIntegerFieldType(type))
            AProperty.Set(AField.AsLargeInt() == 1);
        else if (type == ftBoolean)
            AProperty.Set(AField.AsBoolean());
        else
            AProperty.Set(TextIsTrue(AField.DisplayText()));
    } else if (IsFloatKind(kind)) {
        AProperty.Set(AField.AsFloat());
    } else if (IsIntegerKind(kind)) {
        AProperty.Set(AField.AsLargeInt());
    } else {
        // Only pkObject is left for this branch, and LoadModel skips object properties before
        // calling.
        AProperty.Set(FromFieldValue(AField.Value()));
    }
}

void TVornModelDatasetMarshaller::SaveFieldValueInternal(TField& AField, TModelProperty& AProperty, bool& AHandled) {
    SaveFieldValueCustom(AField, AProperty, AHandled);
    if (AHandled) return;
    AHandled = true;
    // Clearing here means that the value read below is never empty, so the std::get calls that
    // follow a kind test find their alternative.
    if (AProperty.IsNull()) {
        AField.Clear();
        return;
    }
    const TModelValue value = AProperty.Get();
    const TPropertyKind kind = AProperty.Kind();
    const TFieldType type = AField.DataType();
    const auto* text = std::get_if<std::wstring>(&value);
    if (text && text->empty() && !AProperty.IsNullable()) {
        // An empty property value clears the field (a nullable that holds an empty text stores it).
        AField.Clear();
        return;
    }
    try {
        if (IsIntegerFieldType(type) && type != ftAutoInc) {
            if (kind == pkBoolean) {
                AField.SetAsLargeInt(std::get<bool>(value) ? 1 : 0);
            } else if (text) {
                long long v = 0;
                // Text bound for an integer field is trimmed first: " 42 " stores 42, while text
                // that is no integer clears the field instead of keeping the old number.
                if (TryStrToInt64(Trim(*text), v)) AField.SetAsLargeInt(v);
                else AField.Clear();
            } else {
                AField.SetValue(ToFieldValue(value));
            }
        } else if (type == ftBoolean) {
            // The counterpart of loading: only the number 1 is stored as true, and text follows
            // the same word list as TextIsTrue.
            if (IsIntegerKind(kind)) AField.SetAsBoolean(std::get<long long>(value) == 1);
            else if (text) AField.SetAsBoolean(TextIsTrue(*text));
            else AField.SetValue(ToFieldValue(value));
        } else if (type == ftFloat || type == ftCurrency || type == ftBCD) {
            if (text) {
                try {
                    AField.SetValue(*text);
                } catch (const EConvertError&) {
                    AField.Clear();
                }
            } else {
                AField.SetValue(ToFieldValue(value));
            }
        } else if (type == ftDate && text) {
            AField.SetAsDateTime(TVornModelDateTimeHelper::StringToDate(*text));
        } else if (type == ftTime && text) {
            AField.SetAsDateTime(TVornModelDateTimeHelper::StringToTime(*text));
        } else if (type == ftDateTime && text) {
            AField.SetAsDateTime(TVornModelDateTimeHelper::StringToDateTime(*text));
        } else if (type == ftDateTime && AProperty.IsNullable() && IsDateKind(kind)) {
            // A zero date leaves the field as it was.
            if (std::get<double>(value) != 0) AField.SetAsDateTime(std::get<double>(value));
        } else {
            AField.SetValue(ToFieldValue(value));
        }
    } catch (const EDatabaseError&) {
        throw;
    } catch (const std::exception&) {
        FVornModel->Debug(L"SaveFieldValueInternal",
                          Format(L"%s %s", {AProperty.TypeName(), FVornModel->ClassName() + L"." + AProperty.Name()}));
    }
}

void TVornModelDatasetMarshaller::LoadModel(TDataSet& ADataset) {
    for (TModelProperty* p : FVornModel->Properties()) {
        // The model is not reset beforehand, so properties that are skipped here or have no
        // matching field keep their present values.
        if (!p->Writable() || p->Kind() == pkObject || IsIgnoredForDataset(*p, false, true)) continue;
        std::wstring fieldName;
        if (!FindDatasetField(ADataset, p->Name(), fieldName)) continue;
        try {
            bool handled = false;
            LoadFieldValueInternal(ADataset.FieldByName(fieldName), *p, handled);
        } catch (const std::exception& e) {
            FVornModel->Error(e, L"Property " + p->Name());
        }
    }
}

void TVornModelDatasetMarshaller::SaveModel(TDataSet& ADataset, bool APost) {
    // Checked before any field is touched, so a data set in browse state is refused with nothing
    // changed.
    if (ADataset.State() != dsEdit && ADataset.State() != dsInsert)
        throw EVornException(L"Dataset is not in insert or edit mode.");
    for (TModelProperty* p : FVornModel->Properties()) {
        if (!p->Readable() || p->Kind() == pkObject || IsIgnoredForDataset(*p, true, false)) continue;
        std::wstring fieldName;
        if (!FindDatasetField(ADataset, p->Name(), fieldName)) continue;
        TField& field = ADataset.FieldByName(fieldName);
        if (IsReadOnlyField(field, true)) continue;
        try {
            bool handled = false;
            SaveFieldValueInternal(field, *p, handled);
        } catch (const std::exception& e) {
            FVornModel->Error(e, L"Property " + p->Name());
        }
    }
    // Without APost the data set stays in edit or insert mode, and posting or cancelling is up to
    // the caller.
    if (!APost) return;
    try {
        ADataset.Post();
    } catch (...) {
        // A refused post would leave the data set in edit mode with the rejected values, so the
        // edit is cancelled before the original exception goes on to the caller.
        ADataset.Cancel();
        throw;
    }
}

void TVornModelDatasetMarshaller::LoadFromDataset(TVornModel& AModel, TDataSet& ADataset) { AModel.LoadFromDataset(ADataset); }

void TVornModelDatasetMarshaller::SaveToDataset(TVornModel& AModel, TDataSet& ADataset, bool APost) {
    AModel.SaveToDataset(ADataset, APost);
}

}  // namespace vorn
