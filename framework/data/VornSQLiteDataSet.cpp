/*
 * Loads the whole result of a query, or a whole table, into memory when the data set opens, and
 * serves field values from that copy. Opening prepares one statement, derives the field
 * definitions from its columns, then turns each row into typed values. A table also keeps each
 * row's rowid, by which posts and deletes find the row again; query results refuse both. Writes
 * run in the database first and reach the copy only after they succeed, so a failed statement
 * leaves the copy as it was. Errors from SQLite surface as EDatabaseError.
 */
#include "VornSQLiteDataSet.h"

#include <sqlite3.h>

#include <cstdio>

namespace vorn {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so this must run directly after the
// failing call, before another one replaces the message.
[[noreturn]] void RaiseSQLite(sqlite3* ADb, const std::wstring& AWhat) {
    throw EDatabaseError(AWhat + L": " + Utf8ToWide(ADb ? sqlite3_errmsg(ADb) : "out of memory"));
}

// A statement, finalised with its owner.
class TStatement {
public:
    // When preparing fails the constructor throws and the destructor does not run; nothing leaks,
    // because SQLite leaves FStmt null on an error.
    TStatement(sqlite3* ADb, const std::wstring& ASQL) : FDb(ADb) {
        const std::string sql = WideToUtf8(ASQL);
        if (sqlite3_prepare_v2(ADb, sql.c_str(), static_cast<int>(sql.size()), &FStmt, nullptr) != SQLITE_OK)
            RaiseSQLite(ADb, L"Cannot prepare the statement");
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    sqlite3_stmt* get() const noexcept { return FStmt; }
    // True while a row is ready to read, false once the statement has finished. Text and blob
    // pointers taken from the row are valid only until the next Step, so callers copy them first.
    bool Step() {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        RaiseSQLite(FDb, L"Cannot run the statement");
    }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

// An identifier between double quotes, inner quotes doubled: a table or column name never changes the statement.
std::wstring QuoteIdentifier(const std::wstring& AName) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : AName) {
        // The name a"b comes out as "a""b", which SQL reads as one identifier.
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

// Picks a field type by looking for parts of the declared column type, in upper case; the first
// match wins, so the order of the tests matters.
TFieldType TypeFromDeclaration(const char* ADeclared, int& ASize) {
    ASize = 0;
    const std::wstring t = UpperCase(Utf8ToWide(ADeclared ? ADeclared : ""));
    const auto has = [&](const wchar_t* APart) { return t.find(APart) != std::wstring::npos; };
    if (has(L"BOOL")) return ftBoolean;
    // Must precede the two tests below: DATETIME contains both DATE and TIME, and TIMESTAMP
    // contains TIME.
    if (has(L"DATETIME") || has(L"TIMESTAMP")) return ftDateTime;
    if (has(L"DATE")) return ftDate;
    if (has(L"TIME")) return ftTime;
    if (has(L"INT")) return ftLargeint;
    if (has(L"REAL") || has(L"FLOA") || has(L"DOUB")) return ftFloat;
    if (has(L"DECIMAL") || has(L"NUMERIC")) return ftBCD;
    // An empty declaration is usual for a computed column such as count(*), which has no declared
    // type; it is treated as text.
    if (has(L"BLOB") || t.empty()) return t.empty() ? ftWideString : ftBlob;
    if (has(L"CHAR") || has(L"TEXT") || has(L"CLOB")) {
        const std::size_t open = t.find(L'(');
        // For VARCHAR(40) the parenthesis is at 7 and its partner at 10, so two characters, "40",
        // are read and the size is 40. Plain TEXT has no parenthesis, keeps size 0 and becomes a
        // memo.
        if (open != std::wstring::npos) ASize = StrToIntDef(t.substr(open + 1, t.find(L')') - open - 1), 0);
        return ASize > 0 ? ftWideString : ftWideMemo;
    }
    return ftWideString;
}

// Dates and times are stored as text, "yyyy-mm-dd hh:nn:ss.zzz" (the parts the type has), local time.
std::string DateText(TFieldType AType, TDateTime AValue) {
    int y, m, d, h, n, s, z;
    DecodeDateTime(AValue, y, m, d, h, n, s, z);
    char buffer[40];
    // The zero padding keeps the texts in time order when SQLite compares them as strings, for
    // four-digit years. A full value looks like 2024-03-05 14:07:09.250.
    if (AType == ftDate)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    else if (AType == ftTime)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", h, n, s, z);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, z);
    return buffer;
}

// Tries a date with an optional time, then a time alone. AValue is set only when the answer is
// true.
bool ParseDateText(const std::string& AText, TDateTime& AValue) {
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
    TDateTime date = 0, time = 0;
    // sscanf answers how many numbers it read: 2024-03-05 gives three and leaves the time at zero,
    // while 14:07 stops after one and goes on to the time-only form.
    if (std::sscanf(AText.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &m, &d, &h, &n, &s, &z) >= 3) {
        if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, s, z, time)) return false;
        // In a TDateTime before day zero the fraction still counts the time of day forwards, so it
        // is subtracted: day -1 at 06:00 is -1 - 0.25 = -1.25, not -0.75.
        AValue = date < 0 ? date - time : date + time;
        return true;
    }
    h = n = s = z = 0;
    if (std::sscanf(AText.c_str(), "%d:%d:%d.%d", &h, &n, &s, &z) >= 2 && TryEncodeTime(h, n, s, z, time)) {
        AValue = time;
        return true;
    }
    return false;
}

// SQLite keeps a type with each value, not just with the column, so the stored type selects the
// reader and the field type only adjusts the result.
TFieldValue ReadColumn(sqlite3_stmt* AStmt, int AColumn, TFieldType AType) {
    switch (sqlite3_column_type(AStmt, AColumn)) {
        case SQLITE_NULL: return std::monostate{};
        case SQLITE_INTEGER: {
            const long long v = sqlite3_column_int64(AStmt, AColumn);
            if (AType == ftBoolean) return v != 0;
            if (AType == ftFloat || AType == ftBCD || AType == ftCurrency) return static_cast<double>(v);
            return v;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(AStmt, AColumn);
            if (IsIntegerFieldType(AType)) return static_cast<long long>(v);
            return v;
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(AStmt, AColumn));
            // SQLite gives a null pointer for a blob of length zero; the empty literal stands in
            // for it, so the result is an empty blob, not a null.
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(AStmt, AColumn)));
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(AStmt, AColumn));
            // The byte count is asked for after sqlite3_column_text, so that it measures the UTF-8
            // form just fetched.
            const std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(AStmt, AColumn)));
            if (AType == ftDate || AType == ftTime || AType == ftDateTime) {
                TDateTime value = 0;
                // Text that does not parse as a date falls through and is returned as text, so its
                // content is kept.
                if (ParseDateText(text, value)) return value;
            }
            if (AType == ftBlob) return text;
            return Utf8ToWide(text);
        }
    }
}

