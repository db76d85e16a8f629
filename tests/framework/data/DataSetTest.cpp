/*
 * Checks the dataset layer twice over: first the in-memory set, with its cursor, fields, edit
 * states and bookmarks, then sets that read and write an SQLite file. The memory tests each start
 * from a fresh People() set, opened with the cursor on the first record, so their changes do not
 * reach one another. An edit follows a fixed course: Edit, Insert or Append opens a buffer, the
 * field setters fill it, and Post stores it or Cancel drops it. The SQLite tests run outside
 * Windows only, each with a temporary database of its own.
 */
#include "VornBase64.h"
#include "VornDataFields.h"
#include "VornDataSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <filesystem>
#include <random>

#include "VornSQLiteDataSet.h"
#endif

using namespace vorn;

namespace {

std::unique_ptr<TVornMemDataSet> People() {
    auto ds = std::make_unique<TVornMemDataSet>();
    ds->FieldDefs() = {{L"ID", ftInteger}, {L"NAME", ftString, 30}, {L"BORN", ftDate}, {L"ACTIVE", ftBoolean},
                       {L"PHOTO", ftBlob}};
    ds->AppendRecord({1LL, std::wstring(L"Ann"), EncodeDate(1990, 5, 17), true, std::string("\x01\x02", 2)});
    // A record may be shorter than the field list: PHOTO is not given here and reads as null,
    // which the Base64 test relies on.
    ds->AppendRecord({2LL, std::wstring(L"Bob"), std::monostate{}, false});
    // The blank name and the text in a Boolean field are deliberate: they feed the checks for
    // empty fields and for conversion on loading.
    ds->AppendRecord({3LL, std::wstring(L"  "), EncodeDate(2001, 1, 2), std::wstring(L"True")});
    ds->Open();
    return ds;
}

std::vector<std::wstring> Names(TDataSet& ADataSet) {
    std::vector<std::wstring> names;
    // The walk leaves the cursor at the end, so callers must call First or set a position before
    // they read a record again.
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) names.push_back(ADataSet.FieldByName(L"name").AsString());
    return names;
}

TEST(DataSet, CursorFieldsAndTexts) {
    auto ds = People();
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(Names(*ds), (std::vector<std::wstring>{L"Ann", L"Bob", L"  "}));
    EXPECT_TRUE(ds->Eof());
    ds->First();
    TField& born = ds->FieldByName(L"BORN");
    EXPECT_EQ(born.AsDateTime(), EncodeDate(1990, 5, 17));
    EXPECT_EQ(ds->FieldByName(L"ACTIVE").AsString(), L"True");
    EXPECT_EQ(ds->FieldByName(L"ID").AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName(L"PHOTO").DisplayText(), L"(BLOB)");
    EXPECT_EQ(ds->FieldByName(L"PHOTO").AsBytes(), std::string("\x01\x02", 2));
    EXPECT_EQ(ds->FindField(L"missing"), nullptr);
    EXPECT_THROW(ds->FieldByName(L"missing"), EDatabaseError);

    // A field's text can be replaced for display.
    ds->FieldByName(L"NAME").OnGetText = [](const TField&, std::wstring& AText, bool ADisplay) {
        // Only display text is changed. Without the test of ADisplay, AsString would return the
        // brackets as well, and they could end up in stored or exported data.
        if (ADisplay) AText = L"<" + AText + L">";
    };
    EXPECT_EQ(ds->FieldByName(L"NAME").DisplayText(), L"<Ann>");
    EXPECT_EQ(ds->FieldByName(L"NAME").AsString(), L"Ann");

    ds->Next();
    EXPECT_TRUE(ds->FieldByName(L"BORN").IsNull());
    EXPECT_EQ(ds->FieldByName(L"BORN").AsString(), L"");
    EXPECT_TRUE(IsFieldEmpty(&ds->FieldByName(L"BORN")));
    ds->Next();
    EXPECT_TRUE(IsFieldEmpty(&ds->FieldByName(L"NAME"))) << "blank text is empty";
    EXPECT_FALSE(IsFieldEmpty(&ds->FieldByName(L"ID")));
    // A missing field does not count as empty, so callers have to tell the two cases apart
    // themselves.
    EXPECT_FALSE(IsFieldEmpty(nullptr));
    EXPECT_TRUE(ds->FieldByName(L"ACTIVE").AsBoolean()) << "converted when loaded";
}

