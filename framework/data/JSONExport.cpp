/*
 * Turns a dataset, or a single named integer, into JSON text. WriteDatasetJSON walks the records
 * and has WriteField pick the JSON form of each value by field type, while TJsonWriter supplies
 * commas, indentation and escaping. The text is built as UTF-8 and passed to a sink in slices, and
 * DatasetToJSON's sink widens each slice and appends it to its result. The writer checks no call
 * order: each Key needs exactly one value, object or array after it, and each Begin its matching
 * End.
 */
#include "JSONExport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "VornBase64.h"
#include "VornDataExportSupport.h"

namespace vorn {

namespace {

// A JSON text written straight into one buffer: members in the order they are added, compact or indented by four.
class TJsonWriter {
public:
    explicit TJsonWriter(bool AFormat) : FFormat(AFormat) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // A member name already escaped and quoted (Quoted).
    void Key(const std::string& AQuotedName) {
        // The comma belongs in front of the name, so it is written here; FAfterKey then tells the
        // next Value to write none between the name and its value.
        Separate();
        FText += AQuotedName;
        FText += FFormat ? ": " : ":";
        FAfterKey = true;
    }
    // A throwaway writer has no open bracket, so Separate adds nothing and only the quoted,
    // escaped text results.
    static std::string Quoted(std::wstring_view AText) {
        TJsonWriter w(false);
        w.String(AText);
        return w.FText;
    }
    void String(std::wstring_view AText) {
        Value();
        FText += '"';
        AppendEscaped(AText);
        FText += '"';
    }
    // The longest 64-bit value takes 20 characters. to_chars writes no terminating NUL, so the
    // length comes from the returned end pointer.
    void Integer(long long AValue) {
        Value();
        char buffer[24];
        FText.append(buffer, static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr - buffer));
    }
    // Writes the shortest digits that read back as the same double, independent of the locale: 0.1
    // gives 0.1 and 5.0 gives 5. JSON has no NaN or infinity, so these become null, which
    // WriteField uses for missing numbers.
    void Number(double AValue) {
        Value();
        if (!std::isfinite(AValue)) {
            FText += "null";
            return;
        }
        char buffer[32];
        FText.append(buffer, static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr - buffer));
    }
    void Boolean(bool AValue) {
        Value();
        FText += AValue ? "true" : "false";
    }
    // Gives write access so that a sink can empty the buffer in mid-document. Commas and
    // indentation depend on FFirst and FAfterKey, not on the text, so writing goes on correctly
    // afterwards.
    std::string& Text() { return FText; }

private:
    void Open(char ABracket) {
        Value();
        FText += ABracket;
        FFirst.push_back(true);
    }
    // The level is popped before NewLine, so the bracket lines up with the line that opened it. An
    // empty pair stays together as {} or []. Needs an open bracket, since back() on an empty
    // FFirst is undefined.
    void Close(char ABracket) {
        const bool empty = FFirst.back();
        FFirst.pop_back();
        if (FFormat && !empty) NewLine();
        FText += ABracket;
    }
    void NewLine() {
        FText += '\n';
        FText.append(FFirst.size() * 4, ' ');
    }
    // Before a member or an element: the comma and, indented, the line.
    void Separate() {
        // The outermost value has no bracket around it and takes neither comma nor line break.
        if (FFirst.empty()) return;
        if (!FFirst.back()) FText += ',';
        FFirst.back() = false;
        if (FFormat) NewLine();
    }
    // Called before every value. In {"a":[1,2]} the array follows a key and gets no comma, 1 is
    // first in its bracket and gets none, and 2 gets one.
    void Value() {
        if (FAfterKey) {
            FAfterKey = false;
            return;
        }
        Separate();
    }
    void AppendEscaped(std::wstring_view AText) {
        for (std::size_t i = 0; i < AText.size(); ++i) {
            const auto c = static_cast<std::uint32_t>(AText[i]);
            if (c < 0x80) {
                switch (c) {
                    case '"': FText += "\\\""; break;
                    case '\\': FText += "\\\\"; break;
                    case '\n': FText += "\\n"; break;
                    case '\r': FText += "\\r"; break;
                    case '\t': FText += "\\t"; break;
                    case '\b': FText += "\\b"; break;
                    case '\f': FText += "\\f"; break;
                    default:
                        if (c < 0x20) {
                            char buffer[8];
                            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                            FText += buffer;
                        } else {
                            FText += static_cast<char>(c);
                        }
                }
                continue;
            }
            // Everything else as UTF-8, a run up to the next ASCII character at a time: a surrogate pair is taken
            // whole, and a lone surrogate becomes U+FFFD without taking the character after it along.
            std::size_t end = i + 1;
            while (end < AText.size() && static_cast<std::uint32_t>(AText[end]) >= 0x80) ++end;
            const std::wstring_view run = AText.substr(i, end - i);
            const std::size_t at = FText.size();
            FText.resize(at + Utf8Length(run));
            EncodeUtf8(FText.data() + at, run);
            // Steps to the last character of the run, because the loop's own increment moves past
            // it.
            i = end - 1;
        }
    }

