/*
 * Checks the export of datasets to CSV, XML and JSON, by comparing exact text and, outside
 * Windows, by having a Python script read the files back. Customers() and Mixed() supply small
 * in-memory sets, and other tests build sets with unusual names, dates or characters. The fixture
 * gives each test a temporary folder and one exporter, whose row handlers stay set until they are
 * cleared. Besides the text itself, the tests hold the exporter to leaving the dataset as it was:
 * cursor back in place, controls enabled, and no partial file after a failure.
 */
#include "JSONExport.h"
#include "VornBaseDataExports.h"
#include "VornClasses.h"
#include "VornDataSet.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include "VornSQLiteDataSet.h"
#endif

using namespace vorn;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<TVornMemDataSet> Customers() {
    auto ds = std::make_unique<TVornMemDataSet>();
    ds->FieldDefs() = {{L"ID", ftInteger}, {L"NAME", ftString, 50}};
    ds->AppendRecord({1LL, std::wstring(L"Smith")});
    ds->AppendRecord({2LL, std::wstring(L"Jones")});
    ds->Open();
    return ds;
}

std::unique_ptr<TVornMemDataSet> Mixed() {
    auto ds = std::make_unique<TVornMemDataSet>();
    // The names cover the cases of the JSON member names: one underscore, two in a row, and mixed
    // case without any.
    ds->FieldDefs() = {{L"FIRST_NAME", ftString, 20}, {L"CustomerID", ftLargeint}, {L"ORDER__NO", ftInteger},
                       {L"PAID", ftBoolean},          {L"TOTAL", ftFloat},         {L"PLACED", ftDateTime},
                       {L"NOTES", ftMemo},            {L"PHOTO", ftBlob}};
    // The customer number does not fit in 32 bits, and the name holds a quote, an ampersand and a
    // line feed, which the three formats each treat in their own way.
    ds->AppendRecord({std::wstring(L"Ann \"A\" & Co\nLtd"), 9000000000LL, 7LL, true, 12.5,
                      EncodeDateTime(2019, 12, 25, 14, 30, 0, 0), std::wstring(L"line1\r\nline2"), std::string("abc")});
    // The 0.0 is the zero date, a value and not a null, so the second record tests both kinds of
    // missing data.
    ds->AppendRecord({std::wstring(L"Bob"), std::monostate{}, 8LL, false, 0.1, 0.0, std::monostate{}, std::monostate{}});
    ds->Open();
    return ds;
}

class ExportTest : public vorn::test::TTempFolderTest {
protected:
#ifndef _WIN32
    // What Python's own reader of the kind finds in the file.
    nlohmann::json ReadBack(const std::string& AKind, const std::wstring& AFile) const {
        const std::string out = WideToUtf8(Name(L"readback.json"));
        const std::string command =
            "python3 '" VORN_READ_EXPORTS "' " + AKind + " '" + WideToUtf8(AFile) + "' '" + out + "'";
        // A reader that cannot parse the file must end with a non-zero code; the exception then
        // fails the test instead of letting it compare an old or absent result.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the reader failed: " + command);
        nlohmann::json result = nlohmann::json::parse(LoadFileBytes(Utf8ToWide(out)));
        // The result is removed once parsed, so that it neither counts among the files of the
        // folder nor passes for the answer to a later call.
        fs::remove(out);
        return result;
    }
#endif

    TVornBaseDataExports FExports;
};

