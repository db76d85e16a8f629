/*
 * Binds entry points of Windows system DLLs at run time and hands them out as tables of function
 * pointers, one table per DLL. Each accessor fills its table in a lambda that obtains the module
 * and then looks up its entries, and returns a reference to that same table on later calls. The
 * COM wrappers at the end go through the ole32 table and test the pointer before the call, so a
 * missing entry ends in a failure code or in no action.
 */
#include "VornSystemLibraries.h"

#include "VornCom.h"
#include "VornKernelHandles.h"

namespace vorn::syslib {

namespace {

// Looks the entry up under its own name, as the type of the table's member.
#define VORN_BIND(AModule, ATable, AEntry) (ATable).AEntry = SystemProc<decltype((ATable).AEntry)>(AModule, #AEntry)

}  // namespace

// Each table is made once, on its first use, by whichever thread comes first (a function-local static).

const TVersionDll& VersionDll() {
    // What the lambda returns stays for the rest of the run: an entry that could not be bound is
    // not looked up a second time, and the table is const, so readers need no lock.
    static const TVersionDll table = [] {
        TVersionDll t;
        const HMODULE module = LoadSystemLibrary(L"version.dll");
        // The member's name becomes the string that is looked up, so it must match the export
        // letter for letter, the W suffix included.
        VORN_BIND(module, t, GetFileVersionInfoSizeW);
        VORN_BIND(module, t, GetFileVersionInfoW);
        VORN_BIND(module, t, VerQueryValueW);
        VORN_BIND(module, t, VerLanguageNameW);
        return t;
    }();
    return table;
}

const TSecur32Dll& Secur32Dll() {
    static const TSecur32Dll table = [] {
        TSecur32Dll t;
        const HMODULE module = LoadSystemLibrary(L"secur32.dll");
        VORN_BIND(module, t, InitSecurityInterfaceW);
        VORN_BIND(module, t, GetUserNameExW);
        return t;
    }();
    return table;
}

const TCrypt32Dll& Crypt32Dll() {
    static const TCrypt32Dll table = [] {
        TCrypt32Dll t;
        const HMODULE module = LoadSystemLibrary(L"crypt32.dll");
        VORN_BIND(module, t, CertGetCertificateChain);
        VORN_BIND(module, t, CertVerifyCertificateChainPolicy);
        // The releasing entries belong with the ones that hand resources out: a chain from
        // CertGetCertificateChain must go back through CertFreeCertificateChain.
        VORN_BIND(module, t, CertFreeCertificateChain);
        VORN_BIND(module, t, CertFreeCertificateContext);
        VORN_BIND(module, t, CertFindExtension);
        return t;
    }();
    return table;
}

const TNetApi32Dll& NetApi32Dll() {
    static const TNetApi32Dll table = [] {
        TNetApi32Dll t;
        const HMODULE module = LoadSystemLibrary(L"netapi32.dll");
        VORN_BIND(module, t, NetWkstaGetInfo);
        // NetWkstaGetInfo returns a buffer allocated by the system, which has to be released with
        // this function and not with delete or free.
        VORN_BIND(module, t, NetApiBufferFree);
        VORN_BIND(module, t, Netbios);
        return t;
    }();
    return table;
}

const TWinspoolDrv& WinspoolDrv() {
    static const TWinspoolDrv table = [] {
        TWinspoolDrv t;
        // The macro uses its module argument once, so the library is loaded once here; a second
        // entry would call for a local variable as in the larger tables.
        VORN_BIND(LoadSystemLibrary(L"winspool.drv"), t, EnumPrintersW);
        return t;
    }();
    return table;
}

const TMapi32Dll& Mapi32Dll() {
    static const TMapi32Dll table = [] {
        TMapi32Dll t;
        VORN_BIND(LoadSystemLibrary(L"mapi32.dll"), t, MAPISendMail);
        return t;
    }();
    return table;
}

const TOleaccDll& OleaccDll() {
    static const TOleaccDll table = [] {
        TOleaccDll t;
        const HMODULE module = LoadSystemLibrary(L"oleacc.dll");
        VORN_BIND(module, t, CreateStdAccessibleObject);
        VORN_BIND(module, t, LresultFromObject);
        VORN_BIND(module, t, AccessibleChildren);
        return t;
    }();
    return table;
}

const TOle32Dll& Ole32Dll() {
    static const TOle32Dll table = [] {
        TOle32Dll t;
        const HMODULE module = LoadSystemLibrary(L"ole32.dll");
        VORN_BIND(module, t, CoInitializeEx);
        VORN_BIND(module, t, CoUninitialize);
        VORN_BIND(module, t, CoCreateInstance);
        return t;
    }();
    return table;
}

const TOleAut32Dll& OleAut32Dll() {
    static const TOleAut32Dll table = [] {
        TOleAut32Dll t;
        const HMODULE module = LoadSystemLibrary(L"oleaut32.dll");
        VORN_BIND(module, t, SysAllocStringLen);
        VORN_BIND(module, t, VariantCopy);
        VORN_BIND(module, t, VariantClear);
        return t;
    }();
    return table;
}

const TGdiplusDll& GdiplusDll() {
    static const TGdiplusDll table = [] {
        TGdiplusDll t;
        const HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
        // GDI+ must be started before its other functions are used, and images must be disposed of
        // before GdiplusShutdown.
        VORN_BIND(module, t, GdiplusStartup);
        VORN_BIND(module, t, GdiplusShutdown);
        VORN_BIND(module, t, GdipCreateBitmapFromHBITMAP);
        VORN_BIND(module, t, GdipSaveImageToFile);
        VORN_BIND(module, t, GdipDisposeImage);
        return t;
    }();
    return table;
}

const TShell32Dll& Shell32Dll() {
    static const TShell32Dll table = [] {
        TShell32Dll t;
        VORN_BIND(LoadSystemLibrary(L"shell32.dll"), t, SHGetImageList);
        return t;
    }();
    return table;
}

const TUser32Dll& User32Dll() {
    static const TUser32Dll table = [] {
        TUser32Dll t;
        // Takes the user32 already mapped into the process and adds no reference to it. The two
        // Dpi entries do not exist on older Windows releases, so callers have to test them before
        // use.
        const HMODULE module = ::GetModuleHandleW(L"user32.dll");
        VORN_BIND(module, t, AdjustWindowRectExForDpi);
        VORN_BIND(module, t, GetDpiForWindow);
        VORN_BIND(module, t, DisableProcessWindowsGhosting);
        return t;
    }();
    return table;
}

const TImm32Dll& Imm32Dll() {
    static const TImm32Dll table = [] {
        TImm32Dll t;
        VORN_BIND(LoadSystemLibrary(L"imm32.dll"), t, ImmAssociateContextEx);
        return t;
    }();
    return table;
}

const TShcoreDll& ShcoreDll() {
    static const TShcoreDll table = [] {
        TShcoreDll t;
        VORN_BIND(LoadSystemLibrary(L"shcore.dll"), t, GetDpiForMonitor);
        return t;
    }();
    return table;
}

}  // namespace vorn::syslib

namespace vorn {

// The result of CoInitializeEx is passed on unchanged. S_FALSE, given when the thread was already
// initialised, is a success too and needs its own ComUninitialize.
HRESULT ComInitialize(DWORD AModel) noexcept {
    const auto initialize = syslib::Ole32Dll().CoInitializeEx;
    return initialize ? initialize(nullptr, AModel) : E_FAIL;
}

void ComUninitialize() noexcept {
    if (const auto uninitialize = syslib::Ole32Dll().CoUninitialize) uninitialize();
}

HRESULT ComCreateInstance(REFCLSID AClass, IUnknown* AOuter, DWORD AContext, REFIID AInterface,
                          void** AObject) noexcept {
    // Cleared first, so that the caller finds null and not an old pointer when the entry is
    // missing.
    if (AObject) *AObject = nullptr;
    const auto create = syslib::Ole32Dll().CoCreateInstance;
    // A missing entry gives the same code as an unregistered class, so callers can treat both
    // alike.
    return create ? create(AClass, AOuter, AContext, AInterface, AObject) : REGDB_E_CLASSNOTREG;
}

}  // namespace vorn
