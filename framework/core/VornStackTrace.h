// The call stack recorded where a C++ exception is thrown.
//
// Every executable that links the core module has the compiler's throw routine (__cxa_throw) wrapped at link
// time (-Wl,--wrap=__cxa_throw): the wrapper records the return addresses of the throwing thread, keyed by the
// exception object, before the exception leaves. Resolving the addresses to text happens only when a trace is
// asked for: the program's own functions by name (from the symbol table the build keeps in the executable),
// other code as module and offset.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorn {

struct StackFrames {
    std::vector<void*> Addresses;  // innermost first
};

namespace stacktrace {

// Captures the calling thread's stack, leaving out ASkip frames above the caller.
std::shared_ptr<StackFrames> CaptureCurrent(int ASkip = 0);

// Records the stack for an exception object that is being thrown (called by the throw wrapper).
void RecordThrow(const void* AObject, const std::type_info* AType, std::shared_ptr<const StackFrames> AFrames);

// The stack recorded for a thrown object, or null. AObject is the address of the most derived object and AType
// its dynamic type.
std::shared_ptr<const StackFrames> FramesForThrownObject(const void* AObject, const std::type_info& AType);

// One line per frame, innermost first, lines joined with CR LF; no line break after the last one.
std::wstring FormatFrames(const StackFrames& AFrames);

// One frame as text: "module!function+0xoffset", or "module+0xoffset" when the function has no name.
std::wstring DescribeAddress(void* AAddress);

namespace detail {

// The calling thread's own pointer to its ring of recent throws, in storage that ends with the thread and frees
// the ring then through the deleter given with it. On Windows a fiber-local slot, whose callback runs while the
// thread still has everything: MinGW destroys a thread_local object with a destructor through its emulated TLS,
// possibly after that memory is freed (seen as a crash at a thread's end). Null until set for the thread.
void* ThreadRing() noexcept;
// False when the platform has no room for it (the ring is then not kept).
bool SetThreadRing(void* ARing, void (*ADelete)(void*) noexcept) noexcept;

}  // namespace detail

}  // namespace stacktrace
}  // namespace vorn