TEST_F(ExportTest, CommaSeparatedText) {
    auto ds = Customers();
    // The cursor is moved off the first record, since otherwise a cursor left on the first record
    // would look the same as one put back.
    ds->Next();
    const std::wstring file = Name(L"customers.csv");
    FExports.ExportToCSV(*ds, file, true, L",", L'"');
    // Numbers stand without quotes, and no line break follows the last record of a whole dataset.
    EXPECT_EQ(LoadFileBytes(file), "\"ID\",\"NAME\"\r\n1,\"Smith\"\r\n2,\"Jones\"");
    EXPECT_EQ(ds->RecNo(), 1) << "the cursor goes back";
    EXPECT_FALSE(ds->ControlsDisabled());

    FExports.ExportToCSV(*ds, file, {L"NAME", L"UNKNOWN"}, true, L";", L'\'');
    EXPECT_EQ(LoadFileBytes(file), "'NAME'\r\n'Smith'\r\n'Jones'") << "unknown names are left out";

    // The exports above put the cursor back on the second record, so this edit changes Jones.
    ds->Edit();
    ds->FieldByName(L"NAME").SetAsString(L"Bob \"the\" Builder, Jr.");
    ds->Post();
    FExports.ExportRecordToCSV(*ds, file, false, L",", L'"');
    // A quote inside a value is doubled, and the single record ends in a line break, unlike the
    // last line of a full export.
    EXPECT_EQ(LoadFileBytes(file), "2,\"Bob \"\"the\"\" Builder, Jr.\"\r\n");
#ifndef _WIN32
    FExports.ExportToCSV(*ds, file, true, L",", L'"');
    // CSV carries no types, so the reader returns the number 1 as the text "1".
    EXPECT_EQ(ReadBack("csv", file),
              nlohmann::json::parse(R"([["ID","NAME"],["1","Smith"],["2","Bob \"the\" Builder, Jr."]])"));
#endif

    TVornMemDataSet closed;
    try {
        FExports.ExportToCSV(closed, file, true, L",", L'"');
        ADD_FAILURE() << "no error";
    } catch (const EVornDataExports& e) {
        EXPECT_EQ(e.Message(), L"Data object is not open, export failed.");
    }
}

TEST_F(ExportTest, CommaSeparatedKindsAndLargeNumbers) {
    auto ds = Mixed();
    const std::wstring file = Name(L"mixed.csv");
    FExports.ExportToCSV(*ds, file, {L"CustomerID", L"PAID", L"TOTAL", L"NOTES"}, false, L",", L'"');
    // In the second row the null number is left bare while the null memo becomes a quoted empty
    // text, so quoting follows the field type and not the value.
    EXPECT_EQ(LoadFileBytes(file), "9000000000,\"True\",12.5,\"line1\r\nline2\"\r\n,\"False\",0.1,\"\"");
    FExports.ExportRecordToCSV(*ds, file, false, L",", L'"');
    // Searching backwards from position 0 makes this a test of how the line begins; the fields
    // after PAID are not compared.
    EXPECT_EQ(LoadFileBytes(file).rfind("\"Ann \"\"A\"\" & Co\nLtd\",\"9000000000\",7,\"True\",", 0), 0u)
        << "a large integer is quoted in the one-record form";
}

