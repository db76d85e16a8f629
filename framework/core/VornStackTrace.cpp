#include "VornStackTrace.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

#include <cxxabi.h>

namespace vorn::stacktrace {

namespace {

// Recent throws, newest overwriting oldest. Exceptions are short-lived, so a small ring covers every exception
// that is still being handled; the type check guards against a reused object address. Each thread keeps its own
// ring, so that other threads throwing at a high rate cannot push out an exception this thread is still handling;
// a process-wide ring serves exceptions caught on another thread (a stored exception_ptr rethrown elsewhere).
struct ThrowRecord {
    const void* Object = nullptr;
    const std::type_info* Type = nullptr;
    std::shared_ptr<const StackFrames> Frames;
};

template <std::size_t N>
struct ThrowRing {
    std::array<ThrowRecord, N> Records;
    std::size_t Next = 0;

    void Add(const void* AObject, const std::type_info* AType, const std::shared_ptr<const StackFrames>& AFrames) {
        for (auto& rec : Records)
            if (rec.Object == AObject) rec = ThrowRecord{};
        Records[Next] = ThrowRecord{AObject, AType, AFrames};
        Next = (Next + 1) % N;
    }

    std::shared_ptr<const StackFrames> Find(const void* AObject, const std::type_info& AType) const {
        for (const auto& rec : Records)
            if (rec.Object == AObject && rec.Object != nullptr && (rec.Type == nullptr || *rec.Type == AType)) return rec.Frames;
        return nullptr;
    }
};

struct ThrowRegistry {
    std::mutex Lock;
    ThrowRing<128> Ring;
};

ThrowRegistry& Registry() {
    // Never destroyed: exceptions may be thrown during static destruction.
    static ThrowRegistry* registry = new ThrowRegistry();
    return *registry;
}

using ThreadThrowRing = ThrowRing<16>;

void DeleteThreadRing(void* ARing) noexcept { delete static_cast<ThreadThrowRing*>(ARing); }

// The calling thread's ring; made on first use when ACreate. Null when it cannot be had.
ThreadThrowRing* ThreadRing(bool ACreate) noexcept {
    auto* ring = static_cast<ThreadThrowRing*>(detail::ThreadRing());
    if (ring || !ACreate) return ring;
    ring = new (std::nothrow) ThreadThrowRing();
    if (ring && !detail::SetThreadRing(ring, &DeleteThreadRing)) {
        delete ring;
        ring = nullptr;
    }
    return ring;
}

// Set while the wrapper records, so that a throw inside the recording (out of memory) is not recorded again.
thread_local bool tRecording = false;

}  // namespace

void RecordThrow(const void* AObject, const std::type_info* AType, std::shared_ptr<const StackFrames> AFrames) {
    if (ThreadThrowRing* ring = ThreadRing(true)) ring->Add(AObject, AType, AFrames);
    ThrowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Ring.Add(AObject, AType, AFrames);
}

std::shared_ptr<const StackFrames> FramesForThrownObject(const void* AObject, const std::type_info& AType) {
    if (const ThreadThrowRing* ring = ThreadRing(false))
        if (auto frames = ring->Find(AObject, AType)) return frames;
    ThrowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return r.Ring.Find(AObject, AType);
}

std::wstring FormatFrames(const StackFrames& AFrames) {
    std::wstring text;
    for (std::size_t i = 0; i < AFrames.Addresses.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += DescribeAddress(AFrames.Addresses[i]);
    }
    return text;
}

}  // namespace vorn::stacktrace

// The link-time wrapper of the compiler's throw routine.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* AObject, std::type_info* AType, void(_GLIBCXX_CDTOR_CALLABI* ADestructor)(void*));

[[noreturn]] void __wrap___cxa_throw(void* AObject, std::type_info* AType, void(_GLIBCXX_CDTOR_CALLABI* ADestructor)(void*)) {
    using namespace vorn::stacktrace;
    if (!tRecording) {
        tRecording = true;
        try {
            // Frames above the thrower (this wrapper and the capture itself, whose number depends on inlining)
            // are cut at the thrower's return address.
            auto frames = CaptureCurrent(0);
            const void* thrower = __builtin_return_address(0);
            auto& addresses = frames->Addresses;
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                if (addresses[i] == thrower) {
                    addresses.erase(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            RecordThrow(AObject, AType, std::move(frames));
        } catch (...) {
            // A trace is a diagnostic: failing to record one must not change which exception is thrown.
        }
        tRecording = false;
    }
    __real___cxa_throw(AObject, AType, ADestructor);
}
}
