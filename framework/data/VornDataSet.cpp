/*
 * Keeps the cursor, the state and the edit buffer of a data set whose records live behind the
 * Source methods, and converts values on their way in and out of fields. A read goes from TField
 * through TDataSet::CurrentValue, which picks the edit buffer, a shared null or the source by
 * state. A write is converted to the field's type and goes into the edit buffer; Post hands that
 * buffer to the source and Cancel drops it. FState gates the calls: moving the cursor needs
 * browse, setting a value needs edit or insert. TVornMemDataSet keeps the records in a vector.
 */
#include "VornDataSet.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorn {

namespace {

// A float in up to 15 significant digits (as "%.15g"), with the user's decimal separator.
void AppendFloat(std::wstring& AOut, double AValue) {
    char buffer[64];
    // to_chars writes "." whatever the locale, so only that character is swapped: 1234.5 becomes
    // "1234,5" with a comma as separator. Large values come out with an exponent, 1e20 as "1e+20".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::general, 15).ptr;
    const wchar_t separator = FormatSettings().DecimalSeparator;
    for (const char* p = buffer; p != end; ++p) AOut += *p == '.' ? separator : static_cast<wchar_t>(*p);
}

std::wstring FloatText(double AValue) {
    std::wstring text;
    AppendFloat(text, AValue);
    return text;
}

void AppendInteger(std::wstring& AOut, long long AValue) {
    // The longest 64-bit value takes 20 characters with its sign, so the buffer cannot run out.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr;
    for (const char* p = buffer; p != end; ++p) AOut += static_cast<wchar_t>(*p);
}

[[noreturn]] void RaiseConvert(const TFieldDef& ADef, const std::wstring& AWhat) {
    throw EConvertError(Format(L"'%s' is not a valid value for field '%s'", {AWhat, ADef.Name}));
}

// Null passes through unchanged. Otherwise the target type alone fixes the kind held by the
// result: text for text types, bytes for blobs, long long for integers, bool for booleans, double
// for the rest. The std::get calls in AsLargeInt, AsFloat and AsBoolean rely on this. What cannot
// be converted raises EConvertError.
TFieldValue ConvertValue(const TFieldDef& ADef, const TFieldValue& AValue) {
    if (AValue.index() == 0) return AValue;
    const TFieldType t = ADef.DataType;
    const auto* text = std::get_if<std::wstring>(&AValue);
    if (IsTextFieldType(t) || t == ftUnknown) {
        if (text) return AValue;
        if (const auto* i = std::get_if<long long>(&AValue)) return IntToStr(*i);
        if (const auto* d = std::get_if<double>(&AValue)) return FloatText(*d);
        if (const auto* b = std::get_if<bool>(&AValue)) return BoolToStr(*b);
        return Utf8ToWide(std::get<std::string>(AValue));
    }
    if (t == ftBlob) {
        if (const auto* bytes = std::get_if<std::string>(&AValue)) return *bytes;
        if (text) return WideToUtf8(*text);
        RaiseConvert(ADef, L"(value)");
    }
    if (IsIntegerFieldType(t)) {
        if (const auto* i = std::get_if<long long>(&AValue)) return *i;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (const auto* d = std::get_if<double>(&AValue)) return static_cast<long long>(std::llround(*d));
        // Without the cast the variant would hold a bool, and std::get<long long> in AsLargeInt
        // would throw.
        if (const auto* b = std::get_if<bool>(&AValue)) return static_cast<long long>(*b);
        long long v = 0;
        if (text && TryStrToInt64(Trim(*text), v)) return v;
        RaiseConvert(ADef, text ? *text : L"(value)");
    }
    if (t == ftBoolean) {
        if (const auto* b = std::get_if<bool>(&AValue)) return *b;
        if (const auto* i = std::get_if<long long>(&AValue)) return *i != 0;
        bool v = false;
        if (text && TryStrToBool(Trim(*text), v)) return v;
        RaiseConvert(ADef, text ? *text : L"(value)");
    }
    // Float, currency, BCD, dates and times.
    if (const auto* d = std::get_if<double>(&AValue)) return *d;
    if (const auto* i = std::get_if<long long>(&AValue)) return static_cast<double>(*i);
    if (text) {
        const std::wstring s = Trim(*text);
        TDateTime dt = 0;
        if (t == ftDate && TryStrToDate(s, dt, FormatSettings())) return dt;
        if (t == ftTime && TryStrToTime(s, dt, FormatSettings())) return dt;
        if (t == ftDateTime && TryStrToDateTime(s, dt, FormatSettings())) return dt;
        if (t == ftFloat || t == ftCurrency || t == ftBCD) {
            std::string narrow = WideToUtf8(s);
            // With a comma as separator "1,5" becomes "1.5", while "1.234,5" becomes "1.234.5",
            // where strtod stops at the second point and the text is refused: grouping is not
            // accepted.
            for (char& c : narrow)
                if (c == static_cast<char>(FormatSettings().DecimalSeparator)) c = '.';
            char* end = nullptr;
            const double v = std::strtod(narrow.c_str(), &end);
            // The whole text must be consumed, and isfinite turns away "inf", "nan" and overflows
            // such as "1e999".
            if (!narrow.empty() && end && *end == '\0' && std::isfinite(v)) return v;
        }
        RaiseConvert(ADef, *text);
    }
    RaiseConvert(ADef, L"(value)");
}

}  // namespace