// AIndex counts from 1, as SQLite's parameters do. AType matters only for a double, which may be a
// date to store as text or a plain number.
void Bind(sqlite3* ADb, sqlite3_stmt* AStmt, int AIndex, const TFieldValue& AValue, TFieldType AType) {
    int rc = SQLITE_OK;
    if (AValue.index() == 0) {
        rc = sqlite3_bind_null(AStmt, AIndex);
    } else if (const auto* i = std::get_if<long long>(&AValue)) {
        rc = sqlite3_bind_int64(AStmt, AIndex, *i);
    } else if (const auto* b = std::get_if<bool>(&AValue)) {
        rc = sqlite3_bind_int(AStmt, AIndex, *b ? 1 : 0);
    } else if (const auto* d = std::get_if<double>(&AValue)) {
        if (AType == ftDate || AType == ftTime || AType == ftDateTime) {
            const std::string text = DateText(AType, *d);
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the local string is gone
            // before the statement runs.
            rc = sqlite3_bind_text(AStmt, AIndex, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_double(AStmt, AIndex, *d);
        }
    } else if (const auto* s = std::get_if<std::wstring>(&AValue)) {
        const std::string text = WideToUtf8(*s);
        rc = sqlite3_bind_text(AStmt, AIndex, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
        const std::string& bytes = std::get<std::string>(AValue);
        rc = sqlite3_bind_blob(AStmt, AIndex, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) RaiseSQLite(ADb, L"Cannot bind a value");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TVornSQLiteDatabase

TVornSQLiteDatabase::TVornSQLiteDatabase(const std::wstring& AFileName) {
    // Creates the file when it does not exist.
    if (sqlite3_open_v2(WideToUtf8(AFileName).c_str(), &FHandle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still yields a handle, which must be closed here because the
        // destructor will not run. The message is copied first, since it belongs to the handle.
        const std::wstring message = Utf8ToWide(FHandle ? sqlite3_errmsg(FHandle) : "out of memory");
        sqlite3_close(FHandle);
        throw EDatabaseError(L"Cannot open the database \"" + AFileName + L"\": " + message);
    }
}

TVornSQLiteDatabase::~TVornSQLiteDatabase() { sqlite3_close(FHandle); }

// Runs one or more statements separated by semicolons and drops any rows they return. Rows already
// loaded by an open data set do not change.
void TVornSQLiteDatabase::Execute(const std::wstring& ASQL) {
    char* error = nullptr;
    if (sqlite3_exec(FHandle, WideToUtf8(ASQL).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::wstring message = Utf8ToWide(error ? error : "unknown error");
        // SQLite allocated this text, so it is released with sqlite3_free, after the copy above.
        sqlite3_free(error);
        throw EDatabaseError(L"Cannot run the statement: " + message);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TVornSQLiteDataSet

struct TVornSQLiteDataSet::TRows {
    std::vector<std::vector<TFieldValue>> Values;
    // Entry i belongs to Values[i], so whatever adds or removes a record must change both vectors.
    std::vector<long long> RowIds;  // tables only
};

TVornSQLiteDataSet::TVornSQLiteDataSet(TVornSQLiteDatabase& ADatabase, TComponent* AOwner)
    : TDataSet(AOwner), FDatabase(ADatabase) {}

// Defined here, where TRows is complete, so that the rows can be destroyed.
TVornSQLiteDataSet::~TVornSQLiteDataSet() = default;

void TVornSQLiteDataSet::SetSQL(const std::wstring& ASQL) {
    if (Active()) throw EDatabaseError(L"Cannot change an open dataset");
    FSQL = ASQL;
    // Each setter clears the other's source, so at most one is set; a non-empty FTableName is what
    // makes the records editable.
    FTableName.clear();
}

void TVornSQLiteDataSet::SetTableName(const std::wstring& ATableName) {
    if (Active()) throw EDatabaseError(L"Cannot change an open dataset");
    FTableName = ATableName;
    FSQL.clear();
}

void TVornSQLiteDataSet::SourceOpen() {
    const bool table = !FTableName.empty();
    if (!table && FSQL.empty()) throw EDatabaseError(L"No SQL statement or table name");
    // The rowid comes first, as column 0, so field i is column i + 1 for a table and column i for
    // a query. A table declared WITHOUT ROWID cannot be opened this way: preparing raises.
    TStatement statement(FDatabase.Handle(), table ? L"SELECT rowid, * FROM " + QuoteIdentifier(FTableName) + L" ORDER BY rowid"
                                                   : FSQL);
    sqlite3_stmt* stmt = statement.get();
    const int first = table ? 1 : 0;
    const int columns = sqlite3_column_count(stmt);
    FieldDefs().clear();
    for (int c = first; c < columns; ++c) {
        TFieldDef def;
        def.Name = Utf8ToWide(sqlite3_column_name(stmt, c));
        def.DataType = TypeFromDeclaration(sqlite3_column_decltype(stmt, c), def.Size);
        def.ReadOnly = !table;
        FieldDefs().push_back(def);
    }
    auto rows = std::make_unique<TRows>();
    while (statement.Step()) {
        std::vector<TFieldValue> record;
        record.reserve(static_cast<std::size_t>(columns - first));
        for (int c = first; c < columns; ++c)
            record.push_back(ReadColumn(stmt, c, FieldDefs()[static_cast<std::size_t>(c - first)].DataType));
        if (table) rows->RowIds.push_back(sqlite3_column_int64(stmt, 0));
        rows->Values.push_back(std::move(record));
    }
    // Handed over only once all rows are read, so a failure halfway leaves no partial set of
    // records.
    FRows = std::move(rows);
}

void TVornSQLiteDataSet::SourceClose() { FRows.reset(); }

long long TVornSQLiteDataSet::SourceRecordCount() const {
    return FRows ? static_cast<long long>(FRows->Values.size()) : 0;
}

// ARecord and AField must be in range, and the rows loaded. The reference points into the rows, so
// do not hold it across a post, a delete or a close.
const TFieldValue& TVornSQLiteDataSet::SourceValue(long long ARecord, int AField) const {
    return FRows->Values[static_cast<std::size_t>(ARecord)][static_cast<std::size_t>(AField)];
}

long long TVornSQLiteDataSet::SourcePost(long long ARecord, long long AInsertAt, std::vector<TFieldValue>& AValues) {
    if (FTableName.empty()) throw EDatabaseError(L"The query's rows cannot be modified");
    sqlite3* db = FDatabase.Handle();
    const std::wstring table = QuoteIdentifier(FTableName);
    std::wstring sql;
    if (ARecord >= 0) {
        sql = L"UPDATE " + table + L" SET ";
        // All fields are written, changed or not, in field order, which the binding below relies
        // on.
        for (int i = 0; i < FieldCount(); ++i) sql += (i ? L", " : L"") + QuoteIdentifier(FieldDefs()[i].Name) + L" = ?";
        sql += L" WHERE rowid = ?";
    } else {
        sql = L"INSERT INTO " + table + L" (";
        std::wstring marks;
        for (int i = 0; i < FieldCount(); ++i) {
            sql += (i ? L", " : L"") + QuoteIdentifier(FieldDefs()[i].Name);
            marks += i ? L", ?" : L"?";
        }
        sql += L") VALUES (" + marks + L")";
    }
    TStatement statement(db, sql);
    for (int i = 0; i < FieldCount(); ++i)
        Bind(db, statement.get(), i + 1, AValues[static_cast<std::size_t>(i)], FieldDefs()[static_cast<std::size_t>(i)].DataType);
    // The rowid takes the parameter after the fields: with two fields, 1 and 2 are values and 3 is
    // the rowid.
    if (ARecord >= 0) sqlite3_bind_int64(statement.get(), FieldCount() + 1, FRows->RowIds[static_cast<std::size_t>(ARecord)]);
    // Raises when the database refuses the row, for instance on a broken constraint, before the
    // rows in memory are touched.
    statement.Step();
    if (ARecord >= 0) {
        FRows->Values[static_cast<std::size_t>(ARecord)] = AValues;
        return ARecord;
    }
    // A new row goes where the table's order puts it: at the end of the row-id order.
    (void)AInsertAt;
    FRows->Values.push_back(AValues);
    // Must be read before another insert on this connection replaces it.
    FRows->RowIds.push_back(sqlite3_last_insert_rowid(db));
    return static_cast<long long>(FRows->Values.size()) - 1;
}

void TVornSQLiteDataSet::SourceDelete(long long ARecord) {
    if (FTableName.empty()) throw EDatabaseError(L"The query's rows cannot be modified");
    TStatement statement(FDatabase.Handle(), L"DELETE FROM " + QuoteIdentifier(FTableName) + L" WHERE rowid = ?");
    sqlite3_bind_int64(statement.get(), 1, FRows->RowIds[static_cast<std::size_t>(ARecord)]);
    statement.Step();
    // Later records move down by one in both vectors: after deleting record 2, the former record 3
    // is record 2.
    FRows->Values.erase(FRows->Values.begin() + ARecord);
    FRows->RowIds.erase(FRows->RowIds.begin() + ARecord);
}

}  // namespace vorn
