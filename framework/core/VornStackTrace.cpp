#include "VornStackTrace.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include <cxxabi.h>

namespace vorn::stacktrace {

namespace {

// Recent throws, newest overwriting oldest. Exceptions are short-lived, so a small ring covers every exception
// that is still being handled; the type check guards against a reused object address.
struct ThrowRecord {
    const void* Object = nullptr;
    const std::type_info* Type = nullptr;
    std::shared_ptr<const StackFrames> Frames;
};

struct ThrowRegistry {
    std::mutex Lock;
    std::array<ThrowRecord, 64> Records;
    std::size_t Next = 0;
};

ThrowRegistry& Registry() {
    // Never destroyed: exceptions may be thrown during static destruction.
    static ThrowRegistry* registry = new ThrowRegistry();
    return *registry;
}

// Set while the wrapper records, so that a throw inside the recording (out of memory) is not recorded again.
thread_local bool tRecording = false;

}  // namespace

void RecordThrow(const void* AObject, const std::type_info* AType, std::shared_ptr<const StackFrames> AFrames) {
    ThrowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (auto& rec : r.Records) {
        if (rec.Object == AObject) rec = ThrowRecord{};
    }
    r.Records[r.Next] = ThrowRecord{AObject, AType, std::move(AFrames)};
    r.Next = (r.Next + 1) % r.Records.size();
}

std::shared_ptr<const StackFrames> FramesForThrownObject(const void* AObject, const std::type_info& AType) {
    ThrowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const auto& rec : r.Records) {
        if (rec.Object == AObject && rec.Object != nullptr && (rec.Type == nullptr || *rec.Type == AType)) return rec.Frames;
    }
    return nullptr;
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
            RecordThrow(AObject, AType, CaptureCurrent(1));
        } catch (...) {
            // A trace is a diagnostic: failing to record one must not change which exception is thrown.
        }
        tRecording = false;
    }
    __real___cxa_throw(AObject, AType, ADestructor);
}
}
