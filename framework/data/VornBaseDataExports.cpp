#include "VornBaseDataExports.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <set>

#include "JSONExport.h"
#include "VornBase64.h"
#include "VornCommon.h"
#include "VornDataExportSupport.h"
#include "VornIso8601.h"

namespace vorn {

namespace {

// The fields of a list of names: all fields for an empty list; names the data set does not know are left out.
std::vector<TField*> KnownFields(TDataSet& ADataset, const std::vector<std::wstring>& AFields) {
    std::vector<TField*> fields;
    if (AFields.empty()) {
        for (int i = 0; i < ADataset.FieldCount(); ++i) fields.push_back(&ADataset.Fields(i));
    } else {
        for (const std::wstring& name : AFields)
            if (TField* f = ADataset.FindField(name)) fields.push_back(f);
    }
    return fields;
}

void AppendQuoted(std::wstring& AOut, const std::wstring& AText, wchar_t ADelimiter) {
    AOut += ADelimiter;
    for (const wchar_t c : AText) {
        if (c == ADelimiter) AOut += ADelimiter;
        AOut += c;
    }
    AOut += ADelimiter;
}

// A field's text between delimiters, appended in place: the delimiter is doubled inside it.
void AppendQuotedField(std::wstring& AOut, const TField& AField, bool ADisplay, wchar_t ADelimiter) {
    AOut += ADelimiter;
    const std::size_t start = AOut.size();
    AField.AppendText(AOut, ADisplay);
    if (AOut.find(ADelimiter, start) != std::wstring::npos) {
        const std::wstring text = AOut.substr(start);
        AOut.resize(start - 1);
        AppendQuoted(AOut, text, ADelimiter);
        return;
    }
    AOut += ADelimiter;
}

// Characters the XML values leave out: 0 to 8, 11, 12, 14 to 31 and 127 to 255.
const TSysCharSet& XmlRemovedCharacters() {
    static const TSysCharSet set = [] {
        TSysCharSet s;
        for (int c = 0; c <= 8; ++c) s.set(c);
        s.set(11);
        s.set(12);
        for (int c = 14; c <= 31; ++c) s.set(c);
        for (int c = 127; c <= 255; ++c) s.set(c);
        return s;
    }();
    return set;
}

bool IsHighSurrogate(std::uint32_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The character at AText[i] as a code point (a surrogate pair taken whole, ALength 2); a lone surrogate stays itself.
std::uint32_t CodePointAt(std::wstring_view AText, std::size_t i, std::size_t& ALength) {
    const auto c = static_cast<std::uint32_t>(AText[i]);
    ALength = 1;
    if (IsHighSurrogate(c) && i + 1 < AText.size() && IsLowSurrogate(static_cast<std::uint32_t>(AText[i + 1]))) {
        ALength = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(AText[i + 1]) - 0xDC00);
    }
    return c;
}

// The characters of XML 1.0 (line breaks and tabs included; the control characters are gone before this).
bool IsXmlChar(std::uint32_t C) {
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
           (C >= 0x10000 && C <= 0x10FFFF);
}

// The text without the characters that no XML document can hold: lone surrogates, U+FFFE, U+FFFF (and, where
// wchar_t holds code points, values beyond U+10FFFF).
std::wstring XmlCharactersOnly(std::wstring AText) {
    std::size_t i = 0, length = 0;
    while (i < AText.size() && IsXmlChar(CodePointAt(AText, i, length))) i += length;
    if (i == AText.size()) return AText;
    std::wstring kept(AText, 0, i);
    for (; i < AText.size(); i += length)
        if (IsXmlChar(CodePointAt(AText, i, length))) kept.append(AText, i, length);
    return kept;
}

// Name characters that every XML 1.0 reader takes, of the first and of the fifth edition alike (the fifth allows
// more, which readers of the first reject): ASCII letters and "_", the Latin-1 letters, the basic Greek, Cyrillic,
// Hebrew and Arabic letters, hiragana, katakana, the CJK ideographs and the Hangul syllables; after the first
// character also digits, "-", "." and the middle dot. The colon is left out: it would name a namespace prefix.
bool IsPortableNameStart(std::uint32_t C) {
    static constexpr std::uint32_t Ranges[][2] = {
        {'A', 'Z'},       {'_', '_'},       {'a', 'z'},       {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0xFF},
        {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x3CE},   {0x401, 0x40C},
        {0x40E, 0x44F},   {0x451, 0x45C},   {0x45E, 0x481},   {0x5D0, 0x5EA},   {0x621, 0x63A},   {0x641, 0x64A},
        {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    };
    for (const auto& r : Ranges)
        if (C >= r[0] && C <= r[1]) return true;
    return false;
}

bool IsPortableNameChar(std::uint32_t C) {
    return IsPortableNameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.' || C == 0xB7;
}

bool IsHexDigit(wchar_t C) { return (C >= L'0' && C <= L'9') || (C >= L'A' && C <= L'F') || (C >= L'a' && C <= L'f'); }

// Whether AName holds, at i, what reads as an escape of XmlName: "_x", four or eight hexadecimal digits, "_".
bool LooksLikeEscape(const std::wstring& AName, std::size_t i) {
    if (i + 1 >= AName.size() || AName[i] != L'_' || AName[i + 1] != L'x') return false;
    std::size_t digits = 0;
    while (i + 2 + digits < AName.size() && IsHexDigit(AName[i + 2 + digits])) ++digits;
    for (const std::size_t n : {std::size_t{4}, std::size_t{8}})
        if (digits >= n && i + 2 + n < AName.size() && AName[i + 2 + n] == L'_') return true;
    return false;
}

void AppendEscape(std::wstring& AOut, std::uint32_t C) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, C > 0xFFFF ? L"_x%08X_" : L"_x%04X_", static_cast<unsigned>(C));
    AOut += buffer;
}

}  // namespace

