// Pictures in several sizes: a bitmap resource drawn at build time at each of the usual display scales, so that a
// window shows its pictures sharp at any resolution. The resource AResourceId holds the picture at 100 %, and
// ScaledPictureId(AResourceId, i) the same picture at PictureScales[i] percent (any of those may be missing). All
// are 32-bit bitmaps with straight (not premultiplied) alpha; a strip of images side by side is one picture.
#pragma once

#include <windows.h>

#include "VornGuiHandles.h"

namespace vorn::ui {

constexpr int PictureScales[] = {100, 125, 150, 175, 200, 250, 300};
constexpr int PictureScaleCount = static_cast<int>(sizeof(PictureScales) / sizeof(PictureScales[0]));
constexpr int ScaledPictureStep = 1000;
constexpr int ScaledPictureId(int AResourceId, int AScaleIndex) {
    return AResourceId + AScaleIndex * ScaledPictureStep;
}

// The size of a bitmap resource, read from its header (nothing is decoded); {0, 0} when there is no such resource.
SIZE PictureResourceSize(HINSTANCE AInstance, int AResourceId);

// The picture of resource AResourceId at AWidth x AHeight pixels, as a 32-bit top-down DIB section with straight
// alpha: the variant of exactly that size when there is one, else the smallest larger variant (or the largest)
// resampled. Raises EOSError when no variant loads.
TUniqueHbitmap LoadPicture(HINSTANCE AInstance, int AResourceId, int AWidth, int AHeight);

// A new 32-bit top-down DIB section of AWidth x AHeight with ABitmap's picture resampled into it: the average of
// the covered area when shrinking, bilinear when growing, weighted by alpha so that transparent pixels lend no
// colour to the edges. Straight alpha in and out. Raises EOSError when GDI fails.
TUniqueHbitmap ResamplePicture(HBITMAP ABitmap, int AWidth, int AHeight);

// A new 32-bit top-down DIB section of AWidth x AHeight (pixels zeroed); its pixels through ABits when asked.
TUniqueHbitmap CreatePictureBitmap(int AWidth, int AHeight, void** ABits = nullptr);

}  // namespace vorn::ui
