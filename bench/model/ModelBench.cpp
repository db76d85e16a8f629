// Models to JSON and back: 100,000 models of eight properties (texts, numbers, a Boolean, a nullable, a date-time)
// written with AsJSON and read into new models with FromJSON; models per second each way, median of 5 rounds.
// Usage: model_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "VornModel.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

}  // namespace

int main() {
    constexpr int Models = 100000;
    std::vector<TOrder> orders(Models);
    for (int i = 0; i < Models; ++i) {
        orders[i].Id = i;
        orders[i].CustomerName = L"Customer " + std::to_wstring(i);
        orders[i].Email = L"customer" + std::to_wstring(i) + L"@example.com";
        orders[i].Total = i * 1.25;
        orders[i].Reference = 9000000000LL + i;
        orders[i].Paid = i % 2 == 0;
        if (i % 3) orders[i].Items = i % 17;
        orders[i].Placed = vorn::EncodeDateTime(2024, 1, 1, 0, 0, 0, 0) + i / 1440.0;
    }
    std::vector<std::wstring> texts(Models);
    std::vector<double> writes, reads;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < Models; ++i) texts[i] = orders[i].AsJSON();
        writes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        std::vector<TOrder> copies(Models);
        start = Clock::now();
        for (int i = 0; i < Models; ++i) copies[i].FromJSON(texts[i]);
        reads.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (copies[Models - 1].AsJSON() != texts[Models - 1]) {
            std::fprintf(stderr, "round trip differs\n");
            return 1;
        }
    }
    std::printf("Models to JSON and back, %d models of 8 properties, median of 5 rounds\n", Models);
    std::printf("  AsJSON    %8.0f models/s (%.3f s)\n", Models / Median(writes), Median(writes));
    std::printf("  FromJSON  %8.0f models/s (%.3f s)\n", Models / Median(reads), Median(reads));
    return 0;
}
