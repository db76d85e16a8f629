// Functions that the system calls back.
//
// Every function that Windows or a thread start calls (window and dialog procedures, TIMERPROCs, Enum*Procs,
// hooks, service entries, COM methods, thread bodies) is noexcept and catches inside. The 32-bit build unwinds
// with DWARF-2 tables, which cannot pass the frames of system code: an exception that leaves a callback ends the
// process there, while the 64-bit build's table-based unwinding carries it on. noexcept makes both builds end
// alike, so that a fault the 32-bit program would die of ends the 64-bit test run too.
//
// A callback of the Windows API is declared with the API's calling convention (CALLBACK, WINAPI or
// STDMETHODCALLTYPE), which the 32-bit build needs anyway, so
//     grep -rnE '(CALLBACK|WINAPI|STDMETHODCALLTYPE) +[A-Za-z_:]+ *\(' app framework tests bench
// lists them all; the test command checks that each of them is noexcept (tests/callbacks_check.py).
#pragma once

#include <exception>
#include <utility>

namespace vorn {

// What a callback caught, raised again once the system call that made the callbacks has returned, so that the
// caller sees the failure as if nothing stood between them:
//
//     TCallbackError error;                       // reached by the callback through its LPARAM
//     ... inside the callback: try { ... } catch (...) { error.Catch(); return FALSE; }
//     ::EnumThreadWindows(..., callback, ...);
//     error.RaiseIfAny();
class TCallbackError {
public:
    // Keeps the exception being handled (the first one, when several callbacks fail). Call it inside a catch block.
    void Catch() noexcept {
        if (!FError) FError = std::current_exception();
    }
    bool Failed() const noexcept { return static_cast<bool>(FError); }
    // Raises the kept exception, if any; its stack trace is the one recorded where it was first thrown.
    void RaiseIfAny() {
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    std::exception_ptr FError;
};

}  // namespace vorn
