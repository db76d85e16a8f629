#include "VornImaging.h"

#include <mutex>

#include "VornSysUtils.h"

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

// The few entries of the GDI+ flat API that a JPEG file needs (all __stdcall, as the library exports them).
struct TGdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
using TGdipStatus = int;
using TGdiplusStartup = TGdipStatus(WINAPI*)(ULONG_PTR* AToken, const TGdiplusStartupInput* AInput, void* AOutput);
using TGdiplusShutdown = void(WINAPI*)(ULONG_PTR AToken);
using TGdipCreateBitmapFromHBITMAP = TGdipStatus(WINAPI*)(HBITMAP ABitmap, HPALETTE APalette, void** AImage);
using TGdipSaveImageToFile = TGdipStatus(WINAPI*)(void* AImage, const WCHAR* AFileName, const CLSID* AEncoder,
                                                  const void* AParameters);
using TGdipDisposeImage = TGdipStatus(WINAPI*)(void* AImage);

struct TGdiplus {
    TGdiplusStartup Startup = nullptr;
    TGdiplusShutdown Shutdown = nullptr;
    TGdipCreateBitmapFromHBITMAP CreateBitmapFromHBITMAP = nullptr;
    TGdipSaveImageToFile SaveImageToFile = nullptr;
    TGdipDisposeImage DisposeImage = nullptr;
    bool Loaded() const {
        return Startup && Shutdown && CreateBitmapFromHBITMAP && SaveImageToFile && DisposeImage;
    }
};

const TGdiplus& Gdiplus() {
    static TGdiplus api;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
        api.Startup = SystemProc<TGdiplusStartup>(module, "GdiplusStartup");
        api.Shutdown = SystemProc<TGdiplusShutdown>(module, "GdiplusShutdown");
        api.CreateBitmapFromHBITMAP = SystemProc<TGdipCreateBitmapFromHBITMAP>(module, "GdipCreateBitmapFromHBITMAP");
        api.SaveImageToFile = SystemProc<TGdipSaveImageToFile>(module, "GdipSaveImageToFile");
        api.DisposeImage = SystemProc<TGdipDisposeImage>(module, "GdipDisposeImage");
    });
    return api;
}

// The built-in JPEG encoder ("image/jpeg").
constexpr CLSID JpegEncoder = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// GDI+ from startup to shutdown.
class TGdiplusSession {
public:
    explicit TGdiplusSession(const TGdiplus& AApi) : FApi(AApi) {
        const TGdiplusStartupInput input;
        const TGdipStatus status = FApi.Startup(&FToken, &input, nullptr);
        if (status != 0) throw Exception(Format(L"GDI+ could not start (status %d).", {status}));
    }
    TGdiplusSession(const TGdiplusSession&) = delete;
    TGdiplusSession& operator=(const TGdiplusSession&) = delete;
    ~TGdiplusSession() { FApi.Shutdown(FToken); }

private:
    const TGdiplus& FApi;
    ULONG_PTR FToken = 0;
};

// A GDI+ image, disposed of when it goes out of scope.
class TGdiplusImage {
public:
    TGdiplusImage(const TGdiplus& AApi, void* AImage) : FApi(AApi), FImage(AImage) {}
    TGdiplusImage(const TGdiplusImage&) = delete;
    TGdiplusImage& operator=(const TGdiplusImage&) = delete;
    ~TGdiplusImage() {
        if (FImage) FApi.DisposeImage(FImage);
    }
    void* get() const noexcept { return FImage; }

private:
    const TGdiplus& FApi;
    void* FImage;
};

}  // namespace

void SaveBitmapAsJpeg(HBITMAP ABitmap, const std::wstring& AFileName) {
    const TGdiplus& api = Gdiplus();
    if (!api.Loaded()) throw Exception(L"GDI+ (gdiplus.dll) is not available on this system.");
    TGdiplusSession session(api);
    TGdipStatus status;
    {
        void* image = nullptr;
        status = api.CreateBitmapFromHBITMAP(ABitmap, nullptr, &image);
        TGdiplusImage bitmap(api, image);
        if (status != 0) throw Exception(Format(L"GDI+ could not read the bitmap (status %d).", {status}));
        ::SetLastError(ERROR_SUCCESS);
        status = api.SaveImageToFile(bitmap.get(), AFileName.c_str(), &JpegEncoder, nullptr);
    }
    if (status == 0) return;
    const DWORD error = ::GetLastError();
    // What a failed save wrote (a full disk stops it part way) is of no use to anyone.
    ::DeleteFileW(AFileName.c_str());
    std::wstring message = Format(L"The image could not be saved to \"%s\" (GDI+ status %d).", {AFileName, status});
    if (error != ERROR_SUCCESS) message += L" " + SysErrorMessage(error);
    throw Exception(message);
}

}  // namespace vorn::ui