TEST_F(ExportTest, XmlDataPacket) {
    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"ID", ftInteger}};
    empty.Open();
    // A set without records still gives a complete packet with an empty ROWDATA, so a reader needs
    // no special case.
    EXPECT_EQ(FExports.DatasetToXML(empty, {}, false),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET><ROWDATA></ROWDATA></DATAPACKET>");

    auto ds = Customers();
    // The last argument asks for the schema, where the length comes from the field size, 50. The
    // field list limits the schema and the rows alike.
    EXPECT_EQ(FExports.DatasetToXML(*ds, {L"NAME"}, true),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET>"
              L"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"NAME\" type=\"xs:string\" "
              L"length=\"50\"/></xs:schema><ROWDATA><ROW NAME=\"Smith\"/><ROW NAME=\"Jones\"/></ROWDATA></DATAPACKET>");

    // A skipped row is left out and raises no end event.
    int ends = 0;
    // The start handler decides per row through ASkip. Here record 1 is skipped, which leaves one
    // row and one end event.
    FExports.OnRowExportStart = [](TVornBaseDataExports*, TDataSet& D, bool& ASkip) {
        ASkip = D.FieldByName(L"ID").AsInteger() == 1;
    };
    FExports.OnRowExportEnd = [&](TVornBaseDataExports*, TDataSet&) { ++ends; };
    EXPECT_EQ(FExports.DatasetToXML(*ds, {L"ID"}, false).find(L"<ROWDATA><ROW ID=\"2\"/></ROWDATA>") != std::wstring::npos,
              true);
    EXPECT_EQ(ends, 1);
    // The handlers must go before the next export: Mixed() has no ID field, so FieldByName would
    // raise in the start handler.
    FExports.OnRowExportStart = nullptr;
    FExports.OnRowExportEnd = nullptr;

    auto mixed = Mixed();
    const std::wstring xml = FExports.DatasetToXML(*mixed, {L"FIRST_NAME", L"PAID", L"PHOTO"}, true);
    // A line feed in a value is written as the text #0010, not as an XML character reference, so a
    // parser hands it back in that form. Booleans are upper case here, unlike in CSV, and the blob
    // abc becomes YWJj.
    EXPECT_NE(xml.find(L"FIRST_NAME=\"Ann &quot;A&quot; &amp; Co#0010Ltd\" PAID=\"TRUE\" PHOTO=\"YWJj\""), std::wstring::npos)
        << WideToUtf8(xml);
    EXPECT_NE(xml.find(L"type=\"xs:base64Binary\""), std::wstring::npos);
#ifndef _WIN32
    const std::wstring file = Name(L"mixed.xml");
    FExports.ExportToXML(*mixed, file);
    const nlohmann::json read = ReadBack("xml", file);
    EXPECT_EQ(read["root"], "DATAPACKET");
    EXPECT_EQ(read["rows"].size(), 2u);
    EXPECT_EQ(read["rows"][0]["FIRST_NAME"], "Ann \"A\" & Co#0010Ltd");
    EXPECT_EQ(read["rows"][1]["TOTAL"], "0.1");
    // PLACED is the sixth field, hence index 5. Its third entry is null because a date has no
    // length.
    EXPECT_EQ(read["schema"][5], nlohmann::json::parse(R"(["PLACED", "xs:datetime", null])"));
#endif
}

// A text of single code units (a lone surrogate is one) from code points, the same text in both builds.
std::wstring Units(std::initializer_list<std::uint32_t> ACodes) {
    std::wstring text;
    for (const std::uint32_t c : ACodes) {
        // Where wchar_t has 16 bits, a code point above 0xFFFF needs two units: 0x1F600 less
        // 0x10000 is 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00. Elsewhere it
        // fits in one.
        if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
            text += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<wchar_t>(c);
        }
    }
    return text;
}

// Whether every character of a text is one that XML 1.0 allows (a surrogate pair counts as its code point).
bool AllXmlCharacters(const std::wstring& AText) {
    for (std::size_t i = 0; i < AText.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(AText[i]);
        // A pair is joined and both its units are consumed. A surrogate without its partner stays
        // as it is and fails the range test below, as XML allows none.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
            // For 0xD83D and 0xDE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(AText[++i]) - 0xDC00);
        }
        const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                        (c >= 0x10000 && c <= 0x10FFFF);
        if (!ok) return false;
    }
    return true;
}

