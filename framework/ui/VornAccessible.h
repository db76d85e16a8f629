// What screen readers learn of the controls that paint themselves. A window's client area is the system's
// standard accessible object (oleacc), named by the window text. A control whose role is not the standard one,
// or whose window draws windowless children, answers WM_GETOBJECT with that object extended: the role it gives,
// and each windowless child as a part of it (an MSAA "simple element": a child id, with a name, role, state and
// place of its own).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vorn::ui {

// A windowless child as a screen reader sees it.
struct TAccessiblePart {
    std::wstring Name, Description;
    LONG Role = 0;
    RECT Bounds{};  // in the window's client area
    bool Visible = true;
};

// The windowless children drawn by the window AWnd of the widget layer, in creation order; empty for another
// window. Called on the window's thread.
std::vector<TAccessiblePart> AccessibleParts(HWND AWnd);

// The child id of the windowless child AIndex of AWnd: the ids after those of its child windows, which the
// standard object lists first.
LONG AccessiblePartId(HWND AWnd, int AIndex) noexcept;

// What a window answers to WM_GETOBJECT (AWParam as received) for its client area: the standard accessible object
// of AWnd with the role ARole (an MSAA ROLE_SYSTEM_ value; 0 keeps the standard role) and AWnd's windowless
// children as parts. 0 when oleacc or the object is not available; the window then leaves the message to the
// default handling.
LRESULT AccessibleClient(HWND AWnd, WPARAM AWParam, LONG ARole) noexcept;

}  // namespace vorn::ui
