// The system DLLs that the framework loads on first use rather than at the program's start (their start-up costs
// what only some paths need, or the entry is newer than the oldest supported Windows): one table for each DLL, in
// this one place, loaded once (from the system folder only), every entry typed from the SDK's own declaration
// (decltype), so that no signature or calling convention is typed by hand. An entry is null when the DLL cannot be
// loaded or lacks it; callers check before they call.
// Windows-only header: only code built for Windows includes it.
#pragma once

#ifndef _WIN32
#error "VornSystemLibraries.h is for Windows builds only"
#endif

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
#include <objidl.h>  // before GDI+, which needs it and the lean Windows headers leave it out
#include <gdiplus.h>
#include <imm.h>
#include <lm.h>
#include <mapi.h>
#include <nb30.h>
#include <oleacc.h>
#include <security.h>
#include <secext.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <winspool.h>
#include <winver.h>

namespace vorn::syslib {

// version.dll: version resources.
struct TVersionDll {
    decltype(&::GetFileVersionInfoSizeW) GetFileVersionInfoSizeW = nullptr;
    decltype(&::GetFileVersionInfoW) GetFileVersionInfoW = nullptr;
    decltype(&::VerQueryValueW) VerQueryValueW = nullptr;
    decltype(&::VerLanguageNameW) VerLanguageNameW = nullptr;
};
const TVersionDll& VersionDll();

// secur32.dll: the security providers (Schannel) and the user's extended names.
struct TSecur32Dll {
    decltype(&::InitSecurityInterfaceW) InitSecurityInterfaceW = nullptr;
    decltype(&::GetUserNameExW) GetUserNameExW = nullptr;
};
const TSecur32Dll& Secur32Dll();

// crypt32.dll: certificate chains for the TLS client's own validation.
struct TCrypt32Dll {
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy = nullptr;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
    decltype(&::CertFindExtension) CertFindExtension = nullptr;
};
const TCrypt32Dll& Crypt32Dll();

// netapi32.dll: the workstation's information and NetBIOS.
struct TNetApi32Dll {
    decltype(&::NetWkstaGetInfo) NetWkstaGetInfo = nullptr;
    decltype(&::NetApiBufferFree) NetApiBufferFree = nullptr;
    decltype(&::Netbios) Netbios = nullptr;
};
const TNetApi32Dll& NetApi32Dll();

// winspool.drv: the printers.
struct TWinspoolDrv {
    decltype(&::EnumPrintersW) EnumPrintersW = nullptr;
};
const TWinspoolDrv& WinspoolDrv();

// mapi32.dll: Simple MAPI (the SDK declares its entries as pointer types).
struct TMapi32Dll {
    LPMAPISENDMAIL MAPISendMail = nullptr;
};
const TMapi32Dll& Mapi32Dll();

// oleacc.dll: the standard accessible objects.
struct TOleaccDll {
    decltype(&::CreateStdAccessibleObject) CreateStdAccessibleObject = nullptr;
    decltype(&::LresultFromObject) LresultFromObject = nullptr;
    decltype(&::AccessibleChildren) AccessibleChildren = nullptr;
};
const TOleaccDll& OleaccDll();

// ole32.dll: COM's start and end on a thread, and its objects.
struct TOle32Dll {
    decltype(&::CoInitializeEx) CoInitializeEx = nullptr;
    decltype(&::CoUninitialize) CoUninitialize = nullptr;
    decltype(&::CoCreateInstance) CoCreateInstance = nullptr;
};
const TOle32Dll& Ole32Dll();

// oleaut32.dll: strings and variants, for the accessible objects the windows hand out (oleacc loads it anyway).
struct TOleAut32Dll {
    decltype(&::SysAllocStringLen) SysAllocStringLen = nullptr;
    decltype(&::VariantCopy) VariantCopy = nullptr;
    decltype(&::VariantClear) VariantClear = nullptr;
};
const TOleAut32Dll& OleAut32Dll();

// gdiplus.dll: the flat API's few entries that a JPEG file of a bitmap needs.
struct TGdiplusDll {
    decltype(&Gdiplus::GdiplusStartup) GdiplusStartup = nullptr;
    decltype(&Gdiplus::GdiplusShutdown) GdiplusShutdown = nullptr;
    decltype(&Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP) GdipCreateBitmapFromHBITMAP = nullptr;
    decltype(&Gdiplus::DllExports::GdipSaveImageToFile) GdipSaveImageToFile = nullptr;
    decltype(&Gdiplus::DllExports::GdipDisposeImage) GdipDisposeImage = nullptr;
};
const TGdiplusDll& GdiplusDll();

// shell32.dll: the system image lists (shell32 itself is loaded with the program; the entry is looked up once).
struct TShell32Dll {
    decltype(&::SHGetImageList) SHGetImageList = nullptr;
};
const TShell32Dll& Shell32Dll();

// Entries newer than the oldest supported Windows, which the SDK declares only for builds that require that
// version: their types are written out here, as the SDK gives them for the later versions.
// user32.dll (Windows 10 1607 and later; XP and later).
struct TUser32Dll {
    BOOL(WINAPI* AdjustWindowRectExForDpi)(RECT* ARect, DWORD AStyle, BOOL AMenu, DWORD AExStyle, UINT ADpi) = nullptr;
    UINT(WINAPI* GetDpiForWindow)(HWND AWnd) = nullptr;
    decltype(&::DisableProcessWindowsGhosting) DisableProcessWindowsGhosting = nullptr;
};
const TUser32Dll& User32Dll();
// imm32.dll (loaded with user32 wherever input methods are enabled): a window's input context.
struct TImm32Dll {
    decltype(&::ImmAssociateContextEx) ImmAssociateContextEx = nullptr;
};
const TImm32Dll& Imm32Dll();
// shcore.dll (Windows 8.1 and later): GetDpiForMonitor, its DPI kind an int (MDT_EFFECTIVE_DPI is 0).
struct TShcoreDll {
    HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR AMonitor, int ADpiType, UINT* ADpiX, UINT* ADpiY) = nullptr;
};
const TShcoreDll& ShcoreDll();

}  // namespace vorn::syslib
