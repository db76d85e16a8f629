// RAII owners for Win32 handles: one small movable, non-copyable template, and the kinds that several Windows
// modules need (kernel objects, files, registry keys, icons). The modules add their own kinds (services in system,
// GDI and window objects in ui) with the same template.
// Windows-only header: only code built for Windows includes it.
#pragma once

#ifndef _WIN32
#error "VornKernelHandles.h is for Windows builds only"
#endif

#include <windows.h>

#include <utility>

namespace vorn {

// Owns one handle of the kind that ATraits describes: ATraits::type, ATraits::Empty(), ATraits::IsEmpty(h) and
// ATraits::Close(h) (all noexcept). The handle is closed exactly once: when the owner is destroyed or reset;
// moving hands it over. Traits with a Taken(h) hear of every handle an owner takes (the GDI kinds count them).
template <typename ATraits>
class TUniqueHandle {
public:
    using pointer = typename ATraits::type;

    TUniqueHandle() noexcept = default;
    explicit TUniqueHandle(pointer AValue) noexcept : FValue(AValue) { Took(AValue); }
    // Moving hands the handle over: it stays held (and counted) all the while.
    TUniqueHandle(TUniqueHandle&& AOther) noexcept : FValue(std::exchange(AOther.FValue, ATraits::Empty())) {}
    TUniqueHandle& operator=(TUniqueHandle&& AOther) noexcept {
        if (this != &AOther) {
            pointer old = std::exchange(FValue, std::exchange(AOther.FValue, ATraits::Empty()));
            if (!ATraits::IsEmpty(old)) ATraits::Close(old);
        }
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    ~TUniqueHandle() { reset(); }

    pointer get() const noexcept { return FValue; }
    explicit operator bool() const noexcept { return !ATraits::IsEmpty(FValue); }
    // Gives the handle up without closing it.
    pointer release() noexcept {
        const pointer value = std::exchange(FValue, ATraits::Empty());
        if constexpr (requires { ATraits::Taken(value); })
            if (!ATraits::IsEmpty(value)) ATraits::Released(value);
        return value;
    }
    // Closes the owned handle (if any) and takes AValue.
    void reset(pointer AValue = ATraits::Empty()) noexcept {
        Took(AValue);
        pointer old = std::exchange(FValue, AValue);
        if (!ATraits::IsEmpty(old)) ATraits::Close(old);
    }
    // Address for an API that returns the handle through a pointer; the current handle is closed first. (Traits
    // that count their handles are not handed out this way.)
    pointer* put() noexcept
        requires(!requires(pointer AHandle) { ATraits::Taken(AHandle); })
    {
        reset();
        return &FValue;
    }
    // Closes the handle now and answers whether the system did (for a file just written, a failed close can mean
    // that the data did not reach the disk; the thread's last error says why). For the kinds whose traits can
    // tell: ATraits::CloseChecked.
    bool Close() noexcept
        requires requires(pointer AHandle) { ATraits::CloseChecked(AHandle); }
    {
        const pointer old = release();
        return ATraits::IsEmpty(old) || ATraits::CloseChecked(old);
    }

private:
    static void Took(pointer AValue) noexcept {
        if constexpr (requires { ATraits::Taken(AValue); })
            if (!ATraits::IsEmpty(AValue)) ATraits::Taken(AValue);
    }

    pointer FValue = ATraits::Empty();
};

// Traits of a handle kind whose empty value is null. The closer is a plain call (never the address of an imported
// function, which is not a constant expression in every toolchain).
#define VORN_NULL_HANDLE_TRAITS(AName, AType, ACloseCall)                         \
    struct AName {                                                                \
        using type = AType;                                                       \
        static constexpr type Empty() noexcept { return nullptr; }                \
        static constexpr bool IsEmpty(type AHandle) noexcept { return !AHandle; } \
        static void Close(type AHandle) noexcept { ACloseCall(AHandle); }         \
    };

namespace handletraits {

// Kernel objects whose "none" value is null (mutex, event, thread, process).
struct Kernel {
    using type = HANDLE;
    static constexpr type Empty() noexcept { return nullptr; }
    static constexpr bool IsEmpty(type AHandle) noexcept { return !AHandle; }
    static void Close(type AHandle) noexcept { ::CloseHandle(AHandle); }
    static bool CloseChecked(type AHandle) noexcept { return ::CloseHandle(AHandle) != FALSE; }
};

// Files and the other kernel objects whose failure value is INVALID_HANDLE_VALUE (null is treated as empty too).
struct File {
    using type = HANDLE;
    static type Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(type AHandle) noexcept { return AHandle == INVALID_HANDLE_VALUE || AHandle == nullptr; }
    static void Close(type AHandle) noexcept { ::CloseHandle(AHandle); }
    static bool CloseChecked(type AHandle) noexcept { return ::CloseHandle(AHandle) != FALSE; }
};

}  // namespace handletraits

using TUniqueKernelHandle = TUniqueHandle<handletraits::Kernel>;
using TUniqueFileHandle = TUniqueHandle<handletraits::File>;

// A registry key from RegOpenKeyEx or RegCreateKeyEx (the log's event source and the system module).
namespace handletraits {
VORN_NULL_HANDLE_TRAITS(RegKey, HKEY, ::RegCloseKey)
}
using TUniqueHKey = TUniqueHandle<handletraits::RegKey>;

// Memory that a system call hands out for LocalFree (CommandLineToArgvW, FormatMessage's buffer).
namespace handletraits {
VORN_NULL_HANDLE_TRAITS(Local, HLOCAL, ::LocalFree)
}
using TUniqueHLocal = TUniqueHandle<handletraits::Local>;

// An icon from CreateIcon, CopyIcon, ExtractIcon, SHGetFileInfo or an image list (not a shared one from LoadIcon).
namespace handletraits {
VORN_NULL_HANDLE_TRAITS(Icon, HICON, ::DestroyIcon)
}
using TUniqueHicon = TUniqueHandle<handletraits::Icon>;

// A DLL of the system folder, loaded on first use rather than at program start (for libraries whose start-up is
// costly and that only some paths need); it stays loaded. Only the system folder is searched, so a file of that
// name planted beside the program or in the current folder is never loaded. nullptr when it cannot be loaded.
inline HMODULE LoadSystemLibrary(const wchar_t* AName) noexcept {
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + ::lstrlenW(AName) >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    ::lstrcpyW(path + length + 1, AName);
    return ::LoadLibraryW(path);
}

// The address of AProc in a module from LoadSystemLibrary, as the function type T; nullptr when missing.
template <typename T>
T SystemProc(HMODULE AModule, const char* AProc) noexcept {
    return AModule ? reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(AModule, AProc))) : nullptr;
}

}  // namespace vorn
