// Models to JSON and back: 100,000 models of eight properties (texts, numbers, a Boolean, a nullable, a date-time)
// written with AsJSON and read into new models with FromJSON, beside a plain struct of the same eight members that
// hand-written nlohmann/json to_json / from_json functions convert to and from the same text. Both sides do the same
// work: the object to its JSON text (std::wstring, as AsJSON gives it) and that text into a new object. Models per
// second each way, median of 5 rounds in alternating order; goal: the models at least 0.8 times the hand-written
// conversion each way.
// Usage: model_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VornModel.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

// main compares the text of this class with that of TOrderRecord character by character, so the
// properties must agree with the keys to_json writes, in name and order. A new property also needs
// a member in TOrderRecord, a line in to_json and in from_json, and a value in main.
class TOrder : public vorn::TVornModel {
public:
    VORN_MODEL(TOrder)
    VORN_PROPERTY(int, Id);
    VORN_PROPERTY(std::wstring, CustomerName);
    VORN_PROPERTY(std::wstring, Email);
    VORN_PROPERTY(double, Total);
    VORN_PROPERTY(long long, Reference);
    VORN_PROPERTY(bool, Paid);
    VORN_PROPERTY(vorn::NullableInteger, Items);
    VORN_PROPERTY(vorn::TDateTimeValue, Placed);
};

// The same order as a plain struct, converted by hand.
struct TOrderRecord {
    int Id = 0;
    std::wstring CustomerName;
    std::wstring Email;
    double Total = 0;
    long long Reference = 0;
    bool Paid = false;
    std::optional<int> Items;
    vorn::TDateTime Placed = 0;
};

// nlohmann/json finds this function and from_json by argument-dependent lookup, so both must stay
// in the namespace of TOrderRecord. The order of the assignments is the order of the keys in the
// text, because json is ordered_json here.
void to_json(json& AJson, const TOrderRecord& ARecord) {
    AJson = json::object();
    AJson["id"] = ARecord.Id;
    AJson["customerName"] = vorn::WideToUtf8(ARecord.CustomerName);
    AJson["email"] = vorn::WideToUtf8(ARecord.Email);
    AJson["total"] = ARecord.Total;
    AJson["reference"] = ARecord.Reference;
    AJson["paid"] = ARecord.Paid;
    // An empty value is written as null instead of being left out, since from_json reads the key
    // with at(), which throws when it is missing.
    if (ARecord.Items) AJson["items"] = *ARecord.Items;
    else AJson["items"] = nullptr;
    int y, mo, d, h, mi, s, ms;
    vorn::DecodeDateTime(ARecord.Placed, y, mo, d, h, mi, s, ms);
    char text[32];
    // Midnight on 1 January 2024 gives "2024-01-01T00:00:00.000Z". The Z is a fixed character; no
    // time zone is converted here.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    AJson["placed"] = text;
}

