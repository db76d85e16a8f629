// Screen capture and JPEG files: a copy of the primary screen through GDI, and a bitmap saved as JPEG through GDI+
// (gdiplus.dll, loaded from the system folder on first use).
#pragma once

#include <windows.h>

#include <string>

#include "VornGuiHandles.h"

namespace vorn::ui {

// The primary screen (the desktop window's device context, its horizontal and vertical resolution in pixels)
// copied into a new bitmap. Raises EOSError when GDI fails.
TUniqueHbitmap CaptureScreen();

// Writes ABitmap to AFileName (created or replaced) as a JPEG image with the encoder's default settings. Raises
// Exception when GDI+ is missing or refuses, EOSError-style text included when the file system gave the reason;
// a file left incomplete by a failed save is removed again. Every GDI+ object is released on every path.
void SaveBitmapAsJpeg(HBITMAP ABitmap, const std::wstring& AFileName);

}  // namespace vorn::ui
