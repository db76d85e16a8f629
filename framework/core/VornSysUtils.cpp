// The run-time basics: the framework's exceptions and operating-system errors. The rest of what VornSysUtils.h
// declares is in VornSysUtilsText.cpp, VornSysUtilsFormat.cpp, VornSysUtilsStrings.cpp and VornSysUtilsDates.cpp.
#include "VornSysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include "VornPlatform.h"
#include "VornStackTrace.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Exceptions

Exception::Exception(std::wstring AMessage) : FMessage(std::move(AMessage)), FWhat(WideToUtf8(FMessage)) {}

Exception::Exception(const Exception& AOther)
    : std::exception(AOther), FMessage(AOther.FMessage), FWhat(AOther.FWhat) {
    // A copy (catch by value, a stored exception_ptr) keeps the trace that was recorded for the original object.
    AOther.StackTrace();
    // The call above is made for its side effect of filling the source's FTrace. The copy lives at
    // another address, so it is marked as looked up and does not search for itself. Copying an
    // EAbort leaves this empty, as its override never looks.
    FTrace = AOther.FTrace;
    FTraceLooked = true;
}

Exception& Exception::operator=(const Exception& AOther) {
    if (this != &AOther) {
        AOther.StackTrace();
        FMessage = AOther.FMessage;
        FWhat = AOther.FWhat;
        // The old trace is replaced even when the source has none, so message and trace stay from
        // the same exception.
        FTrace = AOther.FTrace;
        FTraceLooked = true;
    }
    return *this;
}

Exception::~Exception() = default;

std::wstring Exception::StackTrace() const {
    if (!FTraceLooked) {
        // The cast yields the address of the complete object, and typeid its run-time type, even
        // though this is the base class. An empty result is remembered too, so the search runs
        // once per object.
        FTrace = stacktrace::FramesForThrownObject(dynamic_cast<const void*>(this), typeid(*this));
        FTraceLooked = true;
    }
    return FTrace ? stacktrace::FormatFrames(*FTrace) : std::wstring();
}

const char* Exception::what() const noexcept { return FWhat.c_str(); }

std::wstring SysErrorMessage(std::uint32_t AErrorCode) { return platform::SystemErrorText(AErrorCode); }

std::uint32_t GetLastOSError() { return platform::LastErrorCode(); }

void RaiseLastOSError(std::uint32_t AErrorCode) {
    if (AErrorCode == 0) throw EOSError(0, L"A call to an OS function failed");
    // Widening keeps high codes positive: 0x80004005 is passed as 2147500037.
    throw EOSError(AErrorCode, Format(L"System Error.  Code: %d.\r\n%s", {static_cast<long long>(AErrorCode), SysErrorMessage(AErrorCode)}));
}

// Call this straight after the failing function, as another system call in between may replace the
// error code.
void RaiseLastOSError() { RaiseLastOSError(GetLastOSError()); }

std::wstring ExceptionMessage(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->Message();
    return Utf8ToWide(E.what());
}

std::wstring ExceptionClassName(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->ClassName();
    const char* raw = typeid(E).name();
#if defined(__GNUG__)
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free as the deleter; if demangling
    // fails, the raw name is returned below.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return Utf8ToWide(demangled.get());
#endif
    return Utf8ToWide(raw);
}

std::wstring ExceptionStackTrace(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->StackTrace();
    // Other exceptions have no place to keep the frames, so each call searches again by address;
    // pass the caught reference, not a copy.
    auto frames = stacktrace::FramesForThrownObject(dynamic_cast<const void*>(&E), typeid(E));
    return frames ? stacktrace::FormatFrames(*frames) : std::wstring();
}

}  // namespace vorn
