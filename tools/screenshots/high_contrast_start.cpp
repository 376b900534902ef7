// Put in place before the program's own start-up runs (a static object is built before
// WinMain): a high-contrast theme as the program sees it, for the screenshots. Wine cannot
// switch the theme, so the program is given the answer through its seam and the session the
// colours of a dark high-contrast theme, which go back to what they were when the program ends.
#include "ui/high_contrast.h"

#include <windows.h>

#include <array>

namespace {

constexpr std::array<int, 12> elements = {
    COLOR_WINDOW,        COLOR_WINDOWTEXT,    COLOR_BTNFACE,     COLOR_BTNTEXT,
    COLOR_3DFACE,        COLOR_HOTLIGHT,      COLOR_GRAYTEXT,    COLOR_HIGHLIGHT,
    COLOR_HIGHLIGHTTEXT, COLOR_ACTIVECAPTION, COLOR_CAPTIONTEXT, COLOR_WINDOWFRAME};

constexpr std::array<COLORREF, 12> dark_theme = {
    RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(0, 0, 0), RGB(255, 255, 0),   RGB(63, 242, 63),   RGB(26, 235, 255),
    RGB(0, 0, 0), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(255, 255, 255)};

bool always() {
    return true;
}

class c_high_contrast_session {
public:
    c_high_contrast_session() {
        for (std::size_t i = 0; i < elements.size(); ++i)
            before_[i] = GetSysColor(elements[i]);
        set_high_contrast_query(always);
        SetSysColors(static_cast<int>(elements.size()), elements.data(), dark_theme.data());
    }
    ~c_high_contrast_session() {
        SetSysColors(static_cast<int>(elements.size()), elements.data(), before_.data());
    }
    c_high_contrast_session(const c_high_contrast_session&) = delete;
    c_high_contrast_session& operator=(const c_high_contrast_session&) = delete;

private:
    std::array<COLORREF, elements.size()> before_{};
};

const c_high_contrast_session session;

} // namespace