TEST(DataSet, EditInsertDeleteAndBookmarks) {
    auto ds = People();
    ds->Next();
    const TBookmark bob = ds->GetBookmark();
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    ds->FieldByName(L"NAME").SetAsString(L"Robert");
    EXPECT_EQ(ds->FieldByName(L"NAME").AsString(), L"Robert") << "the edit buffer is read while editing";
    EXPECT_THROW(ds->Next(), EDatabaseError) << "no move while editing";
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName(L"NAME").AsString(), L"Bob");
    ds->Edit();
    ds->FieldByName(L"ID").SetAsString(L"20");
    // The failed conversion must leave the buffer alone: the 20 set just before is what Post
    // stores.
    EXPECT_THROW(ds->FieldByName(L"ID").SetAsString(L"x"), EConvertError);
    ds->Post();
    EXPECT_EQ(ds->FieldByName(L"ID").AsInteger(), 20);

    ds->First();
    ds->Insert();
    ds->FieldByName(L"NAME").SetAsString(L"Zed");
    ds->Post();
    // Insert puts the new record before the current one, here the first, and record numbers start
    // at 0.
    EXPECT_EQ(ds->RecNo(), 0);
    ds->Append();
    ds->FieldByName(L"NAME").SetAsString(L"Last");
    ds->Post();
    EXPECT_EQ(Names(*ds), (std::vector<std::wstring>{L"Zed", L"Ann", L"Bob", L"  ", L"Last"}));
    EXPECT_THROW(ds->FieldByName(L"NAME").SetAsString(L"x"), EDatabaseError) << "not in edit state";

    // Positions count from 0, so 2 is Bob now that Zed stands in front.
    ds->GotoBookmark(TBookmark{2});
    ds->Delete();
    EXPECT_EQ(Names(*ds), (std::vector<std::wstring>{L"Zed", L"Ann", L"  ", L"Last"}));
    // Bookmarks go by position, not by record: bob was taken at position 1, which still exists
    // although Bob himself is deleted. A kept bookmark may therefore point to another record after
    // an insert or delete.
    EXPECT_TRUE(ds->BookmarkValid(bob));
    EXPECT_FALSE(ds->BookmarkValid(TBookmark{9}));
    EXPECT_THROW(ds->GotoBookmark(TBookmark{9}), EDatabaseError);

    ds->DisableControls();
    ds->DisableControls();
    // The calls nest: after two disables, one enable is not enough, so each DisableControls needs
    // its own EnableControls.
    ds->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());

    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"A", ftInteger}};
    empty.Open();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Eof() && empty.Bof());
    // A field can be read without any record and is then null, so no check for an empty set is
    // needed first.
    EXPECT_TRUE(empty.Fields(0).IsNull());
}

TEST(DataSet, Base64FieldForms) {
    auto ds = People();
    const TBase64 base64;
    // The starting text makes sure that the call really writes its result, and that a null blob
    // later clears it instead of leaving the old value.
    std::wstring text = L"before";
    EXPECT_TRUE(base64.FieldToBase64(ds->FieldByName(L"PHOTO"), text));
    EXPECT_EQ(text, L"AQI=");
    ds->Next();
    EXPECT_FALSE(base64.FieldToBase64(ds->FieldByName(L"PHOTO"), text)) << "a null blob";
    EXPECT_EQ(text, L"");
    ds->Edit();
    EXPECT_TRUE(base64.Base64ToField(L"YWJj", ds->FieldByName(L"PHOTO")));
    // Three characters are no complete Base64 group of four. The error has to come before the
    // field is touched, since Post then stores the abc from the call above.
    EXPECT_THROW(base64.Base64ToField(L"YWJ", ds->FieldByName(L"PHOTO")), EBase64Error);
    ds->Post();
    EXPECT_EQ(ds->FieldByName(L"PHOTO").AsBytes(), "abc") << "bad text left the field as it was";
}

