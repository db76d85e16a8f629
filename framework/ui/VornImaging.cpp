#include "VornImaging.h"

#include "VornSysUtils.h"
#include "VornSystemLibraries.h"

namespace vorn::ui {

TUniqueHbitmap CaptureScreen() {
    const HWND desktop = ::GetDesktopWindow();
    TWindowDC screen(desktop);
    if (!screen.get()) RaiseLastOSError();
    const int width = ::GetDeviceCaps(screen.get(), HORZRES);
    const int height = ::GetDeviceCaps(screen.get(), VERTRES);
    TUniqueHdc memory(::CreateCompatibleDC(screen.get()));
    if (!memory) RaiseLastOSError();
    TUniqueHbitmap bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
    if (!bitmap) RaiseLastOSError();
    {
        TSelectObject select(memory.get(), bitmap.get());
        if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0, SRCCOPY)) RaiseLastOSError();
    }
    return bitmap;
}

namespace {

// The entries of the GDI+ flat API that a JPEG file needs, loaded on first use (the core's table).
using TGdiplus = syslib::TGdiplusDll;

bool Loaded(const TGdiplus& AApi) {
    return AApi.GdiplusStartup && AApi.GdiplusShutdown && AApi.GdipCreateBitmapFromHBITMAP &&
           AApi.GdipSaveImageToFile && AApi.GdipDisposeImage;
}

// The built-in JPEG encoder ("image/jpeg").
constexpr CLSID JpegEncoder = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// GDI+ from startup to shutdown.
class TGdiplusSession {
public:
    explicit TGdiplusSession(const TGdiplus& AApi) : FApi(AApi) {
        const Gdiplus::GdiplusStartupInput input;
        const Gdiplus::Status status = FApi.GdiplusStartup(&FToken, &input, nullptr);
        if (status != Gdiplus::Ok)
            throw Exception(Format(L"GDI+ could not start (status %d).", {static_cast<int>(status)}));
    }
    TGdiplusSession(const TGdiplusSession&) = delete;
    TGdiplusSession& operator=(const TGdiplusSession&) = delete;
    ~TGdiplusSession() { FApi.GdiplusShutdown(FToken); }

private:
    const TGdiplus& FApi;
    ULONG_PTR FToken = 0;
};

// A GDI+ image, disposed of when it goes out of scope.
class TGdiplusImage {
public:
    TGdiplusImage(const TGdiplus& AApi, Gdiplus::GpBitmap* AImage) : FApi(AApi), FImage(AImage) {}
    TGdiplusImage(const TGdiplusImage&) = delete;
    TGdiplusImage& operator=(const TGdiplusImage&) = delete;
    ~TGdiplusImage() {
        if (FImage) FApi.GdipDisposeImage(FImage);
    }
    Gdiplus::GpBitmap* get() const noexcept { return FImage; }

private:
    const TGdiplus& FApi;
    Gdiplus::GpBitmap* FImage;
};

}  // namespace

void SaveBitmapAsJpeg(HBITMAP ABitmap, const std::wstring& AFileName) {
    const TGdiplus& api = syslib::GdiplusDll();
    if (!Loaded(api)) throw Exception(L"GDI+ (gdiplus.dll) is not available on this system.");
    TGdiplusSession session(api);
    Gdiplus::Status status;
    {
        Gdiplus::GpBitmap* image = nullptr;
        status = api.GdipCreateBitmapFromHBITMAP(ABitmap, nullptr, &image);
        TGdiplusImage bitmap(api, image);
        if (status != Gdiplus::Ok)
            throw Exception(Format(L"GDI+ could not read the bitmap (status %d).", {static_cast<int>(status)}));
        ::SetLastError(ERROR_SUCCESS);
        status = api.GdipSaveImageToFile(bitmap.get(), AFileName.c_str(), &JpegEncoder, nullptr);
    }
    if (status == Gdiplus::Ok) return;
    const DWORD error = ::GetLastError();
    // What a failed save wrote (a full disk stops it part way) is of no use to anyone.
    ::DeleteFileW(AFileName.c_str());
    std::wstring message = Format(L"The image could not be saved to \"%s\" (GDI+ status %d).",
                                  {AFileName, static_cast<int>(status)});
    if (error != ERROR_SUCCESS) message += L" " + SysErrorMessage(error);
    throw Exception(message);
}

}  // namespace vorn::ui
