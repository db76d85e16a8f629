#include "JSONExport.h"
#include "VornBaseDataExports.h"
#include "VornClasses.h"
#include "VornDataSet.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <nlohmann/json.hpp>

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
    ds->FieldDefs() = {{L"FIRST_NAME", ftString, 20}, {L"CustomerID", ftLargeint}, {L"ORDER__NO", ftInteger},
                       {L"PAID", ftBoolean},          {L"TOTAL", ftFloat},         {L"PLACED", ftDateTime},
                       {L"NOTES", ftMemo},            {L"PHOTO", ftBlob}};
    ds->AppendRecord({std::wstring(L"Ann \"A\" & Co\nLtd"), 9000000000LL, 7LL, true, 12.5,
                      EncodeDateTime(2019, 12, 25, 14, 30, 0, 0), std::wstring(L"line1\r\nline2"), std::string("abc")});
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
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the reader failed: " + command);
        nlohmann::json result = nlohmann::json::parse(LoadFileBytes(Utf8ToWide(out)));
        fs::remove(out);
        return result;
    }
#endif

    TVornBaseDataExports FExports;
};

TEST_F(ExportTest, CommaSeparatedText) {
    auto ds = Customers();
    ds->Next();
    const std::wstring file = Name(L"customers.csv");
    FExports.ExportToCSV(*ds, file, true, L",", L'"');
    EXPECT_EQ(LoadFileBytes(file), "\"ID\",\"NAME\"\r\n1,\"Smith\"\r\n2,\"Jones\"");
    EXPECT_EQ(ds->RecNo(), 1) << "the cursor goes back";
    EXPECT_FALSE(ds->ControlsDisabled());

    FExports.ExportToCSV(*ds, file, {L"NAME", L"UNKNOWN"}, true, L";", L'\'');
    EXPECT_EQ(LoadFileBytes(file), "'NAME'\r\n'Smith'\r\n'Jones'") << "unknown names are left out";

    ds->Edit();
    ds->FieldByName(L"NAME").SetAsString(L"Bob \"the\" Builder, Jr.");
    ds->Post();
    FExports.ExportRecordToCSV(*ds, file, false, L",", L'"');
    EXPECT_EQ(LoadFileBytes(file), "2,\"Bob \"\"the\"\" Builder, Jr.\"\r\n");
#ifndef _WIN32
    FExports.ExportToCSV(*ds, file, true, L",", L'"');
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
    EXPECT_EQ(LoadFileBytes(file), "9000000000,\"True\",12.5,\"line1\r\nline2\"\r\n,\"False\",0.1,\"\"");
    FExports.ExportRecordToCSV(*ds, file, false, L",", L'"');
    EXPECT_EQ(LoadFileBytes(file).rfind("\"Ann \"\"A\"\" & Co\nLtd\",\"9000000000\",7,\"True\",", 0), 0u)
        << "a large integer is quoted in the one-record form";
}

TEST_F(ExportTest, XmlDataPacket) {
    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"ID", ftInteger}};
    empty.Open();
    EXPECT_EQ(FExports.DatasetToXML(empty, {}, false),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET><ROWDATA></ROWDATA></DATAPACKET>");

    auto ds = Customers();
    EXPECT_EQ(FExports.DatasetToXML(*ds, {L"NAME"}, true),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET>"
              L"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"NAME\" type=\"xs:string\" "
              L"length=\"50\"/></xs:schema><ROWDATA><ROW NAME=\"Smith\"/><ROW NAME=\"Jones\"/></ROWDATA></DATAPACKET>");

    // A skipped row is left out and raises no end event.
    int ends = 0;
    FExports.OnRowExportStart = [](TVornBaseDataExports*, TDataSet& D, bool& ASkip) {
        ASkip = D.FieldByName(L"ID").AsInteger() == 1;
    };
    FExports.OnRowExportEnd = [&](TVornBaseDataExports*, TDataSet&) { ++ends; };
    EXPECT_EQ(FExports.DatasetToXML(*ds, {L"ID"}, false).find(L"<ROWDATA><ROW ID=\"2\"/></ROWDATA>") != std::wstring::npos,
              true);
    EXPECT_EQ(ends, 1);
    FExports.OnRowExportStart = nullptr;
    FExports.OnRowExportEnd = nullptr;

    auto mixed = Mixed();
    const std::wstring xml = FExports.DatasetToXML(*mixed, {L"FIRST_NAME", L"PAID", L"PHOTO"}, true);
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
    EXPECT_EQ(read["schema"][5], nlohmann::json::parse(R"(["PLACED", "xs:datetime", null])"));
#endif
}

