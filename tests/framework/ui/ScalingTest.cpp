// Forms at other resolutions: a layout written for 96 DPI scaled (bounds, margins, bevels, fonts), scaled back
// without drift, new children taking the form's resolution, a form following WM_DPICHANGED; pictures picked from
// their drawn sizes or resampled; image lists made again at the new size.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "VornActions.h"
#include "VornApplication.h"
#include "VornControls.h"
#include "VornPictures.h"
#include "VornSysUtils.h"

using namespace vorn;
using namespace vorn::ui;
using namespace vorn::ui::test;

namespace {

class TScaledForm : public TForm {
public:
    TScaledForm() : TForm(L"TScaledTestForm", L"Scaled", 400, 300) {}
};

LONG SentFontHeight(const TControl& AControl) {
    LOGFONTW lf{};
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(AControl.Handle(), WM_GETFONT, 0, 0));
    if (!font || !::GetObjectW(font, sizeof(lf), &lf)) return 0;
    return lf.lfHeight;
}

struct ScalingFixture : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Form = std::make_unique<TScaledForm>();
        TAlignLock layout(*Form);
        Frame = &Form->Add<TPanel>(TBevelKind::bkTile);
        Frame->SetAlign(TAlign::alClient);
        Top = &Frame->Add<TPanel>();
        Top->SetHeight(41);
        Top->SetAlignWithMargins(true);
        Top->SetAlign(TAlign::alTop);
        Left = &Frame->Add<TPanel>();
        Left->SetWidth(101);
        Left->SetMargins(TMargins{5, 0, 7, 0});
        Left->SetAlignWithMargins(true);
        Left->SetAlign(TAlign::alLeft);
        Button = &Frame->Add<TButton>(L"OK");
        Button->SetWidth(75);
        Button->SetAlign(TAlign::alRight);
        Button->SetFont(TFontSpec{L"Tahoma", 12, false});
        Rest = &Frame->Add<TPanel>();
        Rest->SetAlignWithMargins(true);
        Rest->SetAlign(TAlign::alClient);
    }
    void TearDown() override {
        Form.reset();
        Pump();
    }
    std::vector<TControl*> Controls() const { return {Frame, Top, Left, Button, Rest}; }
    std::unique_ptr<TScaledForm> Form;
    TPanel *Frame = nullptr, *Top = nullptr, *Left = nullptr, *Rest = nullptr;
    TButton* Button = nullptr;
};

}  // namespace

// At 144 DPI every size, margin and bevel is half as large again (each rounded), fonts are made for 144 DPI; back
// at 96 the layout is the one it started as, to the pixel.
TEST_F(ScalingFixture, LayoutFontsAndMarginsFollowTheResolution) {
    std::vector<RECT> before;
    for (TControl* c : Controls()) before.push_back(BoundsIn(*c));
    EXPECT_EQ(SentFontHeight(*Button), FontHeightFromPoints(12, 96));

    Form->ScaleForPPI(144);
    EXPECT_EQ(Form->PixelsPerInch(), 144);
    EXPECT_EQ(Form->ClientWidth(), 600);
    EXPECT_EQ(Form->ClientHeight(), 450);
    for (TControl* c : Controls()) EXPECT_EQ(c->PixelsPerInch(), 144);
    EXPECT_EQ(Left->Margins().Left, 8);  // 7.5 rounded up
    EXPECT_EQ(Left->Margins().Right, 11);
    EXPECT_EQ(Top->ScaleValue(41), 62);
    struct Case {
        TControl* Control;
        RECT Expected;
    };
    const Case cases[] = {
        {Frame, {0, 0, 600, 450}},
        {Top, {8, 8, 592, 70}},      // bevel 3, margins 5 (4.5), height 62 (61.5)
        {Left, {11, 75, 163, 447}},  // margins 8 and 11 (7.5, 10.5), width 152 (151.5), below Top's margin
        {Button, {484, 75, 597, 447}},  // width 113 (112.5)
        {Rest, {179, 80, 479, 442}},
    };
    for (const Case& c : cases) {
        const RECT r = BoundsIn(*c.Control);
        EXPECT_EQ(r.left, c.Expected.left);
        EXPECT_EQ(r.top, c.Expected.top);
        EXPECT_EQ(r.right, c.Expected.right);
        EXPECT_EQ(r.bottom, c.Expected.bottom);
    }
    EXPECT_EQ(SentFontHeight(*Button), FontHeightFromPoints(12, 144));
    EXPECT_EQ(FontHeightFromPoints(12, 144), -24);

    Form->ScaleForPPI(96);
    EXPECT_EQ(Form->ClientWidth(), 400);
    EXPECT_EQ(Form->ClientHeight(), 300);
    const auto controls = Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const RECT r = BoundsIn(*controls[i]);
        EXPECT_TRUE(::EqualRect(&r, &before[i])) << "control " << i;
    }
    EXPECT_EQ(Left->Margins().Left, 5);
    EXPECT_EQ(Left->Margins().Right, 7);
    EXPECT_EQ(SentFontHeight(*Button), FontHeightFromPoints(12, 96));
}

