// The framework's data set: a table of records with typed, named fields, read and edited through a cursor.
//
// TDataSet holds everything a data set does for its users: the field objects, the cursor (First, Next, Eof, RecNo),
// the states (browse, edit, insert) with the edit buffer, Post and Cancel, bookmarks, and the switch that stops
// attached controls from following the cursor. Where the records come from is left to a derived class, which
// implements a handful of record operations (TDataSet's protected "source" functions): the number of records, a
// value of a record, and writing back a posted or deleted record. TVornMemDataSet keeps its records in memory;
// TVornSQLiteDataSet (native build) reads a query or table of an SQLite database and writes edits back.
//
// Values are read in place: moving the cursor copies nothing, and a field reads its value from the current record
// (or, while editing, from the edit buffer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "VornSysUtils.h"
#include "VornTypes.h"

namespace vorn {

VORN_DECLARE_EXCEPTION(EDatabaseError, Exception);

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
    ftDateTime, ftAutoInc, ftBlob, ftMemo, ftFmtMemo, ftWideString, ftLargeint, ftWideMemo, ftLongWord, ftShortint,
    ftByte
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A field's value: null, a whole number (integers, auto-increment, Boolean as 0/1 is not used: see bool), a float
// (also currency, BCD, dates and times as TDateTime), a Boolean, a text, or the bytes of a blob.
using TFieldValue = std::variant<std::monostate, long long, double, bool, std::wstring, std::string>;

// Whether a field type holds text (string, memo, formatted memo, wide string, wide memo).
bool IsTextFieldType(TFieldType AType);
// Whether a field type holds a whole number.
bool IsIntegerFieldType(TFieldType AType);

struct TFieldDef {
    std::wstring Name;
    TFieldType DataType = ftString;
    int Size = 0;            // characters of a string field
    bool ReadOnly = false;
    bool Required = false;   // the field takes no null
};

class TDataSet;

class TField : public TVornObject {
public:
    TField(TDataSet& ADataSet, int AIndex, const TFieldDef& ADef);

    const std::wstring& FieldName() const noexcept { return FDef.Name; }
    TFieldType DataType() const noexcept { return FDef.DataType; }
    int Size() const noexcept { return FDef.Size; }
    int Index() const noexcept { return FIndex; }
    TDataSet& DataSet() const noexcept { return FDataSet; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool AValue) noexcept { FReadOnly = AValue; }
    bool Required() const noexcept { return FDef.Required; }
    // Whether a grid shows the field.
    bool Visible = true;

    // The value of the current record (the edit buffer while editing).
    const TFieldValue& Value() const;
    bool IsNull() const { return Value().index() == 0; }
    // Text of the value: strings as they are, numbers in decimal, Booleans "True"/"False", dates and times in the
    // user's short date and long time formats; empty for null. OnGetText may replace it.
    std::wstring AsString() const;
    std::wstring Text() const { return AsString(); }
    // The text a grid shows: AsString, except "(MEMO)", "(WIDEMEMO)" and "(BLOB)" for the long kinds (lower case
    // when null). OnGetText may replace it.
    std::wstring DisplayText() const;
    // Appends DisplayText (ADisplay) or AsString to AOut, without a text of its own when no OnGetText is set.
    void AppendText(std::wstring& AOut, bool ADisplay) const;
    long long AsLargeInt() const;
    int AsInteger() const { return static_cast<int>(AsLargeInt()); }
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const { return AsFloat(); }
    // A blob's bytes; text of the other kinds as UTF-8.
    std::string AsBytes() const;

    // Setters need the data set in edit or insert state (EDatabaseError otherwise) and a field that is not
    // read-only; a value of another kind is converted to the field's type (EConvertError when it cannot be).
    void SetValue(const TFieldValue& AValue);
    void SetAsString(const std::wstring& AValue);
    void SetAsLargeInt(long long AValue) { SetValue(AValue); }
    void SetAsInteger(int AValue) { SetValue(static_cast<long long>(AValue)); }
    void SetAsFloat(double AValue) { SetValue(AValue); }
    void SetAsBoolean(bool AValue) { SetValue(AValue); }
    void SetAsDateTime(TDateTime AValue) { SetValue(AValue); }
    void SetAsBytes(const std::string& AValue);
    void Clear() { SetValue(std::monostate{}); }

    // Replaces the text of AsString (ADisplayText false) or DisplayText (true).
    std::function<void(const TField& ASender, std::wstring& AText, bool ADisplayText)> OnGetText;

    // AValue converted to this field's type: EConvertError when it cannot be.
    TFieldValue Convert(const TFieldValue& AValue) const;

private:
    void AppendPlainText(std::wstring& AOut, bool ADisplay) const;