// Field names that are no XML names, and values with characters that no XML document can hold: the packet is
// well-formed all the same, names encoded the way common XML tools encode them, and reads back by a standard parser.
TEST_F(ExportTest, XmlPacketIsWellFormedWhateverTheNamesAndValues) {
    struct FieldName {
        std::wstring Field;
        std::wstring Xml;
    };
    // A character that may not stand at its place is written as _x, its hexadecimal code and _, so
    // a space becomes _x0020_. A digit or hyphen needs this only at the start of a name. A name
    // that already looks like such a code gets its underscore encoded, which keeps A_x0020_B
    // distinct from the form of "A B"; _x12_ has too few digits to be mistaken for one.
    const FieldName names[] = {
        {L"ID", L"ID"},
        {L"ORDER_NO", L"ORDER_NO"},
        {L"A B", L"A_x0020_B"},
        {L"x\"<&y", L"x_x0022__x003C__x0026_y"},
        {L"1st", L"_x0031_st"},
        {L"-x", L"_x002D_x"},
        {L"a:b", L"a_x003A_b"},
        {L"xmlns", L"_x0078_mlns"},
        {L"A_x0020_B", L"A_x005F_x0020_B"},
        {L"_x12_", L"_x12_"},
        {L"Pr\u00e9nom", L"Pr\u00e9nom"},
        {L"\u6570\u91cf", L"\u6570\u91cf"},
        {L"\u2070x", L"_x2070_x"},
        {Units({0x1F600, 'a'}), L"_x0001F600_a"},
        {Units({'a', 0xD800}), L"a_xD800_"},
        {L"", L"_"},
        {L"id", L"id"},
        {L"ID", L"ID_1"},  // the second field of that name
    };
    // The list mixes noncharacters, lone surrogates, control characters and a full pair with
    // ordinary text, and puts quotes, < and & right beside the surrogates, where a faulty step
    // over two units would swallow them.
    const std::vector<std::wstring> values = {
        L"plain",
        Units({'a', 0xFFFE, 'b', 0xFFFF, 'c'}),
        Units({'"', 0xD800, '"', 0xDC00, '<'}),
        Units({0xDBFF, '&', 0xDFFF}),
        Units({'t', 0x9, 0x1, 0x1F, 0x7F, 0xB, 'e'}),
        Units({0x1F600, 0xD83D}),
        Units({0xE000, 0xFFFD}),
    };
    TVornMemDataSet ds;
    for (const FieldName& n : names) ds.FieldDefs().push_back({n.Field, ftString, 20});
    // Each record repeats one value in all its fields, so any attribute of a row can stand for the
    // others in the checks below.
    for (const std::wstring& v : values) ds.AppendRecord(std::vector<TFieldValue>(std::size(names), v));
    ds.Open();

    const std::wstring xml = FExports.DatasetToXML(ds, {}, true);
    EXPECT_TRUE(AllXmlCharacters(xml));
    for (const FieldName& n : names) {
        // XmlName sees a single name and cannot know of a duplicate, so it answers ID for the last
        // entry as well. The _1 is added when the packet is put together. The field id needs no
        // suffix, as XML names are case-sensitive.
        EXPECT_EQ(TVornBaseDataExports::XmlName(n.Field), n.Xml == L"ID_1" ? L"ID" : n.Xml) << WideToUtf8(n.Field);
        // The space in front and the =" behind make this match a whole attribute name and not the
        // tail or beginning of a longer one.
        EXPECT_NE(xml.find(L" " + n.Xml + L"=\""), std::wstring::npos) << WideToUtf8(n.Xml);
        EXPECT_NE(xml.find(L"<xs:element name=\"" + n.Xml + L"\""), std::wstring::npos) << WideToUtf8(n.Xml);
    }
    EXPECT_NE(xml.find(L" ID=\"plain\" ORDER_NO=\"plain\""), std::wstring::npos);
    // What XML cannot hold is left out; what it can is kept (escaped where XML wants it).
    EXPECT_NE(xml.find(L" ID=\"abc\""), std::wstring::npos);
    // Both lone surrogates are dropped, yet the quote and the < after them must survive and be
    // escaped.
    EXPECT_NE(xml.find(L" ID=\"&quot;&quot;&lt;\""), std::wstring::npos);
    EXPECT_NE(xml.find(L" ID=\"&amp;\""), std::wstring::npos);
    EXPECT_NE(xml.find(L" ID=\"t\te\""), std::wstring::npos);
    // The pair is kept as one character while the lone 0xD83D after it disappears.
    EXPECT_NE(xml.find(L" ID=\"" + Units({0x1F600}) + L"\""), std::wstring::npos);
    EXPECT_NE(xml.find(L" ID=\"" + Units({0xE000, 0xFFFD}) + L"\""), std::wstring::npos);

    // A field listed twice is one attribute.
    const std::wstring twice = FExports.DatasetToXML(ds, {L"ORDER_NO", L"order_no"}, false);
    EXPECT_NE(twice.find(L"<ROW ORDER_NO=\"plain\"/>"), std::wstring::npos) << WideToUtf8(twice);

#ifndef _WIN32
    const std::wstring file = Name(L"hostile.xml");
    FExports.ExportToXML(ds, file);
    const nlohmann::json read = ReadBack("xml", file);
    // The sizes are asserted before the indexed reads that follow, which would otherwise run on
    // missing rows.
    ASSERT_EQ(read["rows"].size(), values.size());
    ASSERT_EQ(read["schema"].size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(read["schema"][i][0], WideToUtf8(names[i].Xml));
    EXPECT_EQ(read["rows"][0].size(), std::size(names));
    EXPECT_EQ(read["rows"][1]["A_x0020_B"], "abc");
    EXPECT_EQ(read["rows"][2]["_x0078_mlns"], "\"\"<");
    // These four bytes are U+1F600 in UTF-8, read from the renamed second ID field.
    EXPECT_EQ(read["rows"][5]["ID_1"], "\xF0\x9F\x98\x80");
#endif
}

#ifndef _WIN32
// Every character of the Basic Multilingual Plane (and some beyond it) at the start and in the middle of a field
// name: each name comes out as one that a standard XML parser takes.
TEST_F(ExportTest, XmlNamesOfEveryCharacterAreNames) {
    // The packet is put together by hand, so that XmlName is tested by itself, without the
    // renaming of duplicates that a dataset export adds.
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET><ROWDATA>";
    std::vector<std::uint32_t> codes;
    // The range takes in zero, the control characters and all lone surrogates, none of which may
    // appear in a name unencoded.
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) codes.push_back(c);
    for (const std::uint32_t c : {0x10000u, 0x1F600u, 0xEFFFFu, 0x10FFFFu}) codes.push_back(c);
    std::size_t rows = 0;
    // The 65540 codes are spread over rows of 256 attributes, which gives 256 full rows and one
    // with the last four.
    for (std::size_t i = 0; i < codes.size(); i += 256, ++rows) {
        xml += L"<ROW";
        for (std::size_t k = i; k < std::min(codes.size(), i + 256); ++k)
            xml += L" " + TVornBaseDataExports::XmlName(Units({codes[k], 'x', codes[k]})) + L"=\"1\"";
        xml += L"/>";
    }
    xml += L"</ROWDATA></DATAPACKET>";
    const std::wstring file = Name(L"names.xml");
    SaveFileBytes(file, WideToUtf8(xml));
    const nlohmann::json read = ReadBack("xml", file);
    ASSERT_EQ(read["rows"].size(), rows);
    std::size_t attributes = 0;
    for (const auto& row : read["rows"]) attributes += row.size();
    // Two codes of one row that came out alike would repeat an attribute and make the parser
    // refuse the file, so a full count also shows that the names within a row differ.
    EXPECT_EQ(attributes, codes.size()) << "every name is its own";
}
#endif