// A control made after the form was scaled starts from the sizes written for 96 DPI and takes the form's
// resolution when it is added.
TEST_F(ScalingFixture, ChildAddedLaterTakesTheFormsResolution) {
    Form->ScaleForPPI(192);
    auto& late = Rest->Add<TPanel>(TBevelKind::bkNone);  // 185 x 41 at 96 DPI, margins 3
    EXPECT_EQ(late.PixelsPerInch(), 192);
    EXPECT_EQ(late.Width(), 370);
    EXPECT_EQ(late.Height(), 82);
    EXPECT_EQ(late.Margins().Top, 6);
}

// WM_DPICHANGED (the window went to a monitor of another resolution): the form scales, goes where the system
// suggests and tells its handler; WM_GETDPISCALEDSIZE is answered with the size it will take.
TEST_F(ScalingFixture, FormFollowsTheMonitorsResolution) {
    int from = 0, to = 0;
    Form->OnDpiChanged = [&](TObject*, int AOld, int ANew) {
        from = AOld;
        to = ANew;
    };
    SIZE asked{0, 0};
    EXPECT_TRUE(::SendMessageW(Form->Handle(), 0x02E4 /* WM_GETDPISCALEDSIZE */, 144, reinterpret_cast<LPARAM>(&asked)));
    EXPECT_EQ(asked.cx, 600);
    EXPECT_EQ(asked.cy, 450);

    RECT suggested{120, 80, 120 + 500, 80 + 375};
    ::SendMessageW(Form->Handle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(Form->PixelsPerInch(), 120);
    EXPECT_EQ(Button->PixelsPerInch(), 120);
    RECT window{};
    ::GetWindowRect(Form->Handle(), &window);
    EXPECT_EQ(window.left, 120);
    EXPECT_EQ(window.top, 80);
    EXPECT_EQ(Form->ClientWidth(), 500);
    EXPECT_EQ(Form->ClientHeight(), 375);
    EXPECT_EQ(from, 96);
    EXPECT_EQ(to, 120);
}

namespace {

// A picture of one colour, 32-bit with straight alpha: pixels 0xAARRGGBB.
TUniqueHbitmap SolidPicture(int AWidth, int AHeight, std::uint32_t APixel) {
    void* bits = nullptr;
    TUniqueHbitmap bitmap = CreatePictureBitmap(AWidth, AHeight, &bits);
    auto* p = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < AWidth * AHeight; ++i) p[i] = APixel;
    return bitmap;
}

std::vector<std::uint32_t> PixelsOf(HBITMAP ABitmap, int& AWidth, int& AHeight) {
    BITMAP bm{};
    ::GetObjectW(ABitmap, sizeof(bm), &bm);
    AWidth = bm.bmWidth;
    AHeight = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(AWidth) * AHeight);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = AWidth;
    info.bmiHeader.biHeight = -AHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, ABitmap, 0, static_cast<UINT>(AHeight), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

}  // namespace

// The test pictures (TestPictures.rc): resource 501 drawn at 100 % (4 x 2, red), 150 % (6 x 3, green) and 300 %
// (12 x 6, blue). The variant of the asked size is taken as it is; another size comes from the smallest larger
// variant, or from the largest when none is larger; a picture that is not there raises.
TEST(Pictures, TheDrawnSizeIsTakenOrTheNearestLargerResampled) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const SIZE base = PictureResourceSize(instance, 501);
    EXPECT_EQ(base.cx, 4);
    EXPECT_EQ(base.cy, 2);
    struct Case {
        int Width, Height;
        std::uint32_t Colour;
    } cases[] = {
        {4, 2, 0xFFFF0000},    // 100 %: red, as drawn
        {6, 3, 0xFF00FF00},    // 150 %: green, as drawn
        {5, 3, 0xFF00FF00},    // 125 %: from the 150 % picture
        {8, 4, 0xFF0000FF},    // 200 %: from the 300 % picture
        {16, 8, 0xFF0000FF},   // 400 %: grown from the largest
        {12, 6, 0xFF0000FF},   // 300 %: blue, as drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        TUniqueHbitmap picture = LoadPicture(instance, 501, c.Width, c.Height);
        int w = 0, h = 0;
        const auto pixels = PixelsOf(picture.get(), w, h);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(h, c.Height);
        for (std::uint32_t p : pixels) ASSERT_EQ(p, c.Colour);
    }
    EXPECT_THROW(LoadPicture(instance, 599, 4, 2), EOSError);
}

