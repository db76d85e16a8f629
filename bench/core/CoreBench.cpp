// Base64 throughput beside OpenSSL's block coder (EVP_EncodeBlock / EVP_DecodeBlock, Debian's libssl-dev, used here
// only), and the integer list's sorted inserts and lookups at growing sizes.
//
// Base64: 1 MB of random bytes (and its 1.33 MB of text), the coders taking turns in every round (shuffled), median
// MB/s of the binary size. Goal: at least OpenSSL's throughput both ways. The streaming decoder (which also skips
// white space, for text from mail bodies and files) is reported beside the strict one.
// Integer list: N ascending values added to a sorted list, then N lookups of random held values; the time per
// N log2 N shows whether the growth is n log n (a flat column) or worse.
// Usage: core_bench [rounds (default 15)]
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "VornBase64.h"
#include "VornTypes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& AWork) {
    const auto start = Clock::now();
    AWork();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

int Fail(const char* AWhat) {
    std::fprintf(stderr, "%s\n", AWhat);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    constexpr std::size_t Size = 1 << 20;
    constexpr int Repeats = 20;  // coder runs per timing

    std::mt19937 random(5);
    std::string bytes(Size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string text = vorn::EncodeBase64(bytes);
    std::string buffer(text.size() + 16, '\0');

    // Both coders must agree before anything is timed.
    const int osslEncoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(Size));
    if (std::string(buffer.data(), static_cast<std::size_t>(osslEncoded)) != text) return Fail("encoders disagree");
    std::string decoded;
    if (!vorn::DecodeBase64(text, decoded) || decoded != bytes) return Fail("decoder differs");

    struct Coder {
        const char* Name;
        std::function<void()> Run;
        std::vector<double> Rates;
    };
    std::vector<Coder> coders = {
        {"encode  Vorn", [&] { vorn::EncodeBase64(bytes.data(), bytes.size(), buffer.data()); }, {}},
        {"encode  OpenSSL",
         [&] {
             EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                             reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(Size));
         },
         {}},
        {"decode  Vorn strict", [&] { vorn::DecodeBase64(text, decoded); }, {}},
        {"decode  Vorn stream",
         [&] {
             decoded.clear();
             vorn::TBase64Decoder decoder;
             decoder.Update(std::string_view(text), decoded);
             decoder.Finish();
         },
         {}},
        {"decode  OpenSSL",
         [&] {
             EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                             reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
         },
         {}},
    };
    std::vector<std::size_t> order(coders.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
            const double s = Seconds([&] {
                for (int r = 0; r < Repeats; ++r) coders[i].Run();
            });
            coders[i].Rates.push_back(Repeats * Size / 1e6 / s);
        }
    }
    std::printf("Base64, 1 MB binary, median of %d rounds (MB/s of binary data)\n", rounds);
    for (const Coder& c : coders) std::printf("  %-22s %8.0f MB/s\n", c.Name, Median(c.Rates));
    const double encodeRatio = Median(coders[0].Rates) / Median(coders[1].Rates);
    const double decodeRatio = Median(coders[2].Rates) / Median(coders[4].Rates);
    const double streamRatio = Median(coders[3].Rates) / Median(coders[4].Rates);
    std::printf("  encode %.2fx OpenSSL, decode %.2fx (streaming %.2fx) - goal at least 1.0x: %s\n", encodeRatio,
                decodeRatio, streamRatio, encodeRatio >= 1.0 && decodeRatio >= 1.0 ? "met" : "MISSED");

    std::printf("\nTIntegerList, sorted: N ascending Add, then N lookups (IndexOf) of random held values\n");
    std::printf("  %9s %10s %10s %16s %16s\n", "N", "add ms", "find ms", "add ns/NlogN", "find ns/NlogN");
    for (const int n : {10000, 100000, 1000000}) {
        std::vector<double> adds, finds;
        std::vector<int> probes(static_cast<std::size_t>(n));
        for (int& p : probes) p = static_cast<int>(random() % static_cast<unsigned>(n)) * 2;
        for (int round = 0; round < 5; ++round) {
            vorn::TIntegerList list;
            list.SetSorted(true);
            adds.push_back(Seconds([&] {
                for (int v = 0; v < n; ++v) list.Add(v * 2);
            }));
            long long sum = 0;
            finds.push_back(Seconds([&] {
                for (const int p : probes) sum += list.IndexOf(p);
            }));
            if (sum <= 0 || list.Count() != n) return Fail("lookups went wrong");
        }
        const double nlogn = n * std::log2(static_cast<double>(n));
        std::printf("  %9d %10.2f %10.2f %16.3f %16.3f\n", n, Median(adds) * 1e3, Median(finds) * 1e3,
                    Median(adds) * 1e9 / nlogn, Median(finds) * 1e9 / nlogn);
    }

    std::printf("\nTIntegerList, unsorted, dupIgnore: N Add of distinct random values, then N Add of held ones\n");
    std::printf("  %9s %10s %10s %14s %14s\n", "N", "add ms", "again ms", "add ns/N", "again ns/N");
    for (const int n : {10000, 100000, 1000000}) {
        std::vector<double> adds, again;
        std::vector<int> values(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = i * 7;
        std::shuffle(values.begin(), values.end(), random);
        for (int round = 0; round < 5; ++round) {
            vorn::TIntegerList list;
            adds.push_back(Seconds([&] {
                for (const int v : values) list.Add(v);
            }));
            long long sum = 0;
            again.push_back(Seconds([&] {
                for (const int v : values) sum += list.Add(v);
            }));
            if (list.Count() != n || sum != static_cast<long long>(n) * (n - 1) / 2) return Fail("duplicates went wrong");
        }
        std::printf("  %9d %10.2f %10.2f %14.1f %14.1f\n", n, Median(adds) * 1e3, Median(again) * 1e3,
                    Median(adds) * 1e9 / n, Median(again) * 1e9 / n);
    }
    return 0;
}
