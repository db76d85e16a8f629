// One small RAII owner per Win32 handle kind: movable, not copyable, closed exactly once.
#pragma once

#include <windows.h>
#include <winsvc.h>

#include <utility>

namespace vorn {

// Owner of one handle value; TTraits gives the empty value and the close function.
template <typename TTraits>
class TUniqueHandle {
public:
    using pointer = typename TTraits::type;

    TUniqueHandle() noexcept = default;
    explicit TUniqueHandle(pointer AValue) noexcept : FValue(AValue) {}
    TUniqueHandle(TUniqueHandle&& AOther) noexcept : FValue(AOther.release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& AOther) noexcept {
        if (this != &AOther) reset(AOther.release());
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    ~TUniqueHandle() { reset(); }

    pointer get() const noexcept { return FValue; }
    explicit operator bool() const noexcept { return !TTraits::IsEmpty(FValue); }
    pointer release() noexcept { return std::exchange(FValue, TTraits::Empty()); }
    void reset(pointer AValue = TTraits::Empty()) noexcept {
        pointer old = std::exchange(FValue, AValue);
        if (!TTraits::IsEmpty(old)) TTraits::Close(old);
    }
    // Address for an API that returns the handle through a pointer; the current handle is closed first.
    pointer* put() noexcept {
        reset();
        return &FValue;
    }

private:
    pointer FValue = TTraits::Empty();
};

namespace handletraits {
struct Kernel {  // CloseHandle; NULL is empty (INVALID_HANDLE_VALUE is the file kind below)
    using type = HANDLE;
    static type Empty() noexcept { return nullptr; }
    static bool IsEmpty(type H) noexcept { return H == nullptr; }
    static void Close(type H) noexcept { ::CloseHandle(H); }
};
struct File {
    using type = HANDLE;
    static type Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(type H) noexcept { return H == INVALID_HANDLE_VALUE || H == nullptr; }
    static void Close(type H) noexcept { ::CloseHandle(H); }
};
struct RegKey {
    using type = HKEY;
    static type Empty() noexcept { return nullptr; }
    static bool IsEmpty(type H) noexcept { return H == nullptr; }
    static void Close(type H) noexcept { ::RegCloseKey(H); }
};
struct ServiceHandle {
    using type = SC_HANDLE;
    static type Empty() noexcept { return nullptr; }
    static bool IsEmpty(type H) noexcept { return H == nullptr; }
    static void Close(type H) noexcept { ::CloseServiceHandle(H); }
};
struct Library {
    using type = HMODULE;
    static type Empty() noexcept { return nullptr; }
    static bool IsEmpty(type H) noexcept { return H == nullptr; }
    static void Close(type H) noexcept { ::FreeLibrary(H); }
};
struct Sid {  // a SID from AllocateAndInitializeSid
    using type = PSID;
    static type Empty() noexcept { return nullptr; }
    static bool IsEmpty(type H) noexcept { return H == nullptr; }
    static void Close(type H) noexcept { ::FreeSid(H); }
};
}  // namespace handletraits

using TUniqueKernelHandle = TUniqueHandle<handletraits::Kernel>;
using TUniqueFileHandle = TUniqueHandle<handletraits::File>;
using TUniqueHKey = TUniqueHandle<handletraits::RegKey>;
using TUniqueSCHandle = TUniqueHandle<handletraits::ServiceHandle>;
using TUniqueLibrary = TUniqueHandle<handletraits::Library>;
using TUniqueSid = TUniqueHandle<handletraits::Sid>;

}  // namespace vorn