#ifndef _WIN32
class SQLiteDataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random number keeps test runs that go on at the same time from sharing a file.
        FFile = std::filesystem::temp_directory_path() / ("vorn_sqlite_" + std::to_string(rd()) + ".db");
        FDatabase = std::make_unique<TVornSQLiteDatabase>(Utf8ToWide(FFile.string()));
        FDatabase->Execute(
            L"CREATE TABLE \"people\" (ID INTEGER, NAME VARCHAR(30), BORN DATE, SEEN DATETIME, ACTIVE BOOLEAN, "
            L"SCORE REAL, PHOTO BLOB);"
            L"INSERT INTO people VALUES (1, 'Ann', '1990-05-17', '2020-01-02 03:04:05.006', 1, 1.5, x'0102');"
            L"INSERT INTO people VALUES (2, 'Bob', NULL, NULL, 0, NULL, NULL);");
    }
    void TearDown() override {
        // The connection is closed first, because the file should not be removed while the
        // database is still open on it.
        FDatabase.reset();
        std::error_code ec;
        // With an error code, remove reports a failure without throwing, so the cleanup cannot
        // raise an exception of its own.
        std::filesystem::remove(FFile, ec);
    }
    std::filesystem::path FFile;
    std::unique_ptr<TVornSQLiteDatabase> FDatabase;
};

TEST_F(SQLiteDataSetTest, TableRowsTypedAndEditsWrittenBack) {
    TVornSQLiteDataSet ds(*FDatabase);
    ds.SetTableName(L"people");
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 7);
    EXPECT_EQ(ds.FieldByName(L"NAME").DataType(), ftWideString);
    // SQLite itself does not enforce the length; the 30 has to come from the declared column type,
    // VARCHAR(30).
    EXPECT_EQ(ds.FieldByName(L"NAME").Size(), 30);
    EXPECT_EQ(ds.FieldByName(L"BORN").AsDateTime(), EncodeDate(1990, 5, 17));
    EXPECT_EQ(ds.FieldByName(L"SEEN").AsDateTime(), EncodeDateTime(2020, 1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(ds.FieldByName(L"ACTIVE").AsBoolean());
    EXPECT_EQ(ds.FieldByName(L"SCORE").AsFloat(), 1.5);
    EXPECT_EQ(ds.FieldByName(L"PHOTO").AsBytes(), std::string("\x01\x02", 2));

    ds.Next();
    ds.Edit();
    // Both kinds of quote are used, as either could break a statement put together from text when
    // the row is written back.
    ds.FieldByName(L"NAME").SetAsString(L"Bob \"the\" 'builder'");
    ds.FieldByName(L"BORN").SetAsDateTime(EncodeDate(1985, 12, 31));
    ds.Post();
    ds.Append();
    ds.FieldByName(L"ID").SetAsInteger(3);
    ds.FieldByName(L"NAME").SetAsString(L"Cy");
    ds.Post();
    ds.First();
    ds.Delete();
    ds.Close();

    // A second dataset reads the table afresh, which shows that the update, insert and delete
    // reached the database and not just the memory of the first one.
    TVornSQLiteDataSet query(*FDatabase);
    query.SetSQL(L"SELECT ID, NAME, BORN FROM people ORDER BY ID");
    query.Open();
    std::vector<std::wstring> rows;
    for (; !query.Eof(); query.Next())
        rows.push_back(query.Fields(0).AsString() + L"|" + query.Fields(1).AsString() + L"|" +
                       (query.Fields(2).IsNull() ? L"-" : L"date"));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"2|Bob \"the\" 'builder'|date", L"3|Cy|-"}));
    query.First();
    query.Edit();
    // Edit itself is accepted on a query; it is the write to a field that raises, so Cancel is
    // still needed to leave the edit state.
    EXPECT_THROW(query.Fields(1).SetAsString(L"x"), EDatabaseError) << "a query's rows are read-only";
    query.Cancel();

    TVornSQLiteDataSet odd(*FDatabase);
    odd.SetTableName(L"people\"; DROP TABLE people; --");
    EXPECT_THROW(odd.Open(), EDatabaseError) << "the name stays a name";
    TVornSQLiteDataSet again(*FDatabase);
    again.SetTableName(L"people");
    again.Open();
    // Ann was deleted and Cy added, which leaves two rows, and the odd table name has not removed
    // the table.
    EXPECT_EQ(again.RecordCount(), 2);
}
#endif

}  // namespace
