// A data set over an SQLite database (native build): the rows of a query, read-only, or of a table, whose edits
// (Post, Delete) are written back by row id. The rows are read once when the data set opens.
#pragma once

#include <memory>
#include <string>

#include "VornDataSet.h"

struct sqlite3;

namespace vorn {

// One open SQLite database file. Errors raise EDatabaseError with SQLite's message.
class TVornSQLiteDatabase {
public:
    explicit TVornSQLiteDatabase(const std::wstring& AFileName);
    ~TVornSQLiteDatabase();
    TVornSQLiteDatabase(const TVornSQLiteDatabase&) = delete;
    TVornSQLiteDatabase& operator=(const TVornSQLiteDatabase&) = delete;

    // Runs statements that return no rows (several, separated by semicolons).
    void Execute(const std::wstring& ASQL);
    sqlite3* Handle() const noexcept { return FHandle; }

private:
    sqlite3* FHandle = nullptr;
};

class TVornSQLiteDataSet : public TDataSet {
public:
    explicit TVornSQLiteDataSet(TVornSQLiteDatabase& ADatabase, TComponent* AOwner = nullptr);
    ~TVornSQLiteDataSet() override;

    // The rows of a query (read-only: its fields cannot be modified and Post raises).
    void SetSQL(const std::wstring& ASQL);
    // All rows of a table, in row-id order; posted edits are written back.
    void SetTableName(const std::wstring& ATableName);

protected:
    void SourceOpen() override;
    void SourceClose() override;
    long long SourceRecordCount() const override;
    const TFieldValue& SourceValue(long long ARecord, int AField) const override;
    long long SourcePost(long long ARecord, long long AInsertAt, std::vector<TFieldValue>& AValues) override;
    void SourceDelete(long long ARecord) override;

private:
    struct TRows;
    TVornSQLiteDatabase& FDatabase;
    std::wstring FSQL;
    std::wstring FTableName;
    std::unique_ptr<TRows> FRows;
};

}  // namespace vorn