void from_json(const json& AJson, TOrderRecord& ARecord) {
    ARecord.Id = AJson.at("id").get<int>();
    // get_ref hands out the string inside the document without copying it, and throws if the value
    // is not a string.
    ARecord.CustomerName = vorn::Utf8ToWide(AJson.at("customerName").get_ref<const std::string&>());
    ARecord.Email = vorn::Utf8ToWide(AJson.at("email").get_ref<const std::string&>());
    ARecord.Total = AJson.at("total").get<double>();
    ARecord.Reference = AJson.at("reference").get<long long>();
    ARecord.Paid = AJson.at("paid").get<bool>();
    const json& items = AJson.at("items");
    // The reset matters when a record is reused: without it, a null would leave the earlier number
    // in place.
    if (items.is_null()) ARecord.Items.reset();
    else ARecord.Items = items.get<int>();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The dashes in the format consume the separators. Otherwise %2d would take "-01" as a
    // negative number.
    std::sscanf(AJson.at("placed").get_ref<const std::string&>().c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &y, &mo, &d,
                &h, &mi, &s, &ms);
    ARecord.Placed = vorn::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// Constructing json from the record calls to_json, and dump without an argument writes compact
// text with no line breaks. The UTF-8 result is then widened, a cost that belongs to the
// hand-written side's time.
std::wstring RecordToText(const TOrderRecord& ARecord) { return vorn::Utf8ToWide(json(ARecord).dump()); }
// get_to calls from_json on the caller's record. Text that is not valid JSON makes parse throw
// before the record is touched.
void RecordFromText(const std::wstring& AText, TOrderRecord& ARecord) {
    json::parse(vorn::WideToUtf8(AText)).get_to(ARecord);
}

// Works on its own copy of the samples, which must not be empty. With five rounds it returns index
// 2, the third smallest.
double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

// Taking the callable as a template parameter avoids the indirect call of a std::function. The
// steady clock is not moved by changes to the system time.
template <class F>
double Seconds(F AWork) {
    const auto start = Clock::now();
    AWork();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int Models = 100000;
    constexpr int Rounds = 5;
    constexpr double Goal = 0.8;
    std::vector<TOrder> orders(Models);
    std::vector<TOrderRecord> records(Models);
    for (int i = 0; i < Models; ++i) {
        TOrderRecord& r = records[i];
        r.Id = i;
        r.CustomerName = L"Customer " + std::to_wstring(i);
        r.Email = L"customer" + std::to_wstring(i) + L"@example.com";
        // Multiples of 1.25 are exact in binary, so the totals are free of rounding: model 3 gets
        // 3.75.
        r.Total = i * 1.25;
        // The base is beyond the range of a 32-bit integer, so the references need the full long
        // long on both sides.
        r.Reference = 9000000000LL + i;
        r.Paid = i % 2 == 0;
        // Every third model, starting with 0, keeps its items null, so both branches of the
        // conversion are used. Model 20 gets 20 % 17 = 3.
        if (i % 3) r.Items = i % 17;
        r.Placed = vorn::EncodeDateTime(2024, 1, 1, 0, 0, 0, 0) + i / 1440.0;
        orders[i].Id = r.Id;
        orders[i].CustomerName = r.CustomerName;
        orders[i].Email = r.Email;
        orders[i].Total = r.Total;
        orders[i].Reference = r.Reference;
        orders[i].Paid = r.Paid;
        if (r.Items) orders[i].Items = *r.Items;
        orders[i].Placed = r.Placed;
    }
    // Both write the same text.
    for (int i = 0; i < Models; i += 997) {
        // Steps of 997 check 101 models, from 0 to 99700. As 997 is divisible by neither 2 nor 3,
        // the sample mixes paid with unpaid orders and null with set items.
        if (orders[i].AsJSON() != RecordToText(records[i])) {
            std::fprintf(stderr, "texts differ at model %d:\n  %ls\n  %ls\n", i, orders[i].AsJSON().c_str(),
                         RecordToText(records[i]).c_str());
            return 1;
        }
    }
    std::vector<std::wstring> modelTexts(Models), recordTexts(Models);
    std::vector<double> modelWrites, modelReads, recordWrites, recordReads;
    for (int round = 0; round < Rounds; ++round) {
        // Each round reads into new objects. They are constructed here, outside the timed blocks,
        // so that cost counts for neither side.
        std::vector<TOrder> copies(Models);
        std::vector<TOrderRecord> recordCopies(Models);
        // The write has to run before the read, which parses the texts just stored in modelTexts.
        // The same holds for hand and recordTexts.
        const auto models = [&] {
            modelWrites.push_back(Seconds([&] {
                for (int i = 0; i < Models; ++i) modelTexts[i] = orders[i].AsJSON();
            }));
            modelReads.push_back(Seconds([&] {
                for (int i = 0; i < Models; ++i) copies[i].FromJSON(modelTexts[i]);
            }));
        };
        const auto hand = [&] {
            recordWrites.push_back(Seconds([&] {
                for (int i = 0; i < Models; ++i) recordTexts[i] = RecordToText(records[i]);
            }));
            recordReads.push_back(Seconds([&] {
                for (int i = 0; i < Models; ++i) RecordFromText(recordTexts[i], recordCopies[i]);
            }));
        };
        // Rounds 0, 2 and 4 start with the models, rounds 1 and 3 with the hand-written side, so
        // neither always runs first.
        if (round % 2) {
            hand();
            models();
        } else {
            models();
            hand();
        }
        // Three checks on the last model, outside the timing: the model survives its round trip,
        // both sides wrote the same text, and the record survives its own. Model 99999 is a
        // multiple of 3, so this covers null items.
        if (copies[Models - 1].AsJSON() != modelTexts[Models - 1] || modelTexts[Models - 1] != recordTexts[Models - 1] ||
            RecordToText(recordCopies[Models - 1]) != recordTexts[Models - 1]) {
            std::fprintf(stderr, "round trip differs\n");
            return 1;
        }
    }
    const double write = Models / Median(modelWrites), read = Models / Median(modelReads);
    const double handWrite = Models / Median(recordWrites), handRead = Models / Median(recordReads);
    std::printf("Models to JSON and back, %d models of 8 properties, median of %d rounds\n", Models, Rounds);
    std::printf("  %-10s %12s %12s %8s  (goal: models at least %.1fx)\n", "", "model", "nlohmann", "ratio", Goal);
    const auto line = [&](const char* AName, double AModel, double AHand) {
        // These are rates, so the model's goes on top: 400,000/s against 500,000/s gives 0.80x,
        // which just meets the goal.
        const double ratio = AModel / AHand;
        std::printf("  %-10s %10.0f/s %10.0f/s %7.2fx  %s\n", AName, AModel, AHand, ratio,
                    ratio >= Goal ? "met" : "NOT met");
    };
    line("AsJSON", write, handWrite);
    line("FromJSON", read, handRead);
    // A missed goal shows only in the printed table. The exit code 1 is kept for texts that
    // differ.
    return 0;
}
