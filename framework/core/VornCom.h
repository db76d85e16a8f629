// COM ownership: a reference-counted interface pointer and the thread's COM initialisation, each released once.
// Windows-only header: only code built for Windows includes it.
#pragma once

#ifndef _WIN32
#error "VornCom.h is for Windows builds only"
#endif

#include <objbase.h>

#include <utility>

namespace vorn {

// COM's entries, through ole32.dll loaded on first use (a program that never starts COM does not load it at its
// start): CoInitializeEx, CoUninitialize and CoCreateInstance. Without ole32 the first answers E_FAIL, the last
// REGDB_E_CLASSNOTREG.
HRESULT ComInitialize(DWORD AModel = COINIT_APARTMENTTHREADED) noexcept;
void ComUninitialize() noexcept;
HRESULT ComCreateInstance(REFCLSID AClass, IUnknown* AOuter, DWORD AContext, REFIID AInterface,
                          void** AObject) noexcept;

// Owns one reference to a COM interface: released when the owner is destroyed or reset; moving hands it over.
template <typename T>
class TComPtr {
public:
    TComPtr() noexcept = default;
    // Takes over the reference that AObject carries (as a creating call hands it out).
    explicit TComPtr(T* AObject) noexcept : FObject(AObject) {}
    TComPtr(TComPtr&& AOther) noexcept : FObject(std::exchange(AOther.FObject, nullptr)) {}
    TComPtr& operator=(TComPtr&& AOther) noexcept {
        if (this != &AOther) reset(std::exchange(AOther.FObject, nullptr));
        return *this;
    }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    ~TComPtr() { reset(); }

    T* get() const noexcept { return FObject; }
    T* operator->() const noexcept { return FObject; }
    explicit operator bool() const noexcept { return FObject != nullptr; }
    // Releases the reference held (if any) and takes over AObject's.
    void reset(T* AObject = nullptr) noexcept {
        if (T* old = std::exchange(FObject, AObject)) old->Release();
    }
    // Gives the reference up without releasing it.
    T* release() noexcept { return std::exchange(FObject, nullptr); }
    // Address for a call that hands out a reference (CoCreateInstance, QueryInterface); the one held goes first.
    T** put() noexcept {
        reset();
        return &FObject;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    T* FObject = nullptr;
};

// Enters this thread into a single-threaded apartment for the life of the object, and leaves it again only when
// this object entered it (a thread already in an apartment of either kind is left as it is).
class TComInitialization {
public:
    TComInitialization() noexcept : FResult(ComInitialize()) {}
    ~TComInitialization() {
        if (SUCCEEDED(FResult)) ComUninitialize();
    }
    TComInitialization(const TComInitialization&) = delete;
    TComInitialization& operator=(const TComInitialization&) = delete;

    // The thread can make COM calls: it is in an apartment, this object's or one entered before.
    bool Usable() const noexcept { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }
    HRESULT Result() const noexcept { return FResult; }

private:
    HRESULT FResult;
};

}  // namespace vorn
