// The stamp of a message (its local time, to the millisecond, and its thread) and the class names of senders.
#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "VornLogInternal.h"
#include "VornPlatform.h"

namespace vorn::logdetail {

namespace {

wchar_t TimeSeparator() {
    static const wchar_t sep = [] {
        try {
            return FormatSettings().TimeSeparator;
        } catch (...) {
            return L':';
        }
    }();
    return sep;
}

void Put2(wchar_t* p, int v) {
    p[0] = static_cast<wchar_t>(L'0' + (v / 10) % 10);
    p[1] = static_cast<wchar_t>(L'0' + v % 10);
}

void Put4(wchar_t* p, int v) {
    p[0] = static_cast<wchar_t>(L'0' + (v / 1000) % 10);
    p[1] = static_cast<wchar_t>(L'0' + (v / 100) % 10);
    p[2] = static_cast<wchar_t>(L'0' + (v / 10) % 10);
    p[3] = static_cast<wchar_t>(L'0' + v % 10);
}

}  // namespace

void PutDateTime19(wchar_t* p, int y, int mo, int d, int h, int mi, int s) {
    const wchar_t sep = TimeSeparator();
    Put4(p, y);
    p[4] = L'-';
    Put2(p + 5, mo);
    p[7] = L'-';
    Put2(p + 8, d);
    p[10] = L' ';
    Put2(p + 11, h);
    p[13] = sep;
    Put2(p + 14, mi);
    p[16] = sep;
    Put2(p + 17, s);
}

std::uint32_t ThisThreadId() {
    thread_local const std::uint32_t id = platform::CurrentThreadId();
    return id;
}

// The current local time into the stamp. The broken-down local time of the current second is kept per thread, so
// the time zone rules are consulted once a second instead of once a message.
void FillTime(TStamp& AStamp) {
    struct TSecond {
        long long UnixSecond = std::numeric_limits<long long>::min();
        wchar_t Text[19];
        TDateTime Day = 0;  // the local second as a date-time
    };
    thread_local TSecond cached;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    long long second = ms / 1000;
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --second;
    }
    if (second != cached.UnixSecond) {
        int offset = 0;
        try {
            // The C library's zone set-up is not safe to run on several threads at once.
            static std::mutex zoneLock;
            std::lock_guard<std::mutex> lock(zoneLock);
            offset = platform::LocalOffsetMinutesAtUtc(second);
        } catch (...) {
        }
        const long long local = second + offset * 60LL;
        long long days = local / 86400, secs = local % 86400;
        if (secs < 0) {
            secs += 86400;
            --days;
        }
        // Civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
        const long long z = days + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
        PutDateTime19(cached.Text, y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60));
        cached.Day = UnixDateDelta + static_cast<double>(local) / SecsPerDay;
        cached.UnixSecond = second;
    }
    std::copy(cached.Text, cached.Text + 19, AStamp.Text);
    AStamp.Text[19] = TimeSeparator();
    AStamp.Text[20] = static_cast<wchar_t>(L'0' + milli / 100);
    AStamp.Text[21] = static_cast<wchar_t>(L'0' + milli / 10 % 10);
    AStamp.Text[22] = static_cast<wchar_t>(L'0' + milli % 10);
    AStamp.DateTime = cached.Day + milli / MSecsPerDay;
}

// Per-thread caches hold only trivially destructible data: objects with destructors in thread-local storage are
// not reliably destroyed at thread exit by every run time this code is built with (MinGW's emulated TLS).

// The calling thread's ID and its decimal text into the stamp; the text is made once per thread.
void FillThreadId(TStamp& AStamp) {
    thread_local wchar_t text[10];
    thread_local int length = 0;
    if (length == 0) {
        std::uint32_t v = ThisThreadId();
        wchar_t buf[10];
        int n = 0;
        do {
            buf[n++] = static_cast<wchar_t>(L'0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < n; ++i) text[i] = buf[n - 1 - i];
        length = n;
    }
    AStamp.ThreadID = ThisThreadId();
    std::copy(text, text + length, AStamp.IdText);
    AStamp.IdLength = length;
}

// Class names made from the type are kept for the life of the process (never destroyed, so that code logging
// during static destruction still finds them); each thread remembers the last few it used.
namespace {
struct TNameRegistry {
    std::mutex Lock;
    std::unordered_map<std::type_index, std::unique_ptr<const std::wstring>> Names;
    const std::wstring None;
};
TNameRegistry& NameRegistry() {
    static TNameRegistry& registry = *std::make_unique<TNameRegistry>().release();
    return registry;
}
}  // namespace

// The run-time class name of a sender (empty for nullptr): a property of its type, so it is made once per type
// (making it from the mangled name costs more than the rest of a message).
const std::wstring& SenderClassName(const TObject* ASender) {
    constexpr int Slots = 8;
    thread_local const std::type_info* types[Slots] = {};
    thread_local const std::wstring* names[Slots] = {};
    thread_local int next = 0;
    if (ASender == nullptr) return NameRegistry().None;
    const std::type_info& type = typeid(*ASender);
    for (int i = 0; i < Slots; ++i)
        if (types[i] == &type) return *names[i];
    TNameRegistry& registry = NameRegistry();
    const std::wstring* name;
    {
        std::lock_guard<std::mutex> lock(registry.Lock);
        auto& slot = registry.Names[std::type_index(type)];
        if (!slot) slot = std::make_unique<const std::wstring>(ASender->ClassName());
        name = slot.get();
    }
    types[next] = &type;
    names[next] = name;
    next = (next + 1) % Slots;
    return *name;
}

}  // namespace vorn::logdetail
