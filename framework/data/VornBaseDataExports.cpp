#include "VornBaseDataExports.h"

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

}  // namespace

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
    switch (AField.DataType()) {
        case ftBoolean: return UpperCase(AField.AsString());
        case ftDate: return TIso8601::DateToIso8601(AField.AsDateTime());
        case ftTime: return TIso8601::TimeToIso8601(AField.AsDateTime());
        case ftDateTime: return TIso8601::DateTimeToIso8601(AField.AsDateTime());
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
        default: return EscapeXML(CleanString(AField.AsString(), false, false, XmlRemovedCharacters()));
    }
}

std::wstring TVornBaseDataExports::DatasetToXML(TDataSet& ADataset, const std::vector<std::wstring>& AFields,
                                                bool AIncludeSchema) {
    const std::vector<TField*> fields = KnownFields(ADataset, AFields);
    // Field names are escaped like values: a name with a quote or "<" would otherwise break the packet.
    std::vector<std::wstring> names;
    for (TField* f : fields) names.push_back(EscapeXML(f->FieldName()));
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