// Dates that the Windows file time cannot hold (before 1601) are written in all three forms; dates outside the years
// 1 to 9999 are written empty in all three, as the zero date is in JSON.
TEST_F(ExportTest, DatesOfEveryCenturyAndBeyondTheCalendar) {
    TVornMemDataSet ds;
    ds.FieldDefs() = {{L"DT", ftDateTime}, {L"D", ftDate}, {L"T", ftTime}};
    const TDateTime old = EncodeDateTime(1500, 6, 15, 12, 0, 0, 0);
    ds.AppendRecord({old, old, old});
    // The first and third value lie just one day past either end of the calendar; the huge ones
    // would overflow an integer day count if they were converted before the range check.
    for (const double beyond : {EncodeDate(9999, 12, 31) + 1.0, 1e300, EncodeDate(1, 1, 1) - 1.0, -1e300})
        ds.AppendRecord({beyond, beyond, beyond});
    ds.Open();

    const std::wstring xml = FExports.DatasetToXML(ds, {}, false);
    // The match ends after the milliseconds and the next one starts at the closing quote, so
    // whatever the export writes between them is not compared.
    const std::wstring first = L"<ROW DT=\"1500-06-15T12:00:00.000";
    EXPECT_NE(xml.find(first), std::wstring::npos) << WideToUtf8(xml);
    EXPECT_NE(xml.find(L"\" D=\"1500-06-15\" T=\"12:00:00.000Z\"/>"), std::wstring::npos) << WideToUtf8(xml);
    std::size_t empty = 0;
    for (std::size_t at = xml.find(L"<ROW DT=\"\" D=\"\" T=\"\"/>"); at != std::wstring::npos;
         at = xml.find(L"<ROW DT=\"\" D=\"\" T=\"\"/>", at + 1))
        ++empty;
    // One match is expected for each of the four dates beyond the calendar; the row for 1500 is
    // not among them.
    EXPECT_EQ(empty, 4u) << WideToUtf8(xml);

    const nlohmann::json json = nlohmann::json::parse(WideToUtf8(TVornJSONExport().DatasetToJSON(&ds, {}, false, -1, -1, -1, L"rows")));
    // JSON writes the day first, with dashes, whatever the format settings are, while the XML
    // above uses year, month, day.
    EXPECT_EQ(json["rows"][0], nlohmann::json::parse(R"({"dt":"15-06-1500 12:00:00","d":"15-06-1500","t":"12:00:00"})"));
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(json["rows"][i], nlohmann::json::parse(R"({"dt":"","d":"","t":""})")) << i;

    const std::wstring csv = Name(L"dates.csv");
    FExports.ExportToCSV(ds, csv, false, L",", L'"');
    const std::string lines = LoadFileBytes(csv);
    // The first line is cut off here because its date format depends on the settings; the four
    // rows after it have three quoted empty values each.
    EXPECT_EQ(lines.substr(lines.find("\r\n")), "\r\n\"\",\"\",\"\"\r\n\"\",\"\",\"\"\r\n\"\",\"\",\"\"\r\n\"\",\"\",\"\"");
    const TFormatSettings& fs = FormatSettings();
    // CSV follows the current format settings, so the expected line is built with the same
    // conversion functions instead of fixed text.
    EXPECT_EQ(lines.substr(0, lines.find("\r\n")), WideToAnsi(L"\"" + DateTimeToStr(old, fs) + L"\",\"" + DateToStr(old, fs) +
                                                              L"\",\"" + TimeToStr(old, fs) + L"\""));
}

