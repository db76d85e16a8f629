// The real program at 96, 144 and 192 DPI. Wine takes the resolution from the registry (LogPixels) when a process
// starts, so each run sets it and starts the program anew. At each resolution the window and every control in it
// must be the 96-DPI layout scaled, the mascot drawn at the scaled size and the title's text scaled with it; a
// screenshot of each run goes to the tests' output. This runs in a Wine session of its own (dpi_session.sh),
// whose screen is large enough for the window at 192 DPI and whose registry no other test reads meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramTestSupport.h"

using namespace programtest;

namespace {

// The user's LogPixels value set for the life of the object, and what was there before put back.
class TLogPixels {
public:
    explicit TLogPixels(DWORD ADpi) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                              nullptr, &FKey, nullptr) != ERROR_SUCCESS)
            return;
        DWORD size = sizeof(FOld);
        FHadOld = ::RegQueryValueExW(FKey, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&FOld), &size) ==
                  ERROR_SUCCESS;
        FSet = ::RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ADpi), sizeof(ADpi)) ==
               ERROR_SUCCESS;
    }
    ~TLogPixels() {
        if (!FKey) return;
        if (FHadOld)
            ::RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&FOld), sizeof(FOld));
        else
            ::RegDeleteValueW(FKey, L"LogPixels");
        ::RegCloseKey(FKey);
    }
    TLogPixels(const TLogPixels&) = delete;
    TLogPixels& operator=(const TLogPixels&) = delete;
    bool Set() const { return FSet; }

private:
    HKEY FKey = nullptr;
    DWORD FOld = 0;
    bool FHadOld = false;
    bool FSet = false;
};

// The window's pixels as the screen shows them, top-down, 0x00RRGGBB.
struct TScreenshot {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int AX, int AY) const { return Pixels[static_cast<size_t>(AY) * Width + AX] & 0xFFFFFF; }
};

TScreenshot Capture(const RECT& AWindow) {
    TScreenshot shot;
    shot.Width = AWindow.right - AWindow.left;
    shot.Height = AWindow.bottom - AWindow.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.Width;
    info.bmiHeader.biHeight = -shot.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, shot.Width, shot.Height, screen, AWindow.left, AWindow.top, SRCCOPY);
        ::GdiFlush();
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        shot.Pixels.assign(pixels, pixels + static_cast<size_t>(shot.Width) * shot.Height);
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return shot;
}

// The folder of the tests' results (GoogleTest's XML output folder when one is set), else the current folder.
std::wstring OutputFolder() {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"GTEST_OUTPUT", value, MAX_PATH);
    std::wstring output(value, length < MAX_PATH ? length : 0);
    if (output.rfind(L"xml:", 0) == 0) {
        output.erase(0, 4);
        const size_t slash = output.find_last_of(L"\\/");
        if (slash != std::wstring::npos) return output.substr(0, slash + 1);
    }
    return L"";
}

bool SaveBitmap(const TScreenshot& AShot, const std::wstring& AFileName) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = AShot.Width;
    info.biHeight = -AShot.Height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    const DWORD dataSize = static_cast<DWORD>(AShot.Pixels.size() * 4);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + dataSize;
    std::ofstream out(AFileName.c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(reinterpret_cast<const char*>(AShot.Pixels.data()), dataSize);
    return out.good();
}

// The bounding box of the pixels inside AArea that differ clearly from the area's corner colour (its background).
RECT InkBox(const TScreenshot& AShot, const RECT& AArea) {
    const std::uint32_t background = AShot.At(AArea.left + 1, AArea.top + 1);
    RECT box{AArea.right, AArea.bottom, AArea.left, AArea.top};
    for (int y = AArea.top; y < AArea.bottom; ++y)
        for (int x = AArea.left; x < AArea.right; ++x) {
            const std::uint32_t p = AShot.At(x, y);
            int difference = 0;
            for (int shift = 0; shift < 24; shift += 8)
                difference += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((background >> shift) & 0xFF));
            if (difference <= 24) continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
}

// One run of the program at a resolution: the window's size, its children (class and place in the window's
// client area, in the order the system lists them) and a screenshot.
struct TRun {
    int Dpi = 0;
    SIZE Window{};
    std::vector<TChildText> Children;
    std::vector<RECT> Places;
    TScreenshot Shot;

    // The place of the windowless part named AText.
    const RECT* Place(const std::wstring& AText) const {
        for (size_t i = 0; i < Children.size(); ++i)
            if (Children[i].Part() && Children[i].Text == AText) return &Places[i];
        return nullptr;
    }
};

