#include "ui/high_contrast.h"

#include "support/win_handle.h"

#include <algorithm>

namespace {

bool system_high_contrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) &&
           (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

high_contrast_query current_query = nullptr;

// Selects an object into a DC for the lifetime of the holder.
class c_selected {
public:
    c_selected(HDC dc, HGDIOBJ object) : dc_(dc), before_(SelectObject(dc, object)) {}
    ~c_selected() { SelectObject(dc_, before_); }
    c_selected(const c_selected&) = delete;
    c_selected& operator=(const c_selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ before_;
};

// The computer, the globe and the line between them; the line is broken in the middle, where
// the warning sign sits, when there is no connection.
void draw_link(HDC dc, const RECT& area, bool connected, int stroke) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    const auto x = [&](double part) { return area.left + static_cast<int>(width * part); };
    const auto y = [&](double part) { return area.top + static_cast<int>(height * part); };
    const int line_y = y(0.45);

    // The computer: a screen and its base.
    Rectangle(dc, x(0.12), y(0.20), x(0.30), y(0.56));
    Rectangle(dc, x(0.08), y(0.56), x(0.34), y(0.62));

    // The globe: its rim, the equator and a meridian.
    const int r = std::max(4, height * 24 / 100), cx = x(0.80);
    Ellipse(dc, cx - r, line_y - r, cx + r, line_y + r);
    Ellipse(dc, cx - r / 2, line_y - r, cx + r / 2, line_y + r);
    MoveToEx(dc, cx - r, line_y, nullptr);
    LineTo(dc, cx + r, line_y);

    const int from = x(0.34), to = cx - r, middle = x(0.53), gap = std::max(stroke * 3, width / 14);
    if (connected) {
        MoveToEx(dc, from, line_y, nullptr);
        LineTo(dc, to, line_y);
    } else {
        MoveToEx(dc, from, line_y, nullptr);
        LineTo(dc, middle - gap, line_y);
        MoveToEx(dc, middle + gap, line_y, nullptr);
        LineTo(dc, to, line_y);
    }
}

void draw_warning(HDC dc, const RECT& area, int stroke) {
    const int side = std::min(area.right - area.left, area.bottom - area.top) - 2 * stroke;
    const int cx = (area.left + area.right) / 2, top = (area.top + area.bottom - side) / 2;
    const POINT corners[] = {{cx, top}, {cx + side / 2, top + side}, {cx - side / 2, top + side}};
    Polygon(dc, corners, 3);
    MoveToEx(dc, cx, top + side * 35 / 100, nullptr);
    LineTo(dc, cx, top + side * 70 / 100);
    MoveToEx(dc, cx, top + side * 82 / 100, nullptr);
    LineTo(dc, cx, top + side * 86 / 100);
}

} // namespace

bool high_contrast() {
    return current_query ? current_query() : system_high_contrast();
}

high_contrast_query set_high_contrast_query(high_contrast_query query) {
    const high_contrast_query before = current_query;
    current_query = query;
    return before;
}

void draw_plain(HDC dc, const RECT& area, plain_look look, const std::wstring& text, HFONT font) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    const int height = area.bottom - area.top;
    const int stroke = std::max(1, height / 40);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    const unique_gdi<HPEN> pen(CreatePen(PS_SOLID, stroke, ink));
    const c_selected with_pen(dc, pen.get());
    const c_selected hollow(dc, GetStockObject(HOLLOW_BRUSH));

    if (look == plain_look::warning) {
        draw_warning(dc, area, stroke);
        return;
    }
    draw_link(dc, area, look == plain_look::connected, stroke);

    RECT band = area;
    band.top = area.top + height * 70 / 100;
    const c_selected with_font(dc, font ? static_cast<HGDIOBJ>(font)
                                        : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band,
              DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}