// With 16-bit characters a lone surrogate once took the character after it into the UTF-8 form, so that a quote
// or backslash went out unescaped and a value could add members of its own. Each lone surrogate is U+FFFD now, and
// what follows it is escaped as ever, in both builds.
TEST_F(ExportTest, JsonLoneSurrogatesTakeNothingAlong) {
    // These are the first and last units of the high and of the low surrogate range.
    const std::uint32_t lone[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF};
    struct After {
        std::vector<std::uint32_t> Codes;
        std::string Utf8;
    };
    // Each entry pairs the characters after the surrogate with their expected UTF-8 form. None
    // begins with a low surrogate, since that would complete a pair after 0xD800 or 0xDBFF.
    const After after[] = {{{'"', ',', '"', 'x', '"', ':', '1'}, "\",\"x\":1"},
                           {{'\\', '"'}, "\\\""},
                           {{'\n'}, "\n"},
                           {{0x1}, "\x01"},
                           {{}, ""},
                           {{'a'}, "a"},
                           {{0xD800}, "\xEF\xBF\xBD"},
                           {{0xE9}, "\xC3\xA9"}};
    for (const std::uint32_t unit : lone) {
        for (const After& a : after) {
            std::wstring value = Units({'x', unit});
            for (const std::uint32_t c : a.Codes) value += Units({c});
            TVornMemDataSet ds;
            ds.FieldDefs() = {{L"V", ftString, 40}};
            ds.AppendRecord({value});
            ds.Open();
            // Compact and formatted output are both tried, as the escaping must hold in either.
            for (const bool format : {false, true}) {
                const std::string text = WideToUtf8(TVornJSONExport().DatasetToJSON(&ds, {}, format, -1, -1, -1, L"rows"));
                nlohmann::json json;
                ASSERT_NO_THROW(json = nlohmann::json::parse(text)) << text;
                // If the quote in the first entry went out unescaped, the rest would parse as a
                // second member named x, and the row would have two.
                ASSERT_EQ(json["rows"][0].size(), 1u) << text;
                EXPECT_EQ(json["rows"][0]["v"], "x\xEF\xBF\xBD" + a.Utf8) << text;
            }
        }
    }
    // A surrogate pair is the character it encodes.
    TVornMemDataSet ds;
    ds.FieldDefs() = {{L"V", ftString, 40}};
    // The quotes on both sides show that a pair takes in exactly its own two units and nothing of
    // its neighbours.
    ds.AppendRecord({Units({'"', 0x1F600, '"'})});
    ds.Open();
    EXPECT_EQ(nlohmann::json::parse(WideToUtf8(TVornJSONExport().DatasetToJSON(&ds, {}, false, -1, -1, -1, L"rows")))["rows"][0]["v"],
              "\"\xF0\x9F\x98\x80\"");
}

