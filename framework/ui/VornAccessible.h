// Accessible roles for the controls that paint themselves. Their names come from their window texts through the
// system's standard accessible object (oleacc); a control whose role is not the standard one (a window's client
// area) answers WM_GETOBJECT with that standard object wrapped so that only the role differs.
#pragma once

#include <windows.h>

namespace vorn::ui {

// What a window answers to WM_GETOBJECT (AWParam as received) for its client area: the standard accessible object
// of AWnd with the role ARole (an MSAA ROLE_SYSTEM_ value). 0 when oleacc or the object is not available; the
// window then leaves the message to the default handling.
LRESULT AccessibleClientWithRole(HWND AWnd, WPARAM AWParam, LONG ARole) noexcept;

}  // namespace vorn::ui