bool IsTextFieldType(TFieldType AType) {
    return AType == ftString || AType == ftMemo || AType == ftFmtMemo || AType == ftWideString || AType == ftWideMemo;
}

bool IsIntegerFieldType(TFieldType AType) {
    switch (AType) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord: case ftShortint:
        case ftByte: return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet& ADataSet, int AIndex, const TFieldDef& ADef)
    : FDataSet(ADataSet), FIndex(AIndex), FDef(ADef), FReadOnly(ADef.ReadOnly) {}

// The field stores no value itself, so the result follows the cursor and the state. The reference
// may point into the edit buffer and must not be kept across Post, Cancel or Close.
const TFieldValue& TField::Value() const { return FDataSet.CurrentValue(FIndex); }

// Leaves OnGetText out, so that AsString and DisplayText can build the text first and then pass it
// to the handler. A null adds nothing, except for the memo and blob placeholders in display mode.
void TField::AppendPlainText(std::wstring& AOut, bool ADisplay) const {
    const TFieldValue& v = Value();
    if (ADisplay) {
        const bool null = v.index() == 0;
        switch (FDef.DataType) {
            // The letter case carries the information: lower case for null, upper case for a
            // stored value.
            case ftMemo: case ftFmtMemo: AOut += null ? L"(memo)" : L"(MEMO)"; return;
            case ftWideMemo: AOut += null ? L"(widememo)" : L"(WIDEMEMO)"; return;
            case ftBlob: AOut += null ? L"(blob)" : L"(BLOB)"; return;
            default: break;
        }
    }
    if (const auto* s = std::get_if<std::wstring>(&v)) {
        AOut += *s;
    } else if (const auto* i = std::get_if<long long>(&v)) {
        AppendInteger(AOut, *i);
    } else if (const auto* b = std::get_if<bool>(&v)) {
        AOut += *b ? L"True" : L"False";
    } else if (const auto* d = std::get_if<double>(&v)) {
        // Dates, times and plain numbers are all held as double, so the field type has to choose
        // the format.
        switch (FDef.DataType) {
            case ftDate: AOut += DateToStr(*d, FormatSettings()); break;
            case ftTime: AOut += TimeToStr(*d, FormatSettings()); break;
            case ftDateTime: AOut += DateTimeToStr(*d, FormatSettings()); break;
            default: AppendFloat(AOut, *d); break;
        }
    } else if (const auto* bytes = std::get_if<std::string>(&v)) {
        AOut += Utf8ToWide(*bytes);
    }
}