TEST_F(ExportTest, FailuresLeaveNoFileAndRestoreTheCursor) {
    auto ds = Customers();
    ds->Next();
    const std::wstring file = Name(L"keep.xml");
    // An existing file stands in the way, so the test can tell an untouched target from one that
    // was emptied or half written.
    SaveFileBytes(file, "earlier");
    FExports.OnRowExportEnd = [](TVornBaseDataExports*, TDataSet& D) {
        // The error comes at the end of the first row, when part of the output has already been
        // produced.
        if (D.FieldByName(L"ID").AsInteger() == 1) throw std::runtime_error("handler failure");
    };
    EXPECT_THROW(FExports.ExportToXML(*ds, file), std::runtime_error);
    EXPECT_EQ(LoadFileBytes(file), "earlier");
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_FALSE(ds->ControlsDisabled());
    // The one file is the earlier keep.xml; a temporary file left behind would make it two.
    EXPECT_EQ(Files(), 1u) << "no partial file is left";
    // Without the handler, the next failure can come only from the missing folder.
    FExports.OnRowExportEnd = nullptr;

    EXPECT_THROW(FExports.ExportToCSV(*ds, Name(L"missing/x.csv"), true, L",", L'"'), EFCreateError);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(ExportTest, JsonDocument) {
    auto ds = Mixed();
    const TVornJSONExport json;
    const std::wstring paged = json.DatasetToJSON(ds.get(), {L"ORDER__NO"}, false, 1, 3, 250, L"rows");
    // The page, the number of pages and the total are passed through as given, while recordCount
    // is the number of rows written, 2. The double underscore in ORDER__NO acts like a single one.
    EXPECT_EQ(paged, L"{\"pages\":3,\"page\":1,\"totalRecordCount\":250,\"recordCount\":2,\"rows\":[{\"orderNo\":7},{\"orderNo\":8}]}");
    // Arguments of -1 leave out the paging members altogether. The last argument names the array.
    EXPECT_EQ(json.DatasetToJSON(ds.get(), {L"PLACED"}, false, -1, -1, -1, L"data"),
              L"{\"recordCount\":2,\"data\":[{\"placed\":\"25-12-2019 14:30:00\"},{\"placed\":\"\"}]}");
    EXPECT_EQ(json.DatasetToJSON(nullptr, {}, false, -1, -1, -1, L"rows"), L"");
    // An unknown field raises here, whereas the CSV export quietly leaves it out.
    EXPECT_THROW(json.DatasetToJSON(ds.get(), {L"NOPE"}, false, -1, -1, -1, L"rows"), EDatabaseError);
    EXPECT_EQ(json.ValueToJSON(5, L"count", false), L"{\"count\":5}");
    // Capitals come from underscores alone: without one the whole name is lower case, so the
    // original capitals of CustomerID are lost. In the next case the space is dropped and does not
    // start a new word.
    EXPECT_EQ(TVornJSONExport::MemberName(L"CustomerID"), L"customerid");
    EXPECT_EQ(TVornJSONExport::MemberName(L"FIRST NAME_x"), L"firstnameX");

    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"ID", ftInteger}};
    empty.Open();
    // Without records the array is missing, not empty, so a reader has to check recordCount or the
    // member first.
    EXPECT_EQ(json.DatasetToJSON(&empty, {}, false, -1, -1, -1, L"rows"), L"{\"recordCount\":0}");

