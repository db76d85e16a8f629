// THtmlLabel: a painted label of the widget layer that shows a little HTML, with links.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "VornControls.h"

namespace vorn::ui {

// A label with a little HTML: paragraphs (<P> or <P align="center">), <B>, <U> and links (<A href="...">). Text
// between tags is shown as written (&amp; &lt; &gt; are decoded). A click on a link raises OnAnchorClick with the
// link's address; without a handler the address is opened with the shell. The visible text is its window text; its
// accessible role is a link when it has one, else static text.
class THtmlLabel : public TCustomControl {
public:
    THtmlLabel(TControl* AParent, const std::wstring& AHtml);
    void SetHtml(const std::wstring& AHtml);
    std::function<void(TObject* ASender, const std::wstring& AAnchor)> OnAnchorClick;
    COLORREF LinkColor = RGB(0, 90, 190);
    // The address of the link at a client position, or empty text.
    std::wstring AnchorAt(int AX, int AY) const;
    // The visible text, paragraphs separated by line breaks.
    std::wstring PlainText() const;

protected:
    void Paint(HDC ADC, const RECT& AClient) override;
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    LONG AccessibleRole() const noexcept override;
    // All of it is drawn on WM_PRINTCLIENT, and it has no windows inside.
    bool DrawnByHost() const noexcept override { return true; }

private:
    struct TRun {
        std::wstring Text;
        bool Bold = false, Underline = false;
        std::wstring Href;
        RECT Bounds{};  // set by layout
    };
    struct TParagraph {
        TTextAlign Align = TTextAlign::taLeft;
        std::vector<TRun> Runs;
    };
    void Layout(HDC ADC) const;
    HFONT RunFont(const TRun& ARun) const;
    mutable std::vector<TParagraph> FParagraphs;
    mutable TUniqueHfont FBold, FLink, FBoldLink;
    mutable TFontSpec FFontsFor;
    mutable int FFontsPPI = 0;
};

}  // namespace vorn::ui
