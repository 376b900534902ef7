#include "ui/link_button.h"

#include "ui/high_contrast.h"

#include <string>

namespace {

const wchar_t* const original_property = L"AuthClient.LinkProcedure";

void click(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

LRESULT CALLBACK link_procedure(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto original = reinterpret_cast<WNDPROC>(GetPropW(button, original_property));
    if (!original)
        return DefWindowProcW(button, message, wparam, lparam);
    switch (message) {
    case WM_GETDLGCODE: {
        // A dialog gives Enter to its default button; a link takes it for itself.
        LRESULT code = CallWindowProcW(original, button, message, wparam, lparam);
        const auto* key = reinterpret_cast<const MSG*>(lparam);
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) {
            click(button);
            return 0;
        }
        break;
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return TRUE;
    case WM_NCDESTROY:
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(button, original_property);
        break;
    }
    return CallWindowProcW(original, button, message, wparam, lparam);
}

} // namespace

void make_link_button(HWND button) {
    if (!button || GetPropW(button, original_property))
        return;
    const LONG_PTR original = GetWindowLongPtrW(button, GWLP_WNDPROC);
    if (SetPropW(button, original_property, reinterpret_cast<HANDLE>(original)))
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(link_procedure));
}

void draw_link_button(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));

    wchar_t text[256] = {};
    const int length = GetWindowTextW(item.hwndItem, text, 256);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    const HGDIOBJ before = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    // The theme's link colour in high contrast; otherwise the text colour, as the link always
    // looked (some schemes give the link colour no contrast to the face).
    const int colour = (item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                       : high_contrast()               ? COLOR_HOTLIGHT
                                                       : COLOR_BTNTEXT;
    SetTextColor(dc, GetSysColor(colour));
    // The mnemonic's underline only once the user has used the keyboard, as elsewhere.
    const UINT prefix = (item.itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0;
    RECT bounds = area;
    DrawTextW(dc, text, length, &bounds,
              DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_CALCRECT | prefix);
    // Vertically centred as DT_VCENTER places it, so the focus frame fits the text.
    const int shift = ((area.bottom - area.top) - (bounds.bottom - bounds.top)) / 2;
    OffsetRect(&bounds, 0, area.top + shift - bounds.top);
    DrawTextW(dc, text, length, &bounds, DT_SINGLELINE | DT_LEFT | prefix);
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        InflateRect(&bounds, 1, 1);
        IntersectRect(&bounds, &bounds, &area);
        DrawFocusRect(dc, &bounds);
    }
    if (before)
        SelectObject(dc, before);
}
