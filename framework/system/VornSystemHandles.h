// The system module's handle kinds, on the framework's RAII handle owner: service manager and service handles,
// loaded libraries and SIDs (registry keys are the core's, VornKernelHandles.h).
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <winsvc.h>

#include "VornKernelHandles.h"

namespace vorn {

namespace handletraits {
VORN_NULL_HANDLE_TRAITS(ServiceHandle, SC_HANDLE, ::CloseServiceHandle)
VORN_NULL_HANDLE_TRAITS(Library, HMODULE, ::FreeLibrary)
VORN_NULL_HANDLE_TRAITS(Sid, PSID, ::FreeSid)  // a SID from AllocateAndInitializeSid
VORN_NULL_HANDLE_TRAITS(Pidl, PIDLIST_ABSOLUTE, ::ILFree)  // a shell item list from ILCreateFromPath
VORN_NULL_HANDLE_TRAITS(HGlobal, HGLOBAL, ::GlobalFree)  // global memory (clipboard data before it is handed over)
}  // namespace handletraits

using TUniqueSCHandle = TUniqueHandle<handletraits::ServiceHandle>;
using TUniqueLibrary = TUniqueHandle<handletraits::Library>;
using TUniqueSid = TUniqueHandle<handletraits::Sid>;
using TUniquePidl = TUniqueHandle<handletraits::Pidl>;
using TUniqueHGlobal = TUniqueHandle<handletraits::HGlobal>;

}  // namespace vorn
