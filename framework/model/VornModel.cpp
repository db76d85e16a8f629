/*
 * Carries models between C++ properties, JSON text and data set records. A property adds itself to
 * its owner's list when constructed, and lookup, assignment, cloning and object creation walk that
 * list. JSON and data set calls build a marshaller from the model's own factory, which the
 * constructor copied from the class-wide one, and drop it after use. Single values pass through
 * the FromModelValue overloads, where the narrower numeric types go through the 64-bit integer or
 * the double and then check their range. The date helper writes moments as text marked UTC and
 * reads them back, trying the strictest reader first.
 */
#include "VornModel.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>

#include "VornCommon.h"
#include "VornIso8601.h"
#include "VornModelMarshallers.h"
#include "VornSync.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Values

template <int AKind>
std::wstring TModelDateValue<AKind>::ToString() const {
    // Kind 0 is a date and kind 1 a time of day; the remaining instantiation, 2, shows both.
    if (AKind == 0) return DateToStr(Value, FormatSettings());
    if (AKind == 1) return TimeToStr(Value, FormatSettings());
    return DateTimeToStr(Value, FormatSettings());
}
// The member's body is in this source file, so these three kinds are instantiated here for other
// units to link against.
template struct TModelDateValue<0>;
template struct TModelDateValue<1>;
template struct TModelDateValue<2>;

// Up to four decimals with trailing zeros dropped: 12.50 shows one decimal and 3 shows none.
std::wstring TCurrency::ToString() const { return FormatFloat(L"0.####", Value); }