std::wstring TVornBaseDataExports::XmlName(const std::wstring& AFieldName) {
    if (AFieldName.empty()) return L"_";
    std::wstring name;
    std::size_t length = 0;
    for (std::size_t i = 0; i < AFieldName.size(); i += length) {
        const std::uint32_t c = CodePointAt(AFieldName, i, length);
        const bool kept = i == 0 ? IsPortableNameStart(c) : IsPortableNameChar(c);
        // An underscore that would read as an escape, and the "x" of a name "xmlns" (an attribute of that name
        // would declare a namespace), are escaped themselves.
        if (!kept || (c == '_' && LooksLikeEscape(AFieldName, i)) || (i == 0 && AFieldName == L"xmlns"))
            AppendEscape(name, c);
        else
            name.append(AFieldName, i, length);
    }
    return name;
}

// ---------------------------------------------------------------------------------------------------------------
// Comma-separated text

void TVornBaseDataExports::WriteCSV(TDataSet& ADataset, const std::wstring& AFileName,
                                    const std::vector<std::wstring>& AFields, bool AIncludeHeaders,
                                    const std::wstring& ASeperator, wchar_t ADelimiter, bool ACurrentOnly) {
    if (!ADataset.Active()) throw EVornDataExports(L"Data object is not open, export failed.");
    TCursorKeeper keeper(ADataset);
    const std::vector<TField*> fields = KnownFields(ADataset, AFields);
    TAtomicFileWriter file(AFileName);
    std::wstring text;
    // Converted to the code page and written in slices, so no buffer ever holds the whole file.
    const auto flush = [&](bool AAlways) {
        if (!AAlways && text.size() < 64 * 1024) return;
        file.Write(WideToAnsi(text));
        text.clear();
    };
    if (AIncludeHeaders) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ASeperator;
            AppendQuoted(text, fields[i]->FieldName(), ADelimiter);
        }
        text += L"\r\n";
    }
    const auto writeRecord = [&] {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ASeperator;
            TField& f = *fields[i];
            switch (f.DataType()) {
                case ftMemo: case ftFmtMemo: AppendQuotedField(text, f, false, ADelimiter); break;
                case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftByte:
                    f.AppendText(text, true);
                    break;
                case ftLargeint: case ftLongWord:
                    // Bare in the whole export, quoted for a single record.
                    if (ACurrentOnly)
                        AppendQuotedField(text, f, true, ADelimiter);
                    else
                        f.AppendText(text, true);
                    break;
                case ftDate: case ftTime: case ftDateTime:
                    // A value outside the years 1 to 9999 is written empty, as in the XML and JSON exports.
                    if (!f.IsNull() && !IsInDateTimeRange(f.AsDateTime()))
                        AppendQuoted(text, {}, ADelimiter);
                    else
                        AppendQuotedField(text, f, true, ADelimiter);
                    break;
                default: AppendQuotedField(text, f, true, ADelimiter); break;
            }
        }
    };
    if (ACurrentOnly) {
        writeRecord();
        text += L"\r\n";
    } else {
        ADataset.First();
        while (!ADataset.Eof()) {
            writeRecord();
            ADataset.Next();
            if (!ADataset.Eof()) text += L"\r\n";
            flush(false);
        }
    }
    flush(true);
    file.Commit();
}