// Shrinking averages the covered pixels weighted by alpha: a white pixel beside a transparent black one gives a
// half-transparent white, not grey; a solid picture stays solid at any size.
TEST(Pictures, ResamplingWeighsColoursByAlpha) {
    void* bits = nullptr;
    TUniqueHbitmap pair = CreatePictureBitmap(2, 1, &bits);
    static_cast<std::uint32_t*>(bits)[0] = 0xFFFFFFFF;
    static_cast<std::uint32_t*>(bits)[1] = 0x00000000;
    int w = 0, h = 0;
    auto pixels = PixelsOf(ResamplePicture(pair.get(), 1, 1).get(), w, h);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(static_cast<int>(pixels[0] >> 24), 128, 1);

    for (const SIZE size : {SIZE{3, 3}, SIZE{7, 5}}) {
        pixels = PixelsOf(ResamplePicture(SolidPicture(4, 4, 0xFF336699).get(), size.cx, size.cy).get(), w, h);
        EXPECT_EQ(w, size.cx);
        EXPECT_EQ(h, size.cy);
        for (std::uint32_t p : pixels) ASSERT_EQ(p, 0xFF336699u);
    }
}

// An image list made again at another resolution asks its drawing for images of the new size and keeps its
// images; a resource strip is cut into as many images as it holds.
TEST(Pictures, ImageListsAreMadeAgainAtTheNewSize) {
    Application().Initialize();
    TImageList list(16, 16);
    std::vector<SIZE> asked;
    list.AddDrawn(3, [&](int ACount, int AWidth, int AHeight) {
        asked.push_back(SIZE{AWidth, AHeight});
        return SolidPicture(ACount * AWidth, AHeight, 0xFF808080);
    });
    EXPECT_EQ(list.AddResourceStrip(::GetModuleHandleW(nullptr), 502), 3);  // 2 images of 16 x 16
    EXPECT_EQ(list.Count(), 5);
    list.SetPixelsPerInch(144);
    EXPECT_EQ(list.Width(), 24);
    EXPECT_EQ(list.Height(), 24);
    EXPECT_EQ(list.Count(), 5);
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(list.Handle(), &cx, &cy);
    EXPECT_EQ(cx, 24);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].cx, 16);
    EXPECT_EQ(asked[1].cx, 24);
    EXPECT_EQ(asked[1].cy, 24);
}

// A button bound to an action shows the action's image, and only it, with its pixels and alpha as the action
// list holds them; at another resolution it takes the image made again at the new size.
TEST(Pictures, ButtonsShowTheirActionsImage) {
    Application().Initialize();
    TImageList images(16, 16);
    // Three images of different colours, half transparent, so that another image or lost alpha shows.
    const std::uint32_t colours[] = {0x80400000, 0x80004000, 0x80000040};
    images.AddDrawn(3, [&](int ACount, int AWidth, int AHeight) {
        void* bits = nullptr;
        TUniqueHbitmap strip = CreatePictureBitmap(ACount * AWidth, AHeight, &bits);
        auto* pixels = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < AHeight; ++y)
            for (int x = 0; x < ACount * AWidth; ++x) pixels[y * ACount * AWidth + x] = colours[x / AWidth];
        return strip;
    });
    TActionList actions;
    actions.Images = &images;
    TAction& action = actions.Add(L"ActionPicture", 1, L"Cat", L"Picture", 2);
    TScaledForm form;
    auto& button = form.Add<TButton>(L"");
    button.SetAction(&action);

    // What an image list draws at index AIndex over white, as 32-bit pixels.
    auto drawn = [](HIMAGELIST AList, int AIndex) {
        int cx = 0, cy = 0;
        ::ImageList_GetIconSize(AList, &cx, &cy);
        void* bits = nullptr;
        TUniqueHbitmap target = CreatePictureBitmap(cx, cy, &bits);
        TUniqueHdc dc(::CreateCompatibleDC(nullptr));
        HGDIOBJ old = ::SelectObject(dc.get(), target.get());
        const RECT all{0, 0, cx, cy};
        ::FillRect(dc.get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::ImageList_Draw(AList, AIndex, dc.get(), 0, 0, ILD_NORMAL);
        ::GdiFlush();
        std::vector<std::uint32_t> pixels(static_cast<std::uint32_t*>(bits), static_cast<std::uint32_t*>(bits) + cx * cy);
        ::SelectObject(dc.get(), old);
        for (auto& p : pixels) p &= 0xFFFFFF;
        return pixels;
    };
    for (int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        if (ppi != 96) {
            images.SetPixelsPerInch(ppi);
            form.ScaleForPPI(ppi);
        }
        HIMAGELIST shownList = button.Images();
        ASSERT_NE(shownList, nullptr);
        EXPECT_EQ(::ImageList_GetImageCount(shownList), 1);
        int cx = 0, cy = 0;
        ::ImageList_GetIconSize(shownList, &cx, &cy);
        EXPECT_EQ(cx, images.Width());
        const auto shown = drawn(shownList, 0);
        EXPECT_EQ(shown, drawn(images.Handle(), 2));
        EXPECT_NE(shown, drawn(images.Handle(), 1));
        // Blended over white: neither the bare colour nor white.
        EXPECT_NE(shown[0], 0x000040u);
        EXPECT_NE(shown[0], 0xFFFFFFu);
    }
}