void RunAt(int ADpi, TRun& ARun) {
    ARun.Dpi = ADpi;
    TLogPixels setting(static_cast<DWORD>(ADpi));
    ASSERT_TRUE(setting.Set());
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    TStartedProcess program(L"");
    ASSERT_TRUE(program.Started()) << program.StartError();
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(program.Id())) != nullptr; }));
    // The first activation made the menu's buttons and the first refresh filled in the address.
    ASSERT_TRUE(WaitFor([&] {
        ARun.Children = ChildTexts(window);
        const TChildText* ip = FindPart(ARun.Children, L"IP Address: ", true);
        return ::IsWindowVisible(window) && ButtonCount(window) == 6 && ip && ip->Text.size() > 12;
    })) << DumpChildren(ARun.Children);
    ::WaitForInputIdle(program.Handle(), 30000);
    ::Sleep(300);  // the last paint reaches the screen

    RECT frame{};
    ::GetWindowRect(window, &frame);
    ARun.Window = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    ARun.Children = ChildTexts(window);
    for (const auto& child : ARun.Children) {
        RECT r = child.Screen;
        ::OffsetRect(&r, -origin.x, -origin.y);
        ARun.Places.push_back(r);
    }
    ARun.Shot = Capture(frame);
    const std::wstring file = OutputFolder() + L"assistance-" + std::to_wstring(ADpi) + L"dpi.bmp";
    EXPECT_TRUE(SaveBitmap(ARun.Shot, file));

    ::PostMessageW(window, WM_USER, 3, 0);
    EXPECT_EQ(program.WaitExit(), 0u);
}

}  // namespace

TEST(HighDpi, WindowControlsPicturesAndTextScaleWithTheResolution) {
    TRun base;
    RunAt(96, base);
    if (HasFatalFailure()) return;
    // At 96 DPI the window keeps the size it is designed with.
    EXPECT_EQ(base.Window.cx, 800);
    EXPECT_EQ(base.Window.cy, 480);
    const RECT* baseMascot = base.Place(L"Orvel Assistance mascot");
    const RECT* baseTitle = base.Place(L"How can I help?");
    ASSERT_NE(baseMascot, nullptr);
    ASSERT_NE(baseTitle, nullptr);
    const RECT baseMascotInk = InkBox(base.Shot, *baseMascot);
    const RECT baseTitleInk = InkBox(base.Shot, *baseTitle);
    // The owl fills most of its 168 x 200 picture.
    EXPECT_GT(baseMascotInk.right - baseMascotInk.left, 140);
    EXPECT_GT(baseMascotInk.bottom - baseMascotInk.top, 170);

    for (const int dpi : {144, 192}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
        TRun run;
        RunAt(dpi, run);
        if (HasFatalFailure()) return;
        const auto scaled = [&](LONG AValue) { return ::MulDiv(AValue, dpi, 96); };
        EXPECT_EQ(run.Window.cx, scaled(800));
        EXPECT_EQ(run.Window.cy, scaled(480));

        // Every control where the 96-DPI layout puts it, scaled. Each size and margin is rounded on its own, so
        // the error grows along a stack of controls: by at most a pixel for every 30 pixels (at 96 DPI) of
        // controls before it, as no control with its margins is lower or narrower than that here.
        const auto tolerance = [](LONG AWas) { return 2 + AWas / 30; };
        ASSERT_EQ(run.Children.size(), base.Children.size()) << DumpChildren(run.Children);
        for (size_t i = 0; i < run.Children.size(); ++i) {
            ASSERT_EQ(run.Children[i].Class, base.Children[i].Class);
            SCOPED_TRACE(Narrow(run.Children[i].Class) + " \"" + Narrow(run.Children[i].Text) + "\"");
            const RECT& was = base.Places[i];
            const RECT& is = run.Places[i];
            EXPECT_NEAR(is.left, scaled(was.left), tolerance(was.left));
            EXPECT_NEAR(is.top, scaled(was.top), tolerance(was.top));
            EXPECT_NEAR(is.right, scaled(was.right), tolerance(was.right));
            EXPECT_NEAR(is.bottom, scaled(was.bottom), tolerance(was.bottom));
        }

        // The mascot drawn at the new size, not stretched from the small one: its ink scales with the resolution.
        const RECT* mascot = run.Place(L"Orvel Assistance mascot");
        ASSERT_NE(mascot, nullptr);
        const RECT ink = InkBox(run.Shot, *mascot);
        EXPECT_NEAR(ink.right - ink.left, scaled(baseMascotInk.right - baseMascotInk.left), 3);
        EXPECT_NEAR(ink.bottom - ink.top, scaled(baseMascotInk.bottom - baseMascotInk.top), 3);

        // The title's text in a font of the new resolution: its ink about as much larger (hinting rounds glyphs
        // to whole pixels, so within a fifth).
        const RECT* title = run.Place(L"How can I help?");
        ASSERT_NE(title, nullptr);
        const RECT titleInk = InkBox(run.Shot, *title);
        const double ratio = static_cast<double>(titleInk.right - titleInk.left) / (baseTitleInk.right - baseTitleInk.left);
        EXPECT_NEAR(ratio, dpi / 96.0, dpi / 96.0 * 0.2);
        const double heightRatio =
            static_cast<double>(titleInk.bottom - titleInk.top) / (baseTitleInk.bottom - baseTitleInk.top);
        EXPECT_NEAR(heightRatio, dpi / 96.0, dpi / 96.0 * 0.2);
    }
}