#ifndef _WIN32
    const std::wstring file = Name(L"mixed.json");
    FExports.ExportToJSON(*ds, file, {});
    const nlohmann::json read = ReadBack("json", file);
    EXPECT_EQ(read["recordCount"], 2);
    EXPECT_FALSE(read.contains("page"));
    EXPECT_EQ(read["rows"][0]["firstName"], "Ann \"A\" & Co\nLtd");
    // The value must arrive as a JSON number in full, although it is larger than a 32-bit integer
    // can hold.
    EXPECT_EQ(read["rows"][0]["customerid"], 9000000000LL);
    EXPECT_EQ(read["rows"][0]["paid"], true);
    EXPECT_EQ(read["rows"][0]["total"], 12.5);
    EXPECT_EQ(read["rows"][0]["photo"], "YWJj");
    EXPECT_TRUE(read["rows"][1]["customerid"].is_null()) << "a missing number is null, not 0";
    EXPECT_EQ(read["rows"][1]["total"], 0.1);
#endif
}

#ifndef _WIN32
TEST_F(ExportTest, AnSQLiteQueryExported) {
    TVornSQLiteDatabase db(Name(L"rows.db"));
    db.Execute(L"CREATE TABLE rows (ID INTEGER, NAME VARCHAR(20), SEEN DATETIME);"
               L"INSERT INTO rows VALUES (1, 'Ann, \"A\"', '2019-12-25 14:30:00.000'), (2, NULL, NULL);");
    TVornSQLiteDataSet ds(db);
    ds.SetSQL(L"SELECT ID, NAME, SEEN FROM rows ORDER BY ID");
    ds.Open();
    const std::wstring csv = Name(L"rows.csv"), json = Name(L"rows.json");
    FExports.ExportToCSV(ds, csv, true, L",", L'"');
    // Row 0 holds the headings, so this is the name in the first record; its comma and quotes must
    // not split it into further columns.
    EXPECT_EQ(ReadBack("csv", csv)[1][1], "Ann, \"A\"");
    FExports.ExportToJSON(ds, json, {});
    const nlohmann::json read = ReadBack("json", json);
    EXPECT_EQ(read["rows"][0]["seen"], "25-12-2019 14:30:00");
    // A null text is written as an empty string, while the null number in the test above came out
    // as null.
    EXPECT_EQ(read["rows"][1]["name"], "");
    EXPECT_EQ(read["rows"].size(), 2u);
}
#endif

}  // namespace