void TVornBaseDataExports::ExportToCSV(TDataSet& ADataset, const std::wstring& AFileName,
                                       const std::vector<std::wstring>& AFields, bool AIncludeHeaders,
                                       const std::wstring& ASeperator, wchar_t ADelimiter) {
    WriteCSV(ADataset, AFileName, AFields, AIncludeHeaders, ASeperator, ADelimiter, false);
}

void TVornBaseDataExports::ExportToCSV(TDataSet& ADataset, const std::wstring& AFileName, bool AIncludeHeaders,
                                       const std::wstring& ASeperator, wchar_t ADelimiter) {
    WriteCSV(ADataset, AFileName, {}, AIncludeHeaders, ASeperator, ADelimiter, false);
}

void TVornBaseDataExports::ExportRecordToCSV(TDataSet& ADataset, const std::wstring& AFileName, bool AIncludeHeaders,
                                             const std::wstring& ASeperator, wchar_t ADelimiter) {
    WriteCSV(ADataset, AFileName, {}, AIncludeHeaders, ASeperator, ADelimiter, true);
}

// ---------------------------------------------------------------------------------------------------------------
// XML data packet

std::wstring TVornBaseDataExports::FieldTypeText(TField& AField) {
    if (OnVornExportFieldDataType) {
        bool handled = false;
        std::wstring text = OnVornExportFieldDataType(this, AField, handled);
        if (handled) return text;
    }
    switch (AField.DataType()) {
        case ftString: case ftMemo: case ftWideString: case ftWideMemo:
            return L"\"xs:string\" length=\"" + IntToStr(AField.Size()) + L"\"";
        case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftLongWord: case ftShortint: case ftByte:
            return L"\"xs:integer\"";
        case ftFloat: return L"\"xs:float\"";
        case ftCurrency: return L"\"xs:decimal\"";
        case ftDate: return L"\"xs:date\"";
        case ftTime: return L"\"xs:time\"";
        case ftDateTime: return L"\"xs:datetime\"";
        case ftAutoInc: return L"\"xs:nonNegativeInteger\"";
        case ftBlob: return L"\"xs:base64Binary\"";
        default: return L"\"xs:string\"";
    }
}