namespace detail {

TModelValue ToModelValue(const std::wstring& AValue) { return AValue; }
TModelValue ToModelValue(bool AValue) { return AValue; }
TModelValue ToModelValue(double AValue) { return AValue; }

namespace {
// Being noreturn, it can end an else chain without a value being set. A value that holds none of
// the four types leaves the text empty, so the message quotes ''.
[[noreturn]] void RaiseConvert(const TModelValue& AValue, const wchar_t* AType) {
    std::wstring text;
    if (const auto* s = std::get_if<std::wstring>(&AValue)) text = *s;
    else if (const auto* i = std::get_if<long long>(&AValue)) text = IntToStr(*i);
    else if (const auto* d = std::get_if<double>(&AValue)) text = FormatFloat(L"0.###############", *d);
    else if (const auto* b = std::get_if<bool>(&AValue)) text = BoolToStr(*b);
    throw EConvertError(Format(L"'%s' is not a valid %s value", {text, std::wstring(AType)}));
}
}  // namespace

// The one overload that raises no conversion error of its own: a value holding none of the four
// types becomes an empty text, where the overloads for numbers and Boolean raise.
void FromModelValue(const TModelValue& AValue, std::wstring& AOut) {
    if (const auto* s = std::get_if<std::wstring>(&AValue)) AOut = *s;
    else if (const auto* i = std::get_if<long long>(&AValue)) AOut = IntToStr(*i);
    else if (const auto* d = std::get_if<double>(&AValue)) AOut = FormatFloat(L"0.###############", *d);
    else if (const auto* b = std::get_if<bool>(&AValue)) AOut = BoolToStr(*b);
    else AOut.clear();
}

void FromModelValue(const TModelValue& AValue, bool& AOut) {
    // An integer is true when it is not 0, but a double is refused. In the text branch
    // TryStrToBool has already stored the result, hence the bare return; a text it rejects falls
    // through to the error.
    if (const auto* b = std::get_if<bool>(&AValue)) AOut = *b;
    else if (const auto* i = std::get_if<long long>(&AValue)) AOut = *i != 0;
    else if (const auto* s = std::get_if<std::wstring>(&AValue); s && TryStrToBool(Trim(*s), AOut)) return;
    else RaiseConvert(AValue, L"Boolean");
}

void FromModelValue(const TModelValue& AValue, long long& AOut) {
    // A whole float converts only within the 64-bit range (-2^63 <= d < 2^63): beyond it the conversion is undefined.
    constexpr double Limit = 9223372036854775808.0;
    // A double must be whole: 3.0 gives 3, while 3.5, NaN and infinity raise. The upper test is
    // strict because 2^63 itself is exactly a double but one more than the largest long long. Text
    // is tried as an integer and not as a float.
    if (const auto* i = std::get_if<long long>(&AValue)) AOut = *i;
    else if (const auto* d = std::get_if<double>(&AValue); d && std::isfinite(*d) && std::trunc(*d) == *d && *d >= -Limit && *d < Limit)
        AOut = static_cast<long long>(*d);
    else if (const auto* b = std::get_if<bool>(&AValue)) AOut = *b;
    else if (const auto* s = std::get_if<std::wstring>(&AValue); s && TryStrToInt64(Trim(*s), AOut)) return;
    else RaiseConvert(AValue, L"integer");
}

void FromModelValue(const TModelValue& AValue, double& AOut) {
    if (const auto* d = std::get_if<double>(&AValue)) AOut = *d;
    else if (const auto* i = std::get_if<long long>(&AValue)) AOut = static_cast<double>(*i);
    else if (const auto* s = std::get_if<std::wstring>(&AValue)) {
        std::string narrow = WideToUtf8(Trim(*s));
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so checking that end reached the
        // terminator refuses "12abc", which would otherwise read as 12. The empty text needs its
        // own test, since there end is at the terminator too.
        const double v = std::strtod(narrow.c_str(), &end);
        // Beyond the range of a double ("1e400") or no number at all ("inf", "nan").
        if (narrow.empty() || !end || *end != '\0' || !std::isfinite(v)) RaiseConvert(AValue, L"floating-point");
        AOut = v;
    } else {
        // Reached by a Boolean as well as by an empty value; the integer overload, in contrast,
        // takes a Boolean as 0 or 1.
        RaiseConvert(AValue, L"floating-point");
    }
}

// Accepts whatever the 64-bit overload accepts, then checks the range before the cast: 2147483648
// raises instead of wrapping to a negative number. AOut is untouched if either step raises.
void FromModelValue(const TModelValue& AValue, int& AOut) {
    long long v = 0;
    FromModelValue(AValue, v);
    if (v < INT32_MIN || v > INT32_MAX) RaiseConvert(AValue, L"Integer");
    AOut = static_cast<int>(v);
}

void FromModelValue(const TModelValue& AValue, unsigned& AOut) {
    long long v = 0;
    FromModelValue(AValue, v);
    // Without the lower bound -1 would wrap to 4294967295.
    if (v < 0 || v > UINT32_MAX) RaiseConvert(AValue, L"Cardinal");
    AOut = static_cast<unsigned>(v);
}

void FromModelValue(const TModelValue& AValue, float& AOut) {
    double v = 0;
    FromModelValue(AValue, v);
    // A finite value beyond the largest Single would become infinity (the conversion is undefined there).
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) RaiseConvert(AValue, L"Single");
    // NaN and infinity held as a double skip the range check and stay what they are; a finite
    // value is rounded to a Single.
    AOut = static_cast<float>(v);
}