    bool FFormat;
    bool FAfterKey = false;
    std::vector<bool> FFirst;  // per open bracket: nothing written in it yet
    std::string FText;
};

// "dd-mm-yyyy", "hh:nn:ss" or both, blank-separated; empty for the zero value and for a value outside the years 1
// to 9999 (as the other exports write it), which no four-digit year can show.
std::wstring DatePart(TDateTime AValue, bool ADate, bool ATime) {
    if (AValue == 0 || !IsInDateTimeRange(AValue)) return {};
    int y, m, d, h, n, s, z;
    DecodeDateTime(AValue, y, m, d, h, n, s, z);
    std::wstring text;
    // Writes exactly two digits, then the separator unless it is 0. The year goes through it in
    // halves: 987 gives 09 and 87, so 0987.
    const auto two = [&](int AValue2, wchar_t AAfter) {
        text += static_cast<wchar_t>(L'0' + AValue2 / 10 % 10);
        text += static_cast<wchar_t>(L'0' + AValue2 % 10);
        if (AAfter) text += AAfter;
    };
    if (ADate) {
        two(d, L'-');
        two(m, L'-');
        two(y / 100, 0);
        two(y % 100, ATime ? L' ' : 0);
    }
    if (ATime) {
        two(h, L':');
        two(n, L':');
        two(s, 0);
    }
    return text;
}

// Writes exactly one value on every path, as the key already stands in the text. NAN is passed
// only to reach Number's null branch; nulls of the other types go through the switch and come out
// as strings.
void WriteField(TJsonWriter& AWriter, TField& AField) {
    const TFieldType type = AField.DataType();
    if (AField.IsNull() && (IsIntegerFieldType(type) || type == ftBoolean || type == ftFloat || type == ftCurrency)) {
        // A missing number or Boolean: null rather than a made-up 0 or false.
        AWriter.Number(NAN);
        return;
    }
    switch (type) {
        case ftString: case ftMemo: case ftWideString: case ftWideMemo:
            // Text held as a wide string is written straight from the field. A field with an
            // OnGetText handler, or one holding something else, goes through AsString.
            if (const auto* text = std::get_if<std::wstring>(&AField.Value()); text && !AField.OnGetText)
                AWriter.String(*text);
            else
                AWriter.String(AField.AsString());
            return;
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord: case ftByte:
            AWriter.Integer(AField.AsLargeInt());
            return;
        case ftBoolean: AWriter.Boolean(AField.AsBoolean()); return;
        case ftFloat: case ftCurrency: AWriter.Number(AField.AsFloat()); return;
        case ftDate: AWriter.String(DatePart(AField.AsDateTime(), true, false)); return;
        case ftTime: AWriter.String(DatePart(AField.AsDateTime(), false, true)); return;
        case ftDateTime: AWriter.String(DatePart(AField.AsDateTime(), true, true)); return;
        case ftBlob: {
            std::wstring text;
            // A failed conversion leaves an empty string instead of ending the export; clearing
            // drops whatever was already encoded.
            try {
                TBase64().FieldToBase64(AField, text);
            } catch (const std::exception&) {
                text.clear();
            }
            AWriter.String(text);
            return;
        }
        default: AWriter.String(AField.AsString()); return;
    }
}

}  // namespace