void TField::AppendText(std::wstring& AOut, bool ADisplay) const {
    // A handler may rewrite the text it receives, so it gets a string of its own; given AOut it
    // could alter what earlier fields wrote.
    if (OnGetText) {
        AOut += ADisplay ? DisplayText() : AsString();
        return;
    }
    AppendPlainText(AOut, ADisplay);
}

std::wstring TField::AsString() const {
    std::wstring text;
    AppendPlainText(text, false);
    if (OnGetText) OnGetText(*this, text, false);
    return text;
}

std::wstring TField::DisplayText() const {
    std::wstring text;
    AppendPlainText(text, true);
    if (OnGetText) OnGetText(*this, text, true);
    return text;
}

long long TField::AsLargeInt() const {
    const TFieldValue& v = Value();
    // ConvertValue returns null for null, on which std::get would throw; hence null reads as 0
    // here and in AsFloat, and as false in AsBoolean.
    if (v.index() == 0) return 0;
    // A temporary definition borrows the conversion rules of the wanted type and keeps the field's
    // name for the error message.
    return std::get<long long>(ConvertValue(TFieldDef{FDef.Name, ftLargeint}, v));
}

double TField::AsFloat() const {
    const TFieldValue& v = Value();
    if (v.index() == 0) return 0;
    return std::get<double>(ConvertValue(TFieldDef{FDef.Name, ftFloat}, v));
}

bool TField::AsBoolean() const {
    const TFieldValue& v = Value();
    if (v.index() == 0) return false;
    return std::get<bool>(ConvertValue(TFieldDef{FDef.Name, ftBoolean}, v));
}

std::string TField::AsBytes() const {
    const TFieldValue& v = Value();
    if (const auto* bytes = std::get_if<std::string>(&v)) return *bytes;
    // Values that are not bytes give the UTF-8 form of their text, including what an OnGetText
    // handler made of it.
    return WideToUtf8(AsString());
}

TFieldValue TField::Convert(const TFieldValue& AValue) const { return ConvertValue(FDef, AValue); }

void TField::SetValue(const TFieldValue& AValue) {
    if (FReadOnly) throw EDatabaseError(Format(L"Field '%s' cannot be modified", {FDef.Name}));
    // Conversion runs before the buffer is touched, so a value that raises leaves the old one in
    // place.
    FDataSet.SetEditValue(FIndex, Convert(AValue));
}

void TField::SetAsString(const std::wstring& AValue) {
    // Empty text clears a field that is not text, where conversion would raise for a float, say; a
    // text field stores the empty string.
    if (AValue.empty() && !IsTextFieldType(FDef.DataType)) {
        Clear();
        return;
    }
    SetValue(AValue);
}

void TField::SetAsBytes(const std::string& AValue) {
    // Bytes for other types are read as UTF-8 text and then converted, so the bytes "42" set an
    // integer field to 42.
    SetValue(FDef.DataType == ftBlob ? TFieldValue(AValue) : TFieldValue(Utf8ToWide(AValue)));
}

// ---------------------------------------------------------------------------------------------------------------
// TDataSet

const TFieldValue TDataSet::FNull{};

TDataSet::TDataSet(TComponent* AOwner) : TVornComponent(AOwner) {}

TDataSet::~TDataSet() = default;

void TDataSet::CheckActive() const {
    if (FState == dsInactive) throw EDatabaseError(L"Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckBrowse() const {
    CheckActive();
    if (FState != dsBrowse) throw EDatabaseError(L"Dataset in edit or insert mode");
}

void TDataSet::Open() {
    if (Active()) return;
    SourceOpen();
    FFields.clear();
    for (std::size_t i = 0; i < FFieldDefs.size(); ++i)
        FFields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), FFieldDefs[i]));
    // The state must change before First, whose CheckBrowse raises on a closed data set.
    FState = dsBrowse;
    First();
}

// Unposted edits are lost, and the TField objects are destroyed: pointers from Fields or FindField
// do not survive a close, and Open builds new ones.
void TDataSet::Close() {
    if (!Active()) return;
    FState = dsInactive;
    FEditBuffer.clear();
    FFields.clear();
    FRecNo = -1;
    FEof = FBof = true;
    SourceClose();
}