std::wstring TVornBaseDataExports::FieldValueText(TField& AField) {
    if (OnExportFieldToString) {
        bool handled = false;
        std::wstring text = OnExportFieldToString(this, AField, handled);
        if (handled) return text;
    }
    // A date, time or date-time outside the years 1 to 9999 is written empty, as in the comma-separated and JSON
    // exports.
    const auto moment = [&](std::wstring (*AText)(TDateTime)) {
        const TDateTime value = AField.AsDateTime();
        return IsInDateTimeRange(value) ? AText(value) : std::wstring();
    };
    switch (AField.DataType()) {
        case ftBoolean: return UpperCase(AField.AsString());
        case ftDate: return moment(&TIso8601::DateToIso8601);
        case ftTime: return moment(&TIso8601::TimeToIso8601);
        case ftDateTime: return moment(&TIso8601::DateTimeToIso8601);
        case ftBlob: {
            if (OnExportBlobField) return OnExportBlobField(this, AField);
            std::wstring text;
            try {
                TBase64().FieldToBase64(AField, text);
            } catch (const std::exception&) {
                text.clear();
            }
            return text;
        }
        default:
            return EscapeXML(XmlCharactersOnly(CleanString(AField.AsString(), false, false, XmlRemovedCharacters())));
    }
}

std::wstring TVornBaseDataExports::DatasetToXML(TDataSet& ADataset, const std::vector<std::wstring>& AFields,
                                                bool AIncludeSchema) {
    // An element cannot carry two attributes of one name: a field listed twice is written once, and a field whose
    // name an earlier one has (two columns of a join) is written with the first free suffix "_1", "_2", ...
    std::vector<TField*> fields;
    for (TField* f : KnownFields(ADataset, AFields))
        if (std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(f);
    std::vector<std::wstring> names;
    for (TField* f : fields) names.push_back(XmlName(f->FieldName()));
    std::set<std::wstring> taken(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) == names.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        for (int n = 1;; ++n) {
            std::wstring unique = names[i] + L"_" + IntToStr(n);
            if (taken.insert(unique).second) {
                names[i] = std::move(unique);
                break;
            }
        }
    }
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET>";
    if (AIncludeSchema) {
        xml += L"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
        for (std::size_t i = 0; i < fields.size(); ++i)
            xml += L"<xs:element name=\"" + names[i] + L"\" type=" + FieldTypeText(*fields[i]) + L"/>";
        xml += L"</xs:schema>";
    }
    xml += L"<ROWDATA>";
    {
        TCursorKeeper keeper(ADataset);
        for (ADataset.First(); !ADataset.Eof(); ADataset.Next()) {
            bool skip = false;
            if (OnRowExportStart) OnRowExportStart(this, ADataset, skip);
            if (skip) continue;
            xml += L"<ROW";
            for (std::size_t i = 0; i < fields.size(); ++i)
                xml += L" " + names[i] + L"=\"" + FieldValueText(*fields[i]) + L"\"";
            xml += L"/>";
            if (OnRowExportEnd) OnRowExportEnd(this, ADataset);
        }
    }
    xml += L"</ROWDATA></DATAPACKET>";
    return xml;
}

void TVornBaseDataExports::ExportToXML(TDataSet& ADataset, const std::wstring& AFileName,
                                       const std::vector<std::wstring>& AFields, bool AIncludeSchema) {
    SaveFileAtomically(AFileName, WideToUtf8(DatasetToXML(ADataset, AFields, AIncludeSchema)) + "\r\n");
}

// ---------------------------------------------------------------------------------------------------------------
// JSON

std::wstring TVornBaseDataExports::DatasetToJSON(TDataSet& ADataset, const std::vector<std::wstring>& AFields,
                                                 int APage, int APages, int ATotalRecordCount) {
    return TVornJSONExport().DatasetToJSON(&ADataset, AFields, true, APage, APages, ATotalRecordCount, L"rows");
}

void TVornBaseDataExports::ExportToJSON(TDataSet& ADataset, const std::wstring& AFileName,
                                        const std::vector<std::wstring>& AFields) {
    TAtomicFileWriter file(AFileName);
    WriteDatasetJSON(ADataset, AFields, true, -1, -1, -1, L"rows", [&](std::string& AText) {
        file.Write(AText);
        AText.clear();
    });
    file.Write("\r\n");
    file.Commit();
}

}  // namespace vorn
