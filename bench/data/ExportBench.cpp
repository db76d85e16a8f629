// Export of 1,000,000 rows of five fields (integer, float, string, date-time, Boolean) from the in-memory data set,
// beside Debian's sqlite3 shell writing the same rows (from an SQLite file made here) as CSV and as JSON, and
// beside nlohmann/json building and dumping the same JSON document. Each contender writes a file of its own; rounds
// run the contenders in a shuffled order, and the median time of each is reported. Goals: CSV at least 1.0 times
// sqlite3's rate, JSON at least 1.0 times nlohmann/json's.
// Usage: export_bench [rounds (default 3)]   (needs the sqlite3 shell on the PATH)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "VornBaseDataExports.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The samples come by value, so sorting leaves the caller's list in round order. An even count
// gives the upper of the two middle values: of four samples, index 2 is the third smallest. The
// list must not be empty.
double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi turns text that is not a number into 0, and max lifts that to 1, so that each contender
    // has at least one sample for Median.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    constexpr int Rows = 1000000;
    const fs::path dir = fs::temp_directory_path() / ("vorn_export_bench_" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const std::string db = (dir / "rows.db").string();

    vorn::TVornMemDataSet ds;
    // The order of the fields is relied on below: AppendRecord passes its values in it, and the
    // nlohmann contender reads the fields by index 0 to 4.
    ds.FieldDefs() = {{L"ID", vorn::ftInteger}, {L"PRICE", vorn::ftFloat}, {L"NAME", vorn::ftString, 40},
                      {L"PLACED", vorn::ftDateTime}, {L"PAID", vorn::ftBoolean}};
    ds.Reserve(Rows);
    sqlite3* sql = nullptr;
    sqlite3_open(db.c_str(), &sql);
    // BEGIN puts all the inserts into one transaction. Without it SQLite would commit each row on
    // its own, which makes a million inserts very slow.
    sqlite3_exec(sql, "CREATE TABLE rows (ID INTEGER, PRICE REAL, NAME TEXT, PLACED TEXT, PAID INTEGER); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO rows VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    const vorn::TDateTime start = vorn::EncodeDateTime(2020, 1, 1, 8, 0, 0, 0);
    for (int i = 0; i < Rows; ++i) {
        // Prices repeat after 100,000 rows and run from 0.00 to 999.99: row 123456 gets 23456 /
        // 100.0 = 234.56.
        const double price = (i % 100000) / 100.0;
        const std::wstring name = L"Customer " + std::to_wstring(i);
        // A day has 1440 minutes, so each row is placed one minute after the row before it. The
        // divisor has to be floating-point: integer division would give 1440 rows in succession
        // the same time.
        const vorn::TDateTime placed = start + i / 1440.0;
        ds.AppendRecord({static_cast<long long>(i), price, name, placed, i % 3 == 0});
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_double(insert, 2, price);
        const std::string n = vorn::WideToUtf8(name);
        // SQLITE_TRANSIENT makes SQLite take its own copy during the call. Both n and text end
        // with this pass of the loop, whereas a binding stays on the statement until it is
        // replaced.
        sqlite3_bind_text(insert, 3, n.c_str(), -1, SQLITE_TRANSIENT);
        int y, mo, d, h, mi, s, z;
        vorn::DecodeDateTime(placed, y, mo, d, h, mi, s, z);
        char text[32];
        // The date is turned into text here, before any timing, so the shell only copies a stored
        // string. The nlohmann contender formats its dates within its timed run.
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
        sqlite3_bind_text(insert, 4, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, i % 3 == 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // The statement has to be finalized before sqlite3_close, which refuses to close a connection
    // that still has one. The COMMIT must come before the close too, or the rows would be rolled
    // back and the shell would find an empty table.
    sqlite3_finalize(insert);
    sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(sql);
    ds.Open();

    vorn::TVornBaseDataExports exports;
    const auto file = [&](const char* AName) { return (dir / AName).string(); };
    const std::string query = "SELECT ID, PRICE, NAME, PLACED, PAID FROM rows";
    struct Contender {
        const char* Name;
        std::function<void()> Run;
        std::vector<double> Seconds;
    };
    // The ratios at the end pick contenders by position (0 and 1 for CSV, 2 to 4 for JSON), and
    // the output file is found from words in the name. A new or moved entry needs both places
    // changed.
    std::vector<Contender> contenders = {
        {"CSV   Vorn export", [&] { exports.ExportToCSV(ds, vorn::Utf8ToWide(file("vorn.csv")), true, L",", L'"'); }, {}},
        {"CSV   sqlite3 -csv",
         [&] {
             // std::system waits for the shell to end, so starting the process and opening the
             // database count in its time.
             const std::string command = "sqlite3 -csv -header '" + db + "' '" + query + "' > '" + file("sqlite.csv") + "'";
             if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
         },
         {}},
        {"JSON  Vorn export", [&] { exports.ExportToJSON(ds, vorn::Utf8ToWide(file("vorn.json")), {}); }, {}},
        {"JSON  sqlite3 -json",
         [&] {
             const std::string command = "sqlite3 -json '" + db + "' '" + query + "' > '" + file("sqlite.json") + "'";
             if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
         },
         {}},
        {"JSON  nlohmann/json",
         [&] {
             // ordered_json keeps the keys in the order they are added, where plain json would
             // sort them. The reference to "rows" stays valid because no further key is added to
             // doc, and the null value becomes an array at the first push_back.
             nlohmann::ordered_json doc;
             doc["recordCount"] = ds.RecordCount();
             nlohmann::ordered_json& rows = doc["rows"];
             // The data set has one cursor, which the previous run of this loop left at the end,
             // so each run starts with First.
             for (ds.First(); !ds.Eof(); ds.Next()) {
                 nlohmann::ordered_json row;
                 row["id"] = ds.Fields(0).AsLargeInt();
                 row["price"] = ds.Fields(1).AsFloat();
                 row["name"] = vorn::WideToUtf8(ds.Fields(2).AsString());
                 int y, mo, d, h, mi, s, z;
                 vorn::DecodeDateTime(ds.Fields(3).AsDateTime(), y, mo, d, h, mi, s, z);
                 char text[32];
                 std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
                 row["placed"] = text;
                 row["paid"] = ds.Fields(4).AsBoolean();
                 rows.push_back(std::move(row));
             }
             // The stream is a temporary that is destroyed at the end of this statement, so
             // flushing and closing the file fall within the timing. Binary mode keeps the line
             // end as written.
             std::ofstream(file("nlohmann.json"), std::ios::binary) << doc.dump(4) << "\r\n";
         },
         {}},
    };
    std::mt19937 random(9);
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int r = 0; r < rounds; ++r) {
        // Only the indexes are shuffled. The contenders keep their places, on which the ratios
        // below depend.
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
            const auto begin = Clock::now();
            contenders[i].Run();
            contenders[i].Seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        }
    }
    std::printf("Export of %d rows x 5 fields, median of %d rounds\n", Rows, rounds);
    for (const Contender& c : contenders) {
        std::error_code ec;
        const std::string name = c.Name;
        // A find result of 0 means that the name starts with the word: "CSV   sqlite3 -csv" holds
        // neither "Vorn" nor "nlohmann" and starts with "CSV", so it maps to sqlite.csv. These
        // names must match those the contenders write.
        const char* out = name.find("Vorn") != std::string::npos ? (name.find("CSV") == 0 ? "vorn.csv" : "vorn.json")
                          : name.find("nlohmann") != std::string::npos ? "nlohmann.json"
                          : name.find("CSV") == 0                      ? "sqlite.csv"
                                                                       : "sqlite.json";
        std::printf("  %-22s %8.3f s  %9.0f rows/s  %6.1f MB\n", c.Name, Median(c.Seconds), Rows / Median(c.Seconds),
                    static_cast<double>(fs::file_size(dir / out, ec)) / 1e6);
    }
    // Every contender handles the same rows, so the other side's time over Vorn's equals the ratio
    // of the rates: 1.2 s against 0.6 s gives 2.00x.
    const double csv = Median(contenders[1].Seconds) / Median(contenders[0].Seconds);
    const double json = Median(contenders[4].Seconds) / Median(contenders[2].Seconds);
    // The ratio to sqlite3's JSON is printed for information and has no part in the verdict.
    std::printf("  CSV %.2fx sqlite3, JSON %.2fx nlohmann/json (%.2fx sqlite3) - goals at least 1.0x: %s\n", csv, json,
                Median(contenders[3].Seconds) / Median(contenders[2].Seconds), csv >= 1.0 && json >= 1.0 ? "met" : "MISSED");
    fs::remove_all(dir);
    return 0;
}