TField& TDataSet::Fields(int AIndex) const {
    if (AIndex < 0 || AIndex >= FieldCount()) throw EDatabaseError(Format(L"List index out of bounds (%d)", {AIndex}));
    return *FFields[static_cast<std::size_t>(AIndex)];
}

TField* TDataSet::FindField(const std::wstring& AName) const {
    // Of several fields with the same name, the one with the lowest index is found.
    for (const auto& f : FFields)
        if (SameText(f->FieldName(), AName)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::wstring& AName) const {
    TField* field = FindField(AName);
    if (!field) throw EDatabaseError(Format(L"Field '%s' not found", {AName}));
    return *field;
}

int TDataSet::RecordCount() const { return Active() ? static_cast<int>(SourceRecordCount()) : 0; }

void TDataSet::SetCursor(long long ARecord) {
    const long long count = SourceRecordCount();
    if (count == 0) {
        FRecNo = -1;
        FEof = FBof = true;
        return;
    }
    // With 5 records, 9 lands on 4 and -3 on 0. The end flags are set here only for an empty
    // source; otherwise the caller sets them.
    FRecNo = std::clamp<long long>(ARecord, 0, count - 1);
}

void TDataSet::First() {
    CheckBrowse();
    SetCursor(0);
    FBof = true;
    // True at once for an empty data set, so a loop of First, Eof and Next runs no pass.
    FEof = FRecNo < 0;
}

void TDataSet::Last() {
    CheckBrowse();
    SetCursor(SourceRecordCount() - 1);
    FEof = true;
    FBof = FRecNo < 0;
}

void TDataSet::Next() {
    CheckBrowse();
    // Eof comes only from a step past the last record, and the cursor stays on that record: with 3
    // records, the third Next after First sets Eof and leaves FRecNo at 2.
    if (FRecNo < 0 || FRecNo + 1 >= SourceRecordCount()) {
        FEof = true;
        return;
    }
    ++FRecNo;
    FBof = false;
}

void TDataSet::Prior() {
    CheckBrowse();
    if (FRecNo <= 0) {
        FBof = true;
        return;
    }
    --FRecNo;
    FEof = false;
}

void TDataSet::SetRecNo(int ARecNo) {
    CheckBrowse();
    // Record numbers count from 0, and one out of range raises instead of being clamped as in
    // SetCursor.
    if (ARecNo < 0 || ARecNo >= SourceRecordCount()) throw EDatabaseError(Format(L"Record not found (%d)", {ARecNo}));
    FRecNo = ARecNo;
    FEof = FBof = false;
}

const TFieldValue& TDataSet::CurrentValue(int AField) const {
    if (FState == dsEdit || FState == dsInsert) return FEditBuffer[static_cast<std::size_t>(AField)];
    // Reading a field of a closed or empty data set gives null and does not raise.
    if (FState == dsInactive || FRecNo < 0) return FNull;
    return SourceValue(FRecNo, AField);
}

void TDataSet::SetEditValue(int AField, TFieldValue AValue) {
    if (FState != dsEdit && FState != dsInsert) throw EDatabaseError(L"Dataset not in edit or insert mode");
    FEditBuffer[static_cast<std::size_t>(AField)] = std::move(AValue);
}

void TDataSet::Edit() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert) return;
    if (FRecNo < 0) {
        // With no current record there is nothing to edit, so a new one is started.
        Append();
        return;
    }
    FEditBuffer.clear();
    // Copied from the source while the state is still browse; in dsEdit, CurrentValue would read
    // the very buffer being filled.
    for (int i = 0; i < FieldCount(); ++i) FEditBuffer.push_back(SourceValue(FRecNo, i));
    FState = dsEdit;
}

