/*
 * Parses a small HTML subset into paragraphs of styled runs, then measures, draws and hit-tests
 * those runs as a label with clickable links. SetHtml replaces the paragraph list, and painting,
 * plain text, accessible role and link lookup all read it. Layout writes each run's rectangle in
 * client coordinates, so it has to run before anything uses those rectangles; Paint and AnchorAt
 * both call it first. Mouse messages go through AnchorAt to find the link under the pointer.
 */
#include "VornHtmlLabel.h"

#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>

#include "VornSysUtils.h"

namespace vorn::ui {

namespace {

// The ampersand entity is decoded last so that nothing is decoded twice: "&amp;lt;" ends as the
// text "&lt;", not as "<".
std::wstring DecodeEntities(const std::wstring& S) {
    std::wstring out = StringReplaceAll(S, L"&lt;", L"<");
    out = StringReplaceAll(out, L"&gt;", L">");
    out = StringReplaceAll(out, L"&nbsp;", L"\u00A0");
    return StringReplaceAll(out, L"&amp;", L"&");
}

// The value of attribute AName in a tag's text ("A href=\"x\""), or empty text.
std::wstring TagAttribute(const std::wstring& ATag, const std::wstring& AName) {
    // The search runs on a lower-case copy, but the value is cut from ATag so that it keeps its
    // case. For the tag a href="x", the name is found at 2, the quote is at 2 + 4 + 1 = 7, and one
    // character is taken from 8.
    const std::wstring lower = LowerCase(ATag);
    const size_t at = lower.find(LowerCase(AName) + L"=");
    if (at == std::wstring::npos) return {};
    size_t p = at + AName.size() + 1;
    if (p >= ATag.size()) return {};
    const wchar_t quote = ATag[p];
    if (quote == L'"' || quote == L'\'') {
        const size_t end = ATag.find(quote, p + 1);
        // Without a closing quote, the value runs to the end of the tag.
        return ATag.substr(p + 1, end == std::wstring::npos ? std::wstring::npos : end - p - 1);
    }
    const size_t end = ATag.find(L' ', p);
    return ATag.substr(p, end == std::wstring::npos ? std::wstring::npos : end - p);
}

}  // namespace

THtmlLabel::THtmlLabel(TControl* AParent, const std::wstring& AHtml) : TCustomControl(AParent) {
    FWidth = 185;
    FHeight = 36;
    SetHtml(AHtml);
    CreateCustom(L"TVornHtmlLabel");
    SetText(PlainText());
}

// A single run with a link makes the whole label report itself as a link.
LONG THtmlLabel::AccessibleRole() const noexcept {
    for (const auto& p : FParagraphs)
        for (const auto& run : p.Runs)
            if (!run.Href.empty()) return ROLE_SYSTEM_LINK;
    return ROLE_SYSTEM_STATICTEXT;
}

void THtmlLabel::SetHtml(const std::wstring& AHtml) {
    // One paragraph is open throughout the parse, so back() is valid even for text that comes
    // before any tag.
    FParagraphs.clear();
    FParagraphs.emplace_back();
    bool bold = false, underline = false;
    std::wstring href;
    size_t i = 0;
    auto addText = [&](const std::wstring& AText) {
        if (AText.empty()) return;
        TRun run;
        // Entities are decoded only after the text has been split at the tags, so "&lt;b&gt;"
        // shows as "<b>" and does not turn bold on.
        run.Text = DecodeEntities(AText);
        run.Bold = bold;
        run.Underline = underline;
        run.Href = href;
        FParagraphs.back().Runs.push_back(std::move(run));
    };
    while (i < AHtml.size()) {
        const size_t lt = AHtml.find(L'<', i);
        addText(AHtml.substr(i, lt == std::wstring::npos ? std::wstring::npos : lt - i));
        if (lt == std::wstring::npos) break;
        const size_t gt = AHtml.find(L'>', lt);
        // A "<" that is never closed ends the parse: the text before it is kept, the rest is
        // dropped.
        if (gt == std::wstring::npos) break;
        const std::wstring tag = AHtml.substr(lt + 1, gt - lt - 1);
        const std::wstring name = LowerCase(tag.substr(0, tag.find(L' ')));
        if (name == L"b") bold = true;
        else if (name == L"/b") bold = false;
        else if (name == L"u") underline = true;
        else if (name == L"/u") underline = false;
        else if (name == L"a") href = TagAttribute(tag, L"href");
        else if (name == L"/a") href.clear();
        else if (name == L"p" || name == L"br" || name == L"br/") {
            // A p tag reuses a paragraph that is still empty, such as the one that "</p>" has just
            // opened; a br opens a new one regardless.
            if (!FParagraphs.back().Runs.empty() || name != L"p") FParagraphs.emplace_back();
            if (name == L"p") {
                const std::wstring align = LowerCase(TagAttribute(tag, L"align"));
                FParagraphs.back().Align = align == L"center" ? TTextAlign::taCenter
                                           : align == L"right" ? TTextAlign::taRight
                                                               : TTextAlign::taLeft;
            }
        } else if (name == L"/p") {
            FParagraphs.emplace_back();
        }
        i = gt + 1;
    }
    // Paragraphs without runs are dropped, so repeated breaks leave no blank line and an empty
    // text leaves no paragraphs at all.
    std::erase_if(FParagraphs, [](const TParagraph& p) { return p.Runs.empty(); });
    SetText(PlainText());
    Invalidate();
}

std::wstring THtmlLabel::PlainText() const {
    std::wstring text;
    for (size_t p = 0; p < FParagraphs.size(); ++p) {
        if (p) text += L"\r\n";
        for (const auto& run : FParagraphs[p].Runs) text += run.Text;
    }
    return text;
}

HFONT THtmlLabel::RunFont(const TRun& ARun) const {
    const TFontSpec base = Font();
    // The three derived fonts are made on first use and again when the label's font or resolution
    // changes. The label owns them, so a returned handle is valid only until the next rebuild.
    if (!(base == FFontsFor) || FFontsPPI != PixelsPerInch() || !FBold) {
        auto make = [&](bool ABold, bool AUnderline) {
            LOGFONTW lf{};
            lf.lfHeight = FontHeightFromPoints(base.Size, PixelsPerInch());
            lf.lfWeight = ABold ? FW_BOLD : FW_NORMAL;
            lf.lfUnderline = AUnderline;
            lf.lfCharSet = DEFAULT_CHARSET;
            lf.lfQuality = CLEARTYPE_QUALITY;
            lstrcpynW(lf.lfFaceName, base.Name.c_str(), LF_FACESIZE);
            return TUniqueHfont(::CreateFontIndirectW(&lf));
        };
        FBold = make(true, false);
        FLink = make(false, true);
        FBoldLink = make(true, true);
        FFontsFor = base;
        FFontsPPI = PixelsPerInch();
    }
    const bool underline = ARun.Underline || !ARun.Href.empty();
    if (ARun.Bold && underline) return FBoldLink.get();
    if (ARun.Bold) return FBold.get();
    if (underline) return FLink.get();
    return FontHandle();
}

// The first pass measures the runs from left to right, each paragraph starting at 0, 0; the second
// moves them into place. Lines are not wrapped.
void THtmlLabel::Layout(HDC ADC) const {
    RECT client{0, 0, FWidth, FHeight};
    if (Handle()) ::GetClientRect(Handle(), &client);
    std::vector<int> heights, widths;
    int total = 0;
    for (auto& p : FParagraphs) {
        int w = 0, h = 0;
        for (auto& run : p.Runs) {
            TSelectObject sel(ADC, RunFont(run));
            SIZE sz{};
            ::GetTextExtentPoint32W(ADC, run.Text.c_str(), static_cast<int>(run.Text.size()), &sz);
            run.Bounds = RECT{w, 0, w + sz.cx, sz.cy};
            w += sz.cx;
            h = std::max<int>(h, sz.cy);
        }
        widths.push_back(w);
        heights.push_back(h);
        total += h;
    }
    // The block is centred vertically: 16 pixels of text in a height of 36 start at 10. Text
    // taller than the client starts at 0, so its first line stays visible.
    int y = std::max(0, (static_cast<int>(client.bottom) - total) / 2);
    for (size_t i = 0; i < FParagraphs.size(); ++i) {
        auto& p = FParagraphs[i];
        const int x = p.Align == TTextAlign::taCenter  ? (client.right - widths[i]) / 2
                      : p.Align == TTextAlign::taRight ? client.right - widths[i]
                                                       : 0;
        // Runs of different heights share the paragraph's bottom edge: one of 14 pixels in a line
        // of 16 moves down 2 more.
        for (auto& run : p.Runs) {
            ::OffsetRect(&run.Bounds, x, y + heights[i] - (run.Bounds.bottom - run.Bounds.top));
        }
        y += heights[i];
    }
}

void THtmlLabel::Paint(HDC ADC, const RECT& /*AClient*/) {
    Layout(ADC);
    for (const auto& p : FParagraphs) {
        for (const auto& run : p.Runs) {
            // This must be the font that Layout measured with, or the text would not match its
            // rectangle.
            TSelectObject sel(ADC, RunFont(run));
            ::SetTextColor(ADC, run.Href.empty() ? ::GetSysColor(COLOR_BTNTEXT)
                                : HighContrast()   ? ::GetSysColor(COLOR_HOTLIGHT)
                                                   : LinkColor);
            ::TextOutW(ADC, run.Bounds.left, run.Bounds.top, run.Text.c_str(), static_cast<int>(run.Text.size()));
        }
    }
}

// Layout is repeated here, so the answer fits the current size and text even if no paint has
// happened since they changed.
std::wstring THtmlLabel::AnchorAt(int AX, int AY) const {
    TWindowDC dc(Handle());
    TSelectObject sel(dc.get(), FontHandle());
    Layout(dc.get());
    const POINT pt{AX, AY};
    for (const auto& p : FParagraphs)
        for (const auto& run : p.Runs)
            if (!run.Href.empty() && ::PtInRect(&run.Bounds, pt)) return run.Href;
    return {};
}

LRESULT THtmlLabel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_SETCURSOR: {
            POINT pt;
            ::GetCursorPos(&pt);
            ::ScreenToClient(Handle(), &pt);
            // TRUE ends the cursor processing; passing the message on could replace the hand with
            // the class cursor.
            if (!AnchorAt(pt.x, pt.y).empty()) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONUP: {
            // The coordinates are signed: a low word of 0xFFFB means -5, not 65531.
            const std::wstring anchor =
                AnchorAt(static_cast<short>(LOWORD(ALParam)), static_cast<short>(HIWORD(ALParam)));
            if (anchor.empty()) break;
            // A handler replaces the default action, which hands the link to the shell.
            if (OnAnchorClick) {
                OnAnchorClick(this, anchor);
            } else {
                ::ShellExecuteW(Handle(), L"open", anchor.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            }
            return 0;
        }
        default: break;
    }
    return TCustomControl::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace vorn::ui