    TDataSet& FDataSet;
    int FIndex;
    TFieldDef FDef;
    bool FReadOnly;
};

// A place in a data set to come back to; empty when none.
struct TBookmark {
    long long Record = -1;
    bool Valid() const noexcept { return Record >= 0; }
};

class TDataSet : public TVornComponent {
public:
    explicit TDataSet(TComponent* AOwner = nullptr);
    ~TDataSet() override;
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // Opens the data set: the fields are made from FieldDefs (or, for a source that knows its columns, from the
    // source) and the cursor stands on the first record.
    void Open();
    void Close();
    bool Active() const noexcept { return FState != dsInactive; }
    TDataSetState State() const noexcept { return FState; }

    // Field definitions used by Open; a source may fill them itself.
    std::vector<TFieldDef>& FieldDefs() noexcept { return FFieldDefs; }
    int FieldCount() const noexcept { return static_cast<int>(FFields.size()); }
    TField& Fields(int AIndex) const;
    // By name, without regard to ASCII letter case; nullptr / EDatabaseError "Field '%s' not found" when missing.
    TField* FindField(const std::wstring& AName) const;
    TField& FieldByName(const std::wstring& AName) const;

    // Cursor. First and Next post nothing: they cancel no edit (moving while editing raises EDatabaseError).
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const noexcept { return FEof; }
    bool Bof() const noexcept { return FBof; }
    // 0-based position of the current record; -1 when there is none.
    int RecNo() const noexcept { return static_cast<int>(FRecNo); }
    void SetRecNo(int ARecNo);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    // Editing: Edit the current record, Insert a new one before it, Append one at the end; Post writes the edit
    // buffer back through the source, Cancel drops it.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& ABookmark);
    void FreeBookmark(TBookmark& ABookmark) const noexcept { ABookmark = {}; }
    bool BookmarkValid(const TBookmark& ABookmark) const;

    // Nested: the controls follow the cursor again when every DisableControls has been matched.
    void DisableControls() noexcept { ++FDisableCount; }
    void EnableControls() noexcept {
        if (FDisableCount > 0) --FDisableCount;
    }
    bool ControlsDisabled() const noexcept { return FDisableCount > 0; }

    // The value of field AField in the current record, or in the edit buffer while editing.
    const TFieldValue& CurrentValue(int AField) const;
    void SetEditValue(int AField, TFieldValue AValue);

protected:
    // The source of the records. Records are numbered 0 .. SourceRecordCount() - 1.
    virtual void SourceOpen() {}
    virtual void SourceClose() {}
    virtual long long SourceRecordCount() const = 0;
    virtual const TFieldValue& SourceValue(long long ARecord, int AField) const = 0;
    // Writes a posted record: ARecord is its number, or -1 for a new record to insert at AInsertAt (the record
    // count for the end). Answers the record's number afterwards.
    virtual long long SourcePost(long long ARecord, long long AInsertAt, std::vector<TFieldValue>& AValues) = 0;
    virtual void SourceDelete(long long ARecord) = 0;

private:
    void CheckActive() const;
    void CheckBrowse() const;
    void SetCursor(long long ARecord);

    std::vector<TFieldDef> FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    TDataSetState FState = dsInactive;
    long long FRecNo = -1;
    bool FEof = true;
    bool FBof = true;
    int FDisableCount = 0;
    std::vector<TFieldValue> FEditBuffer;
    long long FInsertAt = -1;  // where an inserted record goes
    static const TFieldValue FNull;
};

// Records in memory: each a vector of values, in a vector of records.
class TVornMemDataSet : public TDataSet {
public:
    using TDataSet::TDataSet;

    // Appends a record of values in field order in one step (also while closed, before Open), without the edit
    // state: for loading data. Values are converted to the field types.
    void AppendRecord(std::vector<TFieldValue> AValues);
    void Reserve(std::size_t ARecords) { FRecords.reserve(ARecords); }
    void ClearRecords() { FRecords.clear(); }

protected:
    long long SourceRecordCount() const override { return static_cast<long long>(FRecords.size()); }
    const TFieldValue& SourceValue(long long ARecord, int AField) const override {
        return FRecords[static_cast<std::size_t>(ARecord)][static_cast<std::size_t>(AField)];
    }
    long long SourcePost(long long ARecord, long long AInsertAt, std::vector<TFieldValue>& AValues) override;
    void SourceDelete(long long ARecord) override;

private:
    std::vector<std::vector<TFieldValue>> FRecords;
};

}  // namespace vorn