void TDataSet::Insert() {
    CheckBrowse();
    FEditBuffer.assign(static_cast<std::size_t>(FieldCount()), TFieldValue{});
    // The new record goes in front of the current one. FRecNo stays put until Post, so Cancel
    // returns to the same record.
    FInsertAt = FRecNo < 0 ? SourceRecordCount() : FRecNo;
    FState = dsInsert;
}

void TDataSet::Append() {
    CheckBrowse();
    FEditBuffer.assign(static_cast<std::size_t>(FieldCount()), TFieldValue{});
    FInsertAt = SourceRecordCount();
    FState = dsInsert;
}

void TDataSet::Post() {
    CheckActive();
    if (FState == dsBrowse) return;
    // A record of -1 asks the source for a new one at FInsertAt. If the source raises, the state
    // stays edit or insert and the buffer is not cleared, so the caller can still correct or
    // cancel.
    const long long record = SourcePost(FState == dsEdit ? FRecNo : -1, FInsertAt, FEditBuffer);
    FState = dsBrowse;
    FEditBuffer.clear();
    FRecNo = record;
    FEof = FBof = false;
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert) return;
    FState = dsBrowse;
    FEditBuffer.clear();
}

void TDataSet::Delete() {
    CheckBrowse();
    if (FRecNo < 0) throw EDatabaseError(L"Cannot perform this operation on an empty dataset");
    SourceDelete(FRecNo);
    const long long count = SourceRecordCount();
    if (count == 0) {
        FRecNo = -1;
        FEof = FBof = true;
    } else if (FRecNo >= count) {
        // The index otherwise stays and shows the record that followed. Deleting index 4 of 5
        // steps back to 3 and sets Eof, which ends a loop that deletes until Eof.
        FRecNo = count - 1;
        FEof = true;
    }
}

// A bookmark is a position, not an identity: after an insert or delete in front of it, it points
// to a different record.
TBookmark TDataSet::GetBookmark() const { return TBookmark{Active() ? FRecNo : -1}; }

bool TDataSet::BookmarkValid(const TBookmark& ABookmark) const {
    return Active() && ABookmark.Valid() && ABookmark.Record < SourceRecordCount();
}

void TDataSet::GotoBookmark(const TBookmark& ABookmark) {
    CheckBrowse();
    if (!BookmarkValid(ABookmark)) throw EDatabaseError(L"Record not found");
    FRecNo = ABookmark.Record;
    // Both flags are cleared, so an Eof or Bof that was true when the bookmark was taken does not
    // come back.
    FEof = FBof = false;
}

// ---------------------------------------------------------------------------------------------------------------
// TVornMemDataSet

void TVornMemDataSet::AppendRecord(std::vector<TFieldValue> AValues) {
    const std::vector<TFieldDef>& defs = FieldDefs();
    if (AValues.size() > defs.size()) throw EDatabaseError(L"Too many values for the record");
    // Missing trailing values become null: 2 values for 4 fields leave the last two null.
    AValues.resize(defs.size());
    // All values are converted before the record is stored, so one that raises adds nothing.
    // Neither the edit buffer nor a field's read-only mark is consulted.
    for (std::size_t i = 0; i < defs.size(); ++i) AValues[i] = ConvertValue(defs[i], AValues[i]);
    FRecords.push_back(std::move(AValues));
    // An open, empty data set has its cursor at -1 and Eof set; First moves it onto the new
    // record.
    if (Active() && State() == dsBrowse && RecNo() < 0) First();
}

long long TVornMemDataSet::SourcePost(long long ARecord, long long AInsertAt, std::vector<TFieldValue>& AValues) {
    if (ARecord >= 0) {
        FRecords[static_cast<std::size_t>(ARecord)] = AValues;
        return ARecord;
    }
    // Later records shift up by one: inserting at 1 among 3 moves the old 1 and 2 to 2 and 3.
    FRecords.insert(FRecords.begin() + AInsertAt, AValues);
    return AInsertAt;
}

void TVornMemDataSet::SourceDelete(long long ARecord) { FRecords.erase(FRecords.begin() + ARecord); }

}  // namespace vorn
