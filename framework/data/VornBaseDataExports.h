// TVornBaseDataExports: the rows of a data set written as comma-separated text, as an
// XML data packet with an optional schema, and as JSON.
//
// Every export walks the data set from its first record with the controls stopped and puts the cursor back where it
// was, whatever happens (also when a handler raises). Files are written beside their target and moved over it only
// when complete, so a failure never leaves a truncated file behind (an earlier file of that name stays as it was).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VornDataSet.h"

namespace vorn {

VORN_DECLARE_EXCEPTION(EVornDataExports, Exception);

class TVornBaseDataExports;

using TVornExportBlobField = std::function<std::wstring(TVornBaseDataExports* ASender, TField& AField)>;
using TVornExportFieldToString =
    std::function<std::wstring(TVornBaseDataExports* ASender, TField& AField, bool& AHandled)>;
using TVornRowExportStart = std::function<void(TVornBaseDataExports* ASender, TDataSet& ADataset, bool& ASkip)>;
using TVornRowExportEnd = std::function<void(TVornBaseDataExports* ASender, TDataSet& ADataset)>;
using TVornExportFieldDataType =
    std::function<std::wstring(TVornBaseDataExports* ASender, TField& AField, bool& AHandled)>;

class TVornBaseDataExports : public TVornComponent {
public:
    using TVornComponent::TVornComponent;

    // Comma-separated text in the ANSI code page: with AIncludeHeaders a line of the field names, then one line per
    // record (the last without a line break). Texts (and names) stand between ADelimiter, which is doubled inside
    // them; numbers are written bare. A closed data set raises EVornDataExports.
    void ExportToCSV(TDataSet& ADataset, const std::wstring& AFileName, const std::vector<std::wstring>& AFields,
                     bool AIncludeHeaders, const std::wstring& ASeperator, wchar_t ADelimiter);
    void ExportToCSV(TDataSet& ADataset, const std::wstring& AFileName, bool AIncludeHeaders,
                     const std::wstring& ASeperator, wchar_t ADelimiter);
    // The current record only, all fields, ended by a line break.
    void ExportRecordToCSV(TDataSet& ADataset, const std::wstring& AFileName, bool AIncludeHeaders,
                           const std::wstring& ASeperator, wchar_t ADelimiter);

    // The XML data packet on one line, well-formed whatever the data holds: values are escaped, and lose the
    // characters that XML cannot hold (the control characters but tab and line breaks, lone surrogates, U+FFFE and
    // U+FFFF); field names are written by XmlName; a field listed twice is written once, and one whose name an
    // earlier field has gets the first free suffix "_1", "_2", ...
    std::wstring DatasetToXML(TDataSet& ADataset, const std::vector<std::wstring>& AFields, bool AIncludeSchema);
    // A field name as an XML name, the way common XML tools encode names: a character that cannot stand in a name
    // (there: a blank, "<", a colon, a leading digit) becomes "_x" and its code in four hexadecimal digits (eight
    // beyond U+FFFF) and "_", so "ORDER NO" gives "ORDER_x0020_NO"; an underscore that would read as such an
    // escape is escaped itself ("_x005F_"), so the names decode back. Names that every XML reader takes stay as
    // they are. The empty name becomes "_".
    static std::wstring XmlName(const std::wstring& AFieldName);
    // DatasetToXML and a line break, in UTF-8.
    void ExportToXML(TDataSet& ADataset, const std::wstring& AFileName, const std::vector<std::wstring>& AFields,
                     bool AIncludeSchema);
    void ExportToXML(TDataSet& ADataset, const std::wstring& AFileName) { ExportToXML(ADataset, AFileName, {}, true); }

    // TVornJSONExport's document with the array "rows", indented.
    std::wstring DatasetToJSON(TDataSet& ADataset, const std::vector<std::wstring>& AFields, int APage, int APages,
                               int ATotalRecordCount);
    // The same without paging members, and a line break, in UTF-8.
    void ExportToJSON(TDataSet& ADataset, const std::wstring& AFileName, const std::vector<std::wstring>& AFields);

    TVornExportBlobField OnExportBlobField;
    TVornExportFieldToString OnExportFieldToString;
    TVornRowExportStart OnRowExportStart;
    TVornRowExportEnd OnRowExportEnd;
    TVornExportFieldDataType OnVornExportFieldDataType;

private:
    void WriteCSV(TDataSet& ADataset, const std::wstring& AFileName, const std::vector<std::wstring>& AFields,
                  bool AIncludeHeaders, const std::wstring& ASeperator, wchar_t ADelimiter, bool ACurrentOnly);
    std::wstring FieldTypeText(TField& AField);
    std::wstring FieldValueText(TField& AField);
};

}  // namespace vorn