// Follows the double overload's rules. The value is stored unrounded; the limit of four decimals
// applies in ToString.
void FromModelValue(const TModelValue& AValue, TCurrency& AOut) {
    double v = 0;
    FromModelValue(AValue, v);
    AOut.Value = v;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Properties

TModelProperty::TModelProperty(TVornModel* AOwner, std::wstring AName, TPropertyKind AKind, bool ANullable)
    : FName(std::move(AName)), FKind(AKind), FNullable(ANullable) {
    // The list keeps plain pointers in order of construction, which for member properties is their
    // order of declaration. The owner's list must already exist, and the property has to stay at
    // this address while the list is used.
    AOwner->FProperties.push_back(this);
}

// Both defaults are worked out from the property itself, so what they read of it must be set
// before this call. The key is stored as UTF-8 here, so it need not be converted again for later
// use.
void TModelProperty::EndDeclaration() {
    FJSONIgnored = TVornModelDatasetMarshallerBase::IsIgnoredByDefault(*this);
    FJSONKey = WideToUtf8(TVornModelJSONMarshaller::DefaultJSONPropertyName(*this));
    FDeclared = true;
}

// ---------------------------------------------------------------------------------------------------------------
// Date and time texts

TDateTime TVornModelDateTimeHelper::StringToDate(const std::wstring& AValue) { return StringToDateDef(AValue, 0); }

TDateTime TVornModelDateTimeHelper::StringToTime(const std::wstring& AValue) {
    return StringToTimeDef(AValue, 0);
}

namespace {

// The moment of a date and a time of day that TryEncodeDate and TryEncodeTime accept, composed by the sign rule of
// date-times (before 30 December 1899 the time counts from the negative day) and shifted by AOffset minutes on a
// straight line of milliseconds, not by adding fractions.
bool TryComposeUtc(int AYear, int AMonth, int ADay, int AHour, int AMinute, int AMilliSeconds, int AOffset,
                   TDateTime& AValue) {
    TDateTime date = 0, time = 0;
    // The milliseconds include the seconds: 5123 splits into 5 s and 123 ms. Impossible dates and
    // times are refused here, before AValue is touched.
    if (!TryEncodeDate(AYear, AMonth, ADay, date) ||
        !TryEncodeTime(AHour, AMinute, AMilliSeconds / 1000, AMilliSeconds % 1000, time))
        return false;
    // Day -1 at 06:00 is -1.25; adding the fraction would give -0.75, which is 18:00 a day later.
    // The offset is subtracted because local time is UTC plus offset: 14:00 at +02:00 (120
    // minutes) moves back 7200000 ms to 12:00.
    AValue = IncMilliSecond(date < 0 ? date - time : date + time, -static_cast<long long>(AOffset) * 60000);
    return true;
}

// The text DateTimeToString writes, "yyyy-mm-ddThh:nn:ss.zzzZ" exactly, read without the scanner; false for any
// other shape (TryUtcMoment reads those).
bool TryWrittenUtcMoment(const std::wstring& AText, TDateTime& AValue) {
    // A "d" stands for any digit and the other characters for themselves. The length excludes the
    // terminator and is 24, the size of the text DateTimeToString writes directly.
    static constexpr wchar_t Shape[] = L"dddd-dd-ddTdd:dd:dd.dddZ";
    constexpr std::size_t Length = sizeof Shape / sizeof Shape[0] - 1;
    if (AText.size() != Length) return false;
    for (std::size_t i = 0; i < Length; ++i) {
        const wchar_t c = AText[i];
        if (Shape[i] == L'd' ? (c < L'0' || c > L'9') : c != Shape[i]) return false;
    }
    // Needs no checks of its own, as the loop above has proved that the positions read below hold
    // digits.
    const auto number = [&](std::size_t AAt, std::size_t ADigits) {
        int v = 0;
        for (std::size_t i = AAt; i < AAt + ADigits; ++i) v = v * 10 + (AText[i] - L'0');
        return v;
    };
    const int seconds = number(17, 2);
    if (seconds >= 60) return false;
    return TryComposeUtc(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2),
                         seconds * 1000 + number(20, 3), 0, AValue);
}

// "yyyy-mm-ddThh:nn:ss[.fff][Z|+hh:mm|-hh:mm]" as the UTC moment it denotes (no zone: taken as UTC).
bool TryUtcMoment(const std::wstring& AText, TDateTime& AValue) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, consumed = 0;
    double seconds = 0;
    // %n does not count in the return value, so six conversions are a full match. It records where
    // the seconds ended, which is where the zone begins.
    if (std::swscanf(AText.c_str(), L"%4d-%2d-%2dT%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &seconds, &consumed) < 6)
        return false;
    const std::wstring zone = AText.substr(static_cast<std::size_t>(consumed));
    int offset = 0;
    if (!zone.empty() && zone != L"Z") {
        int zh = 0, zm = 0;
        if ((zone[0] != L'+' && zone[0] != L'-') || std::swscanf(zone.c_str() + 1, L"%2d:%2d", &zh, &zm) != 2) return false;
        // The sign covers hours and minutes alike: "-03:30" gives -210, not -180 + 30.
        offset = (zone[0] == L'-' ? -1 : 1) * (zh * 60 + zm);
    }
    if (seconds < 0 || seconds >= 60) return false;
    // Rounded, not truncated: 1.001 * 1000 comes out slightly below 1001 in a double and
    // truncation would lose a millisecond.
    return TryComposeUtc(y, mo, d, h, mi, static_cast<int>(std::llround(seconds * 1000)), offset, AValue);
}

// Digits of AValue, zero-padded to ADigits, at AOut.
wchar_t* PutDigits(wchar_t* AOut, int AValue, int ADigits) {
    // Fills from the right, so 7 in two digits becomes "07". Digits that do not fit are lost, so
    // the caller must keep AValue within ADigits and not negative. The returned pointer is just
    // past the last digit.
    for (int i = ADigits - 1; i >= 0; --i, AValue /= 10) AOut[i] = static_cast<wchar_t>(L'0' + AValue % 10);
    return AOut + ADigits;
}

}  // namespace

// The exact shape is tried first on the text as given, then the scanner on the trimmed text, which
// also takes zones and other fractions. What neither reads goes untrimmed to the general parser
// with 0 as its default.
TDateTime TVornModelDateTimeHelper::StringToDateTime(const std::wstring& AValue) {
    TDateTime value = 0;
    if (TryWrittenUtcMoment(AValue, value)) return value;
    if (TryUtcMoment(Trim(AValue), value)) return value;
    // The qualification matters: the plain name would find this member instead of the free
    // function.
    return vorn::StringToDateTime(AValue, 0);
}

std::wstring TVornModelDateTimeHelper::DateToString(TDateTime AValue) {
    return FormatDateTime(L"yyyy-mm-dd", AValue);
}

// The colon is quoted so that it stays a colon whatever the time separator is set to; "nn" is
// minutes, "mm" being the month.
std::wstring TVornModelDateTimeHelper::TimeToString(TDateTime AValue) { return FormatDateTime(L"hh\":\"nn", AValue); }

// The "Z" is appended without any time zone conversion, so the caller must pass a moment that is
// already UTC.
std::wstring TVornModelDateTimeHelper::DateTimeToString(TDateTime AValue) {
    // The years of four digits written directly: the same digits as the format below, without reading the format.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The range is checked before decoding. Years outside 1 to 9999 take the format route below,
    // as PutDigits would cut a fifth digit.
    if (IsInDateTimeRange(AValue)) {
        DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
        if (y >= 1 && y <= 9999) {
            // Room for exactly the characters written below; the "Z" lands in the last one, index
            // 23, as in "2024-03-05T07:08:09.010Z".
            std::wstring text(24, L'\0');
            wchar_t* at = PutDigits(text.data(), y, 4);
            *at++ = L'-';
            at = PutDigits(at, mo, 2);
            *at++ = L'-';
            at = PutDigits(at, d, 2);
            *at++ = L'T';
            at = PutDigits(at, h, 2);
            *at++ = L':';
            at = PutDigits(at, mi, 2);
            *at++ = L':';
            at = PutDigits(at, s, 2);
            *at++ = L'.';
            at = PutDigits(at, ms, 3);
            *at = L'Z';
            return text;
        }
    }
    return FormatDateTime(L"yyyy-mm-dd\"T\"hh\":\"nn\":\"ss.zzz\"Z\"", AValue);
}

TFormatSettings TVornModelDateTimeHelper::GetFormatSettings() {
    // A copy, so the changes below do not reach the settings the rest of the program uses.
    TFormatSettings settings = FormatSettings();
    settings.DateSeparator = L'-';
    settings.TimeSeparator = L':';
    settings.ShortDateFormat = L"yyyy-mm-dd";
    settings.LongTimeFormat = L"hh:nn:ss";
    return settings;
}

// ---------------------------------------------------------------------------------------------------------------
// The model

std::function<std::unique_ptr<TVornModelJSONMarshaller>(TVornModel&)> TVornModel::JSONMarshallerClass =
    [](TVornModel& AModel) { return std::make_unique<TVornModelJSONMarshaller>(AModel); };
// Replacing either class-wide factory affects models constructed afterwards; existing ones keep
// the copy they took.
std::function<std::unique_ptr<TVornModelDatasetMarshaller>(TVornModel&)> TVornModel::DatasetMarshallerClass =
    [](TVornModel& AModel) { return std::make_unique<TVornModelDatasetMarshaller>(AModel); };

// Runs before the members of a derived class exist, so their properties are not yet in the list
// and Reset must not rely on them.
TVornModel::TVornModel() : FJSONMarshallerClass(JSONMarshallerClass), FDatasetMarshallerClass(DatasetMarshallerClass) {
    Reset();
}

// Properties that are members of a derived class are already destroyed at this point, so code
// added here must not follow the pointers in FProperties.
TVornModel::~TVornModel() = default;

// Clears the state flags and leaves the property values as they are.
void TVornModel::Reset() {
    FDirty = false;
    FDirtyTimeStamp = 0;
    FLoaded = false;
}

// Setting true again moves the time stamp forward; false puts it back to 0, as Reset does, but
// leaves FLoaded alone.
void TVornModel::SetModified(bool AValue) {
    FDirty = AValue;
    FDirtyTimeStamp = AValue ? Now() : 0;
}

// Ignores case, and the property registered first wins if two names match. Callers must handle
// nullptr.
TModelProperty* TVornModel::FindProperty(const std::wstring& AName) const {
    for (TModelProperty* p : FProperties)
        if (SameText(p->Name(), AName)) return p;
    return nullptr;
}

std::wstring TVornModel::AsJSON(bool AFormat) const { return DoAsJSON(AFormat); }
void TVornModel::FromJSON(const std::wstring& AJSON) { DoFromJSON(AJSON); }
std::wstring TVornModel::FormatJSON(const std::wstring& AJSON) const {
    // The factory takes a mutable model because the same marshaller type also writes into models
    // when reading JSON; the cast lets const methods use it.
    return FJSONMarshallerClass(const_cast<TVornModel&>(*this))->FormatJSONText(AJSON);
}
void TVornModel::LoadFromDataset(TDataSet& ADataset) { DoLoadFromDataset(ADataset); }
void TVornModel::SaveToDataset(TDataSet& ADataset, bool APost) { DoSaveToDataset(ADataset, APost); }

std::wstring TVornModel::DoAsJSON(bool AFormat) const {
    // The marshaller is a temporary that lives to the end of this statement, so no state passes
    // from one call to the next.
    return FJSONMarshallerClass(const_cast<TVornModel&>(*this))->SerializeModel(AFormat);
}
void TVornModel::DoFromJSON(const std::wstring& AJSON) { FJSONMarshallerClass(*this)->DeserializeModel(AJSON); }
void TVornModel::DoLoadFromDataset(TDataSet& ADataset) { FDatasetMarshallerClass(*this)->LoadModel(ADataset); }
void TVornModel::DoSaveToDataset(TDataSet& ADataset, bool APost) {
    FDatasetMarshallerClass(*this)->SaveModel(ADataset, APost);
}

std::shared_future<std::wstring> TVornModel::AsJSONAsync(std::function<void(const std::wstring&)> AProc, bool AFormat,
                                                         bool ASync, bool ARun) {
    // The task holds a bare this, so the model must outlive it and must not be changed meanwhile.
    // With ARun the last copy of the future waits for the task when destroyed, so ignoring the
    // result makes the call block. Without ARun nothing runs, AProc included, until someone calls
    // get or wait, and then it runs on that thread.
    return std::async(ARun ? std::launch::async : std::launch::deferred,
                      [this, AProc = std::move(AProc), AFormat, ASync] {
                          // If this throws, AProc is skipped and the exception is delivered by the
                          // future's get.
                          std::wstring text = AsJSON(AFormat);
                          if (AProc) {
                              if (ASync)
                                  Synchronize([&] { AProc(text); });
                              else
                                  AProc(text);
                          }
                          return text;
                      })
        .share();
}

std::shared_future<void> TVornModel::FromJSONAsync(const std::wstring& AJSON, std::function<void(TVornModel&)> AProc,
                                                   bool ASync, bool ARun) {
    // The JSON text is copied into the task, as the caller's string may be gone when it runs. The
    // rules for this and ARun are those of AsJSONAsync.
    return std::async(ARun ? std::launch::async : std::launch::deferred,
                      [this, AJSON, AProc = std::move(AProc), ASync] {
                          std::exception_ptr failure;
                          // The failure is held back so that AProc runs after a failed load too.
                          // AProc is not told of it and may see a model that is partly filled.
                          try {
                              FromJSON(AJSON);
                          } catch (...) {
                              failure = std::current_exception();
                          }
                          if (AProc) {
                              if (ASync)
                                  Synchronize([&] { AProc(*this); });
                              else
                                  AProc(*this);
                          }
                          // Passes the load's failure on to whoever calls get. An exception from
                          // AProc leaves earlier and takes its place.
                          if (failure) std::rethrow_exception(failure);
                      })
        .share();
}

void TVornModel::Assign(const TVornModel& AModel) { TVornModelRTTI::Assign(AModel, *this); }
std::unique_ptr<TVornModel> TVornModel::Clone() const { return TVornModelRTTI::Clone(*this); }

// ---------------------------------------------------------------------------------------------------------------
// Reflection utilities

void TVornModelRTTI::CreateModelFields(TVornModel& AModel) {
    // The try is inside the loop, so once Error has returned, the remaining properties still get
    // their objects.
    for (TModelProperty* p : AModel.Properties()) {
        try {
            p->CreateObject();
        } catch (const std::exception& e) {
            AModel.Error(e);
        }
    }
}

void TVornModelRTTI::DestroyModelFields(TVornModel& AModel) {
    for (TModelProperty* p : AModel.Properties()) {
        try {
            p->DestroyObject();
        } catch (const std::exception& e) {
            AModel.Error(e);
        }
    }
}

std::unique_ptr<TVornModel> TVornModelRTTI::Clone(const TVornModel& AModel) {
    // NewInstance supplies the object, so the caller needs no knowledge of the concrete class.
    // Properties that Assign skips keep the values they have in a new instance.
    std::unique_ptr<TVornModel> copy = AModel.NewInstance();
    Assign(AModel, *copy);
    return copy;
}

void TVornModelRTTI::Assign(const TVornModel& ASource, TVornModel& ADestination) {
    for (const TModelProperty* source : ASource.Properties()) {
        // "Name" is left out in any case spelling, so the destination keeps its own.
        if (SameText(source->Name(), L"Name") || !source->Readable()) continue;
        TModelProperty* target = ADestination.FindProperty(source->Name());
        // Properties are paired by name, so the two models may be of different classes; one
        // without a writable counterpart is passed over.
        if (target && target->Writable()) target->CopyFrom(*source);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Model source for a data set

std::wstring TVornModel::GetModel(TDataSet& ADataset, const std::wstring& AModelClassName) {
    TStringList lines;
    lines.Add(Format(L"%s = class(TVornModel)", {AModelClassName}));
    lines.Add(L"public");
    for (int i = 0; i < ADataset.FieldCount(); ++i) {
        TField& f = ADataset.Fields(i);
        if (!f.Visible) continue;
        const bool required = f.Required();
        std::wstring type;
        // For several types a required field gets the plain type and an optional one the nullable
        // type. Texts and the ftInteger group ignore the flag, and dates and times are nullable
        // even when required.
        switch (f.DataType()) {
            case ftUnknown: case ftString: case ftWord: case ftBlob: case ftMemo: case ftFmtMemo: case ftWideString:
            case ftWideMemo: type = L"string"; break;
            case ftSmallint: case ftLargeint: case ftShortint: type = required ? L"integer" : L"NullableInteger"; break;
            case ftInteger: case ftAutoInc: case ftLongWord: case ftByte: type = L"integer"; break;
            case ftBoolean: type = required ? L"boolean" : L"NullableBoolean"; break;
            case ftFloat: type = required ? L"double" : L"NullableDouble"; break;
            case ftCurrency: type = required ? L"currency" : L"NullableCurrency"; break;
            case ftDate: type = L"NullableDate"; break;
            case ftTime: type = L"NullableTime"; break;
            case ftDateTime: type = L"NullableDateTime"; break;
            // Leaves the type empty, which drops the field from the source below.
            default: break;
        }
        std::wstring name;
        bool upper = false;
        // An underscore raises the next letter and the rest are lowered: "CUSTOMER_ID" becomes
        // "customerId". A space is dropped without raising: "Order Date" becomes "orderdate".
        for (const wchar_t c : f.FieldName()) {
            if (c == L'_') {
                upper = true;
                continue;
            }
            if (c == L' ') continue;
            name += upper ? UpperCase(std::wstring(1, c)) : LowerCase(std::wstring(1, c));
            upper = false;
        }
        // The name is blank when the field name had nothing but underscores and spaces.
        if (IsBlank(name) || IsBlank(type)) continue;
        lines.Add(Format(L"property  %s : %s;", {name, type}));
    }
    lines.Add(L"end;");
    return lines.Text();
}

}  // namespace vorn
