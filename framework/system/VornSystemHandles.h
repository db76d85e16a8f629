// The system module's handle kinds, on the framework's RAII handle owner: service manager and service handles,
// loaded libraries and SIDs (registry keys are the core's, VornKernelHandles.h).
#pragma once

#include <windows.h>
#include <winsvc.h>

#include "VornKernelHandles.h"

namespace vorn {

namespace handletraits {
VORN_NULL_HANDLE_TRAITS(ServiceHandle, SC_HANDLE, ::CloseServiceHandle)
VORN_NULL_HANDLE_TRAITS(Library, HMODULE, ::FreeLibrary)
VORN_NULL_HANDLE_TRAITS(Sid, PSID, ::FreeSid)  // a SID from AllocateAndInitializeSid
}  // namespace handletraits

using TUniqueSCHandle = TUniqueHandle<handletraits::ServiceHandle>;
using TUniqueLibrary = TUniqueHandle<handletraits::Library>;
using TUniqueSid = TUniqueHandle<handletraits::Sid>;

}  // namespace vorn