// Lower-cases the name, drops underscores and blanks, and capitalises the character after an
// underscore: ORDER_LINE_ID becomes orderLineId, and OrderID becomes orderid. A leading underscore
// gives a leading capital.
std::wstring TVornJSONExport::MemberName(const std::wstring& AFieldName) {
    std::wstring name;
    bool upper = false;
    for (const wchar_t c : AFieldName) {
        if (c == L'_') {
            upper = true;
            continue;
        }
        if (std::iswspace(static_cast<wint_t>(c))) continue;
        name += upper ? static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)))
                      : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        upper = false;
    }
    return name;
}

// An empty AFields means all fields in dataset order. A negative page, page count or total leaves
// that member out, while 0 is written. ASink must empty the text it gets, or the next call hands
// it the same text again.
void WriteDatasetJSON(TDataSet& ADataset, const std::vector<std::wstring>& AFields, bool AFormat, int APage,
                      int APages, int ATotalRecordCount, const std::wstring& ADatasetName,
                      const std::function<void(std::string& AText)>& ASink) {
    std::vector<TField*> fields;
    if (AFields.empty())
        for (int i = 0; i < ADataset.FieldCount(); ++i) fields.push_back(&ADataset.Fields(i));
    else
        for (const std::wstring& name : AFields) fields.push_back(&ADataset.FieldByName(name));
    // Names are converted once, not per record; members[i] belongs to fields[i].
    std::vector<std::string> members;
    for (TField* f : fields) members.push_back(TJsonWriter::Quoted(TVornJSONExport::MemberName(f->FieldName())));

    // Constructed before First moves the cursor and destroyed on every way out, including an
    // exception from a field or the sink.
    TCursorKeeper keeper(ADataset);
    TJsonWriter writer(AFormat);
    writer.BeginObject();
    if (APages >= 0) writer.Key("\"pages\""), writer.Integer(APages);
    if (APage >= 0) writer.Key("\"page\""), writer.Integer(APage);
    if (ATotalRecordCount >= 0) writer.Key("\"totalRecordCount\""), writer.Integer(ATotalRecordCount);
    writer.Key("\"recordCount\"");
    writer.Integer(ADataset.RecordCount());
    // Without records the array member is missing altogether, not written as []. ADatasetName is
    // escaped but, unlike field names, not passed through MemberName.
    if (!ADataset.IsEmpty()) {
        writer.Key(TJsonWriter::Quoted(ADatasetName));
        writer.BeginArray();
        for (ADataset.First(); !ADataset.Eof(); ADataset.Next()) {
            writer.BeginObject();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                writer.Key(members[i]);
                WriteField(writer, *fields[i]);
            }
            writer.EndObject();
            // Handed on in slices, so that no buffer holds a large document twice.
            if (writer.Text().size() >= 64 * 1024) ASink(writer.Text());
        }
        writer.EndArray();
    }
    writer.EndObject();
    // Hands over the rest, however short. Slices end only after a whole record or here, so no
    // UTF-8 sequence is split and each can be decoded by itself.
    ASink(writer.Text());
}

// A null dataset gives an empty string, not an empty object.
std::wstring TVornJSONExport::DatasetToJSON(TDataSet* ADataset, const std::vector<std::wstring>& AFields, bool AFormat,
                                            int APage, int APages, int ATotalRecordCount,
                                            const std::wstring& ADatasetName) const {
    if (!ADataset) return {};
    std::wstring result;
    WriteDatasetJSON(*ADataset, AFields, AFormat, APage, APages, ATotalRecordCount, ADatasetName, [&](std::string& AText) {
        AppendWideText(result, AText);
        AText.clear();
    });
    return result;
}

// AName is escaped but otherwise kept as given: 5 under Count gives {"Count":5} when compact.
std::wstring TVornJSONExport::ValueToJSON(int AValue, const std::wstring& AName, bool AFormat) const {
    TJsonWriter writer(AFormat);
    writer.BeginObject();
    writer.Key(TJsonWriter::Quoted(AName));
    writer.Integer(AValue);
    writer.EndObject();
    return Utf8ToWide(writer.Text());
}

}  // namespace vorn