TEST_F(ExportTest, XmlFieldNamesAreEscaped) {
    TVornMemDataSet ds;
    ds.FieldDefs() = {{L"A\"<&B", ftString, 5}};
    ds.AppendRecord({std::wstring(L"x")});
    ds.Open();
    EXPECT_NE(FExports.DatasetToXML(ds, {}, true).find(L"<ROW A&quot;&lt;&amp;B=\"x\"/>"), std::wstring::npos);
}

TEST_F(ExportTest, FailuresLeaveNoFileAndRestoreTheCursor) {
    auto ds = Customers();
    ds->Next();
    const std::wstring file = Name(L"keep.xml");
    SaveFileBytes(file, "earlier");
    FExports.OnRowExportEnd = [](TVornBaseDataExports*, TDataSet& D) {
        if (D.FieldByName(L"ID").AsInteger() == 1) throw std::runtime_error("handler failure");
    };
    EXPECT_THROW(FExports.ExportToXML(*ds, file), std::runtime_error);
    EXPECT_EQ(LoadFileBytes(file), "earlier");
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(Files(), 1u) << "no partial file is left";
    FExports.OnRowExportEnd = nullptr;

    EXPECT_THROW(FExports.ExportToCSV(*ds, Name(L"missing/x.csv"), true, L",", L'"'), EFCreateError);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(ExportTest, JsonDocument) {
    auto ds = Mixed();
    const TVornJSONExport json;
    const std::wstring paged = json.DatasetToJSON(ds.get(), {L"ORDER__NO"}, false, 1, 3, 250, L"rows");
    EXPECT_EQ(paged, L"{\"pages\":3,\"page\":1,\"totalRecordCount\":250,\"recordCount\":2,\"rows\":[{\"orderNo\":7},{\"orderNo\":8}]}");
    EXPECT_EQ(json.DatasetToJSON(ds.get(), {L"PLACED"}, false, -1, -1, -1, L"data"),
              L"{\"recordCount\":2,\"data\":[{\"placed\":\"25-12-2019 14:30:00\"},{\"placed\":\"\"}]}");
    EXPECT_EQ(json.DatasetToJSON(nullptr, {}, false, -1, -1, -1, L"rows"), L"");
    EXPECT_THROW(json.DatasetToJSON(ds.get(), {L"NOPE"}, false, -1, -1, -1, L"rows"), EDatabaseError);
    EXPECT_EQ(json.ValueToJSON(5, L"count", false), L"{\"count\":5}");
    EXPECT_EQ(TVornJSONExport::MemberName(L"CustomerID"), L"customerid");
    EXPECT_EQ(TVornJSONExport::MemberName(L"FIRST NAME_x"), L"firstnameX");

    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"ID", ftInteger}};
    empty.Open();
    EXPECT_EQ(json.DatasetToJSON(&empty, {}, false, -1, -1, -1, L"rows"), L"{\"recordCount\":0}");

#ifndef _WIN32
    const std::wstring file = Name(L"mixed.json");
    FExports.ExportToJSON(*ds, file, {});
    const nlohmann::json read = ReadBack("json", file);
    EXPECT_EQ(read["recordCount"], 2);
    EXPECT_FALSE(read.contains("page"));
    EXPECT_EQ(read["rows"][0]["firstName"], "Ann \"A\" & Co\nLtd");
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
    EXPECT_EQ(ReadBack("csv", csv)[1][1], "Ann, \"A\"");
    FExports.ExportToJSON(ds, json, {});
    const nlohmann::json read = ReadBack("json", json);
    EXPECT_EQ(read["rows"][0]["seen"], "25-12-2019 14:30:00");
    EXPECT_EQ(read["rows"][1]["name"], "");
    EXPECT_EQ(read["rows"].size(), 2u);
}
#endif

}  // namespace
