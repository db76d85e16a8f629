#include "VornPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VornSysUtils.h"
#include "VornWindow.h"

namespace vorn::ui {

namespace {

// One output pixel of a resampled line: the source pixels it takes and their weights (summing to 1).
struct TTap {
    int Source;
    float Weight;
};

std::vector<std::vector<TTap>> ResampleTaps(int ASource, int ATarget) {
    std::vector<std::vector<TTap>> taps(static_cast<size_t>(ATarget));
    const double ratio = static_cast<double>(ASource) / ATarget;
    for (int i = 0; i < ATarget; ++i) {
        auto& out = taps[static_cast<size_t>(i)];
        if (ratio >= 1.0) {
            // Shrinking: each source pixel weighs as much of it as the target pixel covers.
            const double from = i * ratio, to = (i + 1) * ratio;
            for (int s = static_cast<int>(from); s < ASource && s < to; ++s) {
                const double covered = std::min<double>(s + 1, to) - std::max<double>(s, from);
                if (covered > 0) out.push_back({s, static_cast<float>(covered / ratio)});
            }
        } else {
            // Growing: between the two nearest source pixels' centres.
            const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(ASource - 1));
            const int s = static_cast<int>(centre);
            const double f = centre - s;
            out.push_back({s, static_cast<float>(1.0 - f)});
            if (f > 0 && s + 1 < ASource) out.push_back({s + 1, static_cast<float>(f)});
        }
    }
    return taps;
}

}  // namespace

TUniqueHbitmap CreatePictureBitmap(int AWidth, int AHeight, void** ABits) {
    void* bits = nullptr;
    TUniqueHbitmap bitmap(CreateBackBuffer(nullptr, AWidth, AHeight, &bits));
    if (!bitmap || !bits) RaiseLastOSError();
    if (ABits) *ABits = bits;
    return bitmap;
}

TUniqueHbitmap ResamplePicture(HBITMAP ABitmap, int AWidth, int AHeight) {
    BITMAP bm{};
    if (!::GetObjectW(ABitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0 || AWidth <= 0 ||
        AHeight <= 0)
        throw Exception(L"Cannot resample a picture of no size.");
    const int sw = bm.bmWidth, sh = std::abs(bm.bmHeight);
    // The source's pixels, top-down, whatever the bitmap's own format.
    std::vector<std::uint32_t> source(static_cast<size_t>(sw) * sh);
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = sw;
        info.bmiHeader.biHeight = -sh;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        TWindowDC screen(nullptr);
        if (::GetDIBits(screen.get(), ABitmap, 0, static_cast<UINT>(sh), source.data(), &info, DIB_RGB_COLORS) != sh)
            RaiseLastOSError();
    }
    // Premultiplied while filtering, in floating point: four channels per pixel.
    std::vector<float> pre(source.size() * 4);
    for (size_t i = 0; i < source.size(); ++i) {
        const std::uint32_t p = source[i];
        const float a = static_cast<float>(p >> 24) / 255.0f;
        pre[i * 4 + 0] = static_cast<float>(p & 0xFF) * a;
        pre[i * 4 + 1] = static_cast<float>((p >> 8) & 0xFF) * a;
        pre[i * 4 + 2] = static_cast<float>((p >> 16) & 0xFF) * a;
        pre[i * 4 + 3] = a;
    }
    const auto across = ResampleTaps(sw, AWidth);
    const auto down = ResampleTaps(sh, AHeight);
    std::vector<float> rows(static_cast<size_t>(AWidth) * sh * 4, 0.0f);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < AWidth; ++x)
            for (const TTap& t : across[static_cast<size_t>(x)])
                for (int c = 0; c < 4; ++c)
                    rows[(static_cast<size_t>(y) * AWidth + x) * 4 + c] +=
                        pre[(static_cast<size_t>(y) * sw + t.Source) * 4 + c] * t.Weight;
    void* bits = nullptr;
    TUniqueHbitmap result = CreatePictureBitmap(AWidth, AHeight, &bits);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < AHeight; ++y)
        for (int x = 0; x < AWidth; ++x) {
            float v[4] = {0, 0, 0, 0};
            for (const TTap& t : down[static_cast<size_t>(y)])
                for (int c = 0; c < 4; ++c) v[c] += rows[(static_cast<size_t>(t.Source) * AWidth + x) * 4 + c] * t.Weight;
            std::uint32_t pixel = 0;
            if (v[3] > 0.0f) {
                const auto channel = [&](float AValue) {
                    return static_cast<std::uint32_t>(std::clamp(std::lround(AValue / v[3]), 0L, 255L));
                };
                const auto alpha = static_cast<std::uint32_t>(std::clamp(std::lround(v[3] * 255.0f), 0L, 255L));
                pixel = channel(v[0]) | channel(v[1]) << 8 | channel(v[2]) << 16 | alpha << 24;
            }
            out[static_cast<size_t>(y) * AWidth + x] = pixel;
        }
    return result;
}

SIZE PictureResourceSize(HINSTANCE AInstance, int AResourceId) {
    HRSRC info = ::FindResourceW(AInstance, MAKEINTRESOURCEW(AResourceId), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    if (!info || ::SizeofResource(AInstance, info) < sizeof(BITMAPINFOHEADER)) return SIZE{0, 0};
    HGLOBAL data = ::LoadResource(AInstance, info);
    const void* header = data ? ::LockResource(data) : nullptr;
    if (!header) return SIZE{0, 0};
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, header, sizeof(bih));
    if (bih.biSize < sizeof(BITMAPINFOHEADER)) return SIZE{0, 0};
    return SIZE{bih.biWidth, std::abs(bih.biHeight)};
}

TUniqueHbitmap LoadPicture(HINSTANCE AInstance, int AResourceId, int AWidth, int AHeight) {
    // The variant to start from: the exact size, else the smallest that is larger, else the largest.
    int best = -1, largest = -1;
    SIZE bestSize{0, 0}, largestSize{0, 0};
    for (int i = 0; i < PictureScaleCount; ++i) {
        const SIZE size = PictureResourceSize(AInstance, ScaledPictureId(AResourceId, i));
        if (size.cx <= 0) continue;
        if (size.cx > largestSize.cx) {
            largest = i;
            largestSize = size;
        }
        if (size.cx == AWidth && size.cy == AHeight) {
            best = i;
            bestSize = size;
            break;
        }
        if (size.cx >= AWidth && size.cy >= AHeight && (best < 0 || size.cx < bestSize.cx)) {
            best = i;
            bestSize = size;
        }
    }
    if (best < 0) {
        best = largest;
        bestSize = largestSize;
    }
    if (best < 0) {
        ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        RaiseLastOSError();
    }
    TUniqueHbitmap bitmap(static_cast<HBITMAP>(::LoadImageW(AInstance, MAKEINTRESOURCEW(ScaledPictureId(AResourceId, best)),
                                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!bitmap) RaiseLastOSError();
    if (bestSize.cx == AWidth && bestSize.cy == AHeight) return bitmap;
    return ResamplePicture(bitmap.get(), AWidth, AHeight);
}

}  // namespace vorn::ui
