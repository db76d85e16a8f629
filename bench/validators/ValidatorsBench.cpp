// The e-mail check's worst times, and the data set validator's rate.
//
// E-mail: families of near misses that make a backtracking engine run of the address pattern exponential (long
// local parts that fail at the end, long domains of hyphenated labels that fail at the top part, alternating dots),
// at every length up to 254 characters; the worst time of one check (best of 5 runs of each input, to leave out
// scheduling noise) and of a whole Validate (with its suggestion). Goal: every input under 50 µs; aim: under 5 µs.
// Telephone: the same for a whole Validate of the telephone validator (both kinds of number), same goal and aim.
// Data set validator: 1,000,000 in-memory rows of a name, an e-mail address and a telephone number, with an e-mail
// and a telephone validator, walked once; rows per second. Goal: at least 1,000,000 rows/s.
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

const char* Verdict(bool AMet) { return AMet ? "met" : "NOT met"; }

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
    std::printf("  worst check %.2f us - goal under 50 us: %s; aim under 5 us: %s\n", worstCheck,
                Verdict(worstCheck < 50), Verdict(worstCheck < 5));
    std::printf("  worst Validate %.2f us - goal under 50 us: %s; aim under 5 us: %s\n", worstValidate,
                Verdict(worstValidate < 50), Verdict(worstValidate < 5));

    // The telephone validator, both kinds of number: long runs of what its patterns take, and near misses.
    const std::vector<Family> phones = {
        {"digits", [](std::size_t n) { return std::wstring(n, L'9'); }},
        {"digits in groups of four", [](std::size_t n) {
             std::wstring s;
             while (s.size() + 5 <= n) s += L"9876 ";
             return s + L"1";
         }},
        {"area code, long local part", [](std::size_t n) { return L"(+612) " + std::wstring(n > 7 ? n - 7 : 1, L'8'); }},
        {"mobile prefix, hyphens", [](std::size_t n) {
             std::wstring s = L"+614";
             while (s.size() + 2 <= n) s += L"1-";
             return s;
         }},
        {"blanks around a number", [](std::size_t n) {
             const std::size_t pad = n > 12 ? (n - 12) / 2 : 0;
             return std::wstring(pad, L' ') + L"0412 345 67x" + std::wstring(pad, L' ');
         }},
    };
    vorn::TVornPhoneValidator phone(vorn::phLandline | vorn::phMobile);
    std::printf("\nTelephone validator (landline and mobile), worst Validate of one input per family (lengths 2 to 254)\n");
    double worstPhone = 0;
    for (const Family& f : phones) {
        double whole = 0;
        for (std::size_t n = 2; n <= 254; ++n) {
            const std::wstring text = f.Make(n).substr(0, 254);
            volatile bool sink = false;
            whole = std::max(whole, BestMicroseconds([&] { sink = phone.Validate(text)->IsValid; }));
        }
        std::printf("  %-28s %12.2f\n", f.Name, whole);
        worstPhone = std::max(worstPhone, whole);
    }
    std::printf("  worst Validate %.2f us - goal under 50 us: %s; aim under 5 us: %s\n", worstPhone,
                Verdict(worstPhone < 50), Verdict(worstPhone < 5));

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
    const double rate = Rows / seconds;
    std::printf("Data set validator, %d in-memory rows, e-mail and telephone validators: %.2f s, %.0f rows/s "
                "(%lld failed fields, result %s) - goal at least 1,000,000 rows/s: %s\n",
                Rows, seconds, rate, failures, valid ? "valid" : "invalid", Verdict(rate >= 1000000));
    return 0;
}
