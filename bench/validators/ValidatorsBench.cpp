// The e-mail check's worst times, and the data set validator's rate.
//
// E-mail: families of near misses that make a backtracking engine run of the address pattern exponential (long
// local parts that fail at the end, long domains of hyphenated labels that fail at the top part, alternating dots),
// at every length up to 254 characters; the worst time of one check (best of 5 runs of each input, to leave out
// scheduling noise) and of a whole Validate (with its suggestion). Goal: every input under 50 µs.
// Data set validator: 1,000,000 in-memory rows of a name, an e-mail address and a telephone number, with an e-mail
// and a telephone validator, walked once; rows per second.
// Usage: validators_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "VornDataSetValidator.h"
#include "VornEmailValidator.h"
#include "VornPhoneValidator.h"

namespace {

using Clock = std::chrono::steady_clock;

double BestMicroseconds(const std::function<void()>& AWork) {
    double best = 1e18;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        AWork();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    struct Family {
        const char* Name;
        std::function<std::wstring(std::size_t)> Make;  // an input of about the length given
    };
    const std::vector<Family> families = {
        {"local part, no at sign", [](std::size_t n) { return std::wstring(n, L'a'); }},
        {"local part, bad last char", [](std::size_t n) { return std::wstring(n - 1, L'a') + L"!@"; }},
        {"dotted local part + '@'", [](std::size_t n) {
             std::wstring s = L"a";
             while (s.size() + 2 < n) s += L".a";
             return s + L"@";
         }},
        {"hyphenated domain, no top", [](std::size_t n) {
             std::wstring s = L"a@";
             while (s.size() + 2 < n) s += L"a-";
             return s + L"a";
         }},
        {"labels, bad top part", [](std::size_t n) {
             std::wstring s = L"a@";
             while (s.size() + 3 < n) s += L"ab.";
             return s + L"-";
         }},
        {"regex near miss", [](std::size_t n) { return std::wstring(n - 1, L'a') + L"\u00e9"; }},
    };
    vorn::TVornEmailValidator validator;
    std::printf("E-mail check, worst time of one input per family (lengths 2 to 254, best of 5 runs each)\n");
    std::printf("  %-28s %12s %12s\n", "family", "check us", "Validate us");
    double worstCheck = 0, worstValidate = 0;
    for (const Family& f : families) {
        double check = 0, whole = 0;
        for (std::size_t n = 2; n <= 254; ++n) {
            const std::wstring text = f.Make(n).substr(0, 254);
            volatile bool sink = false;
            check = std::max(check, BestMicroseconds([&] { sink = vorn::MatchesEmailPattern(text); }));
            whole = std::max(whole, BestMicroseconds([&] { sink = validator.Validate(text)->IsValid; }));
        }
        std::printf("  %-28s %12.2f %12.2f\n", f.Name, check, whole);
        worstCheck = std::max(worstCheck, check);
        worstValidate = std::max(worstValidate, whole);
    }
    std::printf("  worst: check %.2f us, Validate %.2f us - goal under 50 us: %s\n", worstCheck, worstValidate,
                worstCheck < 50 && worstValidate < 50 ? "met" : "MISSED");

    constexpr int Rows = 1000000;
    vorn::TVornMemDataSet ds;
    ds.FieldDefs() = {{L"Name", vorn::ftString, 30}, {L"EMail", vorn::ftString, 80}, {L"Phone", vorn::ftString, 20}};
    ds.Reserve(Rows);
    for (int i = 0; i < Rows; ++i)
        ds.AppendRecord({L"Person " + std::to_wstring(i),
                         i % 10 == 0 ? L"broken@" + std::to_wstring(i) : L"person" + std::to_wstring(i) + L"@example.com",
                         L"02 9" + std::to_wstring(100 + i % 900) + L" " + std::to_wstring(1000 + i % 9000)});
    ds.Open();
    // A bare walk, reading one field of every row in place.
    std::size_t characters = 0;
    const auto walkStart = Clock::now();
    for (ds.First(); !ds.Eof(); ds.Next()) characters += std::get<std::wstring>(ds.Fields(1).Value()).size();
    const double walk = std::chrono::duration<double>(Clock::now() - walkStart).count();
    std::printf("\nWalk of %d in-memory rows with First/Next, one field read in place: %.1f ms (%zu characters)\n", Rows,
                walk * 1e3, characters);
    ds.First();
    long long failures = 0;
    vorn::TVornDataSetValidator dsv(&ds, false, [&](vorn::TVornDataSetValidationResult&) { ++failures; });
    dsv.AddValidationField(L"EMail", std::make_unique<vorn::TVornEmailValidator>());
    dsv.AddValidationField(L"Phone", std::make_unique<vorn::TVornPhoneValidator>(vorn::phLandline));
    const auto start = Clock::now();
    const bool valid = dsv.Validate()->IsValid;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("Data set validator, %d in-memory rows, e-mail and telephone validators: %.2f s, %.0f rows/s "
                "(%lld failed fields, result %s)\n",
                Rows, seconds, Rows / seconds, failures, valid ? "valid" : "invalid");
    return 0;
}
