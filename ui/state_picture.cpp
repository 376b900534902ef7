/*
 * Subclasses a bitmap static so it answers WM_GETTEXT and WM_GETTEXTLENGTH with a name for what it
 * shows, and paints plain shapes in high contrast. On first use, set_picture_meaning attaches a
 * heap c_picture as a window property and puts picture_procedure in front of the static's
 * procedure. WM_NCDESTROY restores that procedure and deletes the record. describe_state picks the
 * name from the string table and stores the state on the picture, so its next call can tell
 * stopping from connecting. It also names the warning badge.
 */
#include "ui/state_picture.h"

#include "auth/messages.h"
#include "res/resource.h"
#include "support/wide_text.h"

#include <algorithm>
#include <memory>

namespace {

const wchar_t* const picture_property = L"AuthClient.Picture";

struct c_picture {
    // The static's procedure before subclassing; every message not handled here goes on to it.
    WNDPROC original = nullptr;
    std::wstring name;
    plain_look look = plain_look::disconnected;
    std::optional<auth::client_state> state; // what the main window's picture shows
};

c_picture* picture_of(HWND control) {
    return static_cast<c_picture*>(GetPropW(control, picture_property));
}

// WM_GETTEXT in UTF-16: the window procedure below is a Unicode one, so the system converts
// for callers that ask in the ANSI code page.
LRESULT copy_name(const std::wstring& name, WPARAM capacity, LPARAM buffer) {
    // Zero capacity leaves no room even for the terminator. For example, a 10-character name with
    // capacity 5 copies 4 characters, adds the terminator and returns 4.
    if (capacity == 0 || buffer == 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(name.size(), capacity - 1);
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    name.copy(out, count);
    out[count] = L'\0';
    return static_cast<LRESULT>(count);
}

void paint_plain(HWND control, HDC dc, const c_picture& picture) {
    RECT area;
    GetClientRect(control, &area);
    // The font the static was given, so the plain text matches the dialog's.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    draw_plain(dc, area, picture.look, picture.name, font);
}

LRESULT CALLBACK picture_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    c_picture* picture = picture_of(control);
    if (!picture)
        return DefWindowProcW(control, message, wparam, lparam);
    const WNDPROC original = picture->original;
    switch (message) {
    case WM_GETTEXT:
        return copy_name(picture->name, wparam, lparam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(picture->name.size());
    case WM_PAINT:
        // Outside high contrast the static paints its own bitmap.
        if (high_contrast()) {
            PAINTSTRUCT paint;
            if (const HDC dc = BeginPaint(control, &paint)) {
                paint_plain(control, dc, *picture);
                EndPaint(control, &paint);
            }
            return 0;
        }
        break;
    case WM_PRINTCLIENT:
        if (high_contrast()) {
            // WM_PRINTCLIENT supplies the DC in wparam, so there is no BeginPaint.
            paint_plain(control, reinterpret_cast<HDC>(wparam), *picture);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // `original` was copied above, so the final CallWindowProcW still reaches the static's
        // procedure after the record is deleted.
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        delete static_cast<c_picture*>(RemovePropW(control, picture_property));
        break;
    }
    return CallWindowProcW(original, control, message, wparam, lparam);
}

} // namespace

void set_picture_meaning(HWND control, const std::wstring& name, plain_look look) {
    if (!control)
        return;
    c_picture* picture = picture_of(control);
    if (!picture) {
        auto made = std::make_unique<c_picture>();
        // If the property cannot be set, unique_ptr frees the record and the control stays
        // unsubclassed.
        if (!SetPropW(control, picture_property, made.get()))
            return;
        picture = made.release();
        // A Unicode procedure in front of the static's own, whatever the dialog was made with.
        picture->original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(picture_procedure)));
    }
    const bool renamed = picture->name != name;
    // A changed look alone repaints without a name-change event; a changed name does both.
    const bool redrawn = renamed || picture->look != look;
    picture->name = name;
    picture->look = look;
    // Only the plain drawing depends on name and look; outside high contrast the bitmap is
    // unaffected.
    if (redrawn && high_contrast())
        InvalidateRect(control, nullptr, TRUE);
    if (renamed)
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

namespace {

std::wstring wide_text(HINSTANCE instance, UINT id) {
    const wchar_t* text = nullptr;
    // With no buffer, LoadStringW hands out the resource's own text, which has no terminator.
    const int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<std::size_t>(length))
                              : std::wstring();
}

} // namespace

UINT state_text(auth::client_state state, std::optional<auth::client_state> before) {
    switch (state) {
    case auth::client_state::authorised:
        return IDS_STATE_AUTHORISED;
    case auth::client_state::busy:
        // For example, authorised then busy names the stop, while idle or nothing then busy names
        // the connecting attempt.
        return before == auth::client_state::authorised || before == auth::client_state::error
                   ? IDS_STATE_STOPPING
                   : IDS_STATE_BUSY;
    default:
        return IDS_STATE_IDLE; // the error state shows the same picture, and the badge
    }
}

void describe_state(HWND picture, HWND badge, HINSTANCE instance, auth::client_state state,
                    const std::string& failure) {
    const c_picture* shown = picture_of(picture);
    const std::optional<auth::client_state> before =
        shown ? shown->state : std::optional<auth::client_state>();
    set_picture_meaning(picture, wide_text(instance, state_text(state, before)),
                        state == auth::client_state::authorised ? plain_look::connected
                                                                : plain_look::disconnected);
    // This is recorded after naming, so the next call compares against this state.
    if (c_picture* named = picture_of(picture))
        named->state = state;
    // The badge is hidden but in the error state; until then it has the general text.
    if (state == auth::client_state::error || !picture_of(badge))
        set_picture_meaning(badge,
                            state != auth::client_state::error || failure.empty()
                                ? wide_text(instance, IDS_RENEWAL_FAILED)
                                : to_wide(failure, CP_ACP),
                            plain_look::warning);
}
