// The windows on a display at 150 % (LogPixels 144): each shows the pictures and icons drawn
// for that scale, in their places. The program runs in a Wine prefix of its own whose display
// is at that scale (scripts/lib.sh, scaled_start); AUTHCLIENT_EXPECT_DPI names its DPI.
#include "res/resource.h"
#include "ui/dpi.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/properties.h"
#include "ui/tray_icon.h"

#include "app/application.h"
#include "auth/client.h"
#include "auth/messages.h"
#include "env/env.h"
#include "tests/common/window_recorder.h"
#include "tests/ui/icon_images.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The DPI the prefix's display should have: AUTHCLIENT_EXPECT_DPI when set, otherwise 144. A value
// atoi cannot read gives 0, so the fixture's first check fails instead of the tests running at
// another scale.
UINT expected_dpi() {
    const char* dpi = std::getenv("AUTHCLIENT_EXPECT_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : 144;
}

// The variant of a picture for the expected display.
int scaled(int picture) {
    // A picture's scaled variants lie IDB_SCALE_STEP identifiers apart, and the second step up is
    // the one drawn for 150 %; at 144 DPI the scale is 144 / 96 = 1.5.
    return picture + 2 * IDB_SCALE_STEP; // 150 %
}

// A bitmap's size and pixels (32 bits each, bottom row first).
struct image {
    // Stays 0 by 0 when there is no bitmap or its shape cannot be read.
    SIZE size{0, 0};
    std::vector<unsigned char> bits;

    // Reads the pixel at column x, row y counted from the top. Rows are stored bottom first, so
    // row y is stored row cy - 1 - y, and each pixel takes 4 bytes in blue, green, red, alpha
    // order, with alpha ignored. For a 10 by 10 image, (2, 0) starts at byte (9 * 10 + 2) * 4 =
    // 368. x and y must lie inside size.
    bool white(LONG x, LONG y) const {
        const std::size_t at = (static_cast<std::size_t>(size.cy - 1 - y) * size.cx + x) * 4;
        return bits[at] == 0xFF && bits[at + 1] == 0xFF && bits[at + 2] == 0xFF;
    }
};

// Copies the shape and the pixels out, so the result no longer needs the handle; a null handle
// gives an empty image of zero size.
image image_of(HBITMAP bitmap) {
    image result;
    BITMAP shape{};
    if (bitmap && GetObjectA(bitmap, sizeof shape, &shape))
        result.size = {shape.bmWidth, shape.bmHeight};
    result.bits = test::pixels(bitmap);
    return result;
}

image resource_image(int id) {
    // The pictures are resources of the test program's own module, found through the handle for
    // the null module name.
    const HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
    image result = image_of(bitmap);
    // The image already holds its own copy of the pixels, so the loaded bitmap can be freed here.
    DeleteObject(bitmap);
    return result;
}

image shown_image(HWND window, int control) {
    // STM_GETIMAGE hands back the bitmap the control itself shows, so it is read but not deleted;
    // a static that shows no bitmap gives null and so an empty image.
    return image_of(reinterpret_cast<HBITMAP>(
        SendDlgItemMessageA(window, control, STM_GETIMAGE, IMAGE_BITMAP, 0)));
}

// Where a static that centres its picture draws it, in its window's client coordinates.
RECT drawn_rect(HWND window, int control, SIZE picture) {
    RECT area{};
    GetWindowRect(GetDlgItem(window, control), &area);
    // The RECT's two corners are treated as two POINTs and mapped from screen coordinates into the
    // dialog's client coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    // Integer halves: a control from 10 to 110 showing a 60 pixel picture gives x = 10 + 50 - 30 =
    // 30 and a rect from 30 to 90.
    const LONG x = area.left + (area.right - area.left) / 2 - picture.cx / 2;
    const LONG y = area.top + (area.bottom - area.top) / 2 - picture.cy / 2;
    return {x, y, x + picture.cx, y + picture.cy};
}

// Edges are inclusive, so a rect equal to outer counts as inside.
bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::vector<unsigned char> icon_pixels(HICON icon) {
    ICONINFO info{};
    // GetIconInfo makes new colour and mask bitmaps that the caller owns, so both are deleted once
    // the colour pixels are copied. The mask is not compared.
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    std::vector<unsigned char> bits = test::pixels(info.hbmColor);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bits;
}

// The icon made from the group's 32-bit image of exactly `size` pixels, or null.
HICON icon_image_of_size(int icon, int size) {
    const HMODULE module = GetModuleHandleA(nullptr);
    // Takes the first 32-bit image of that width in the group; the caller must destroy the icon it
    // gets.
    for (const test::icon_image& image : test::icon_images(module, icon))
        if (image.width == size && image.bits == 32)
            return test::icon_from_image(module, image);
    return nullptr;
}

// The main window from its template, as the start-up makes it; closed again without the
// close's waiting, since no worker runs.
class main_window {
public:
    // Uses the application's instance and the main dialog procedure, so the window gets the same
    // template and handler as at start-up. A null handle means creation failed, and the destructor
    // then does nothing.
    main_window()
        : window_(CreateDialogParamA(app->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                     DlgProcMain, 0)) {}
    ~main_window() {
        if (!window_)
            return;
        // Icon 0 is removed first because destroy_main_window afterwards resets the tray icon
        // object through which removal goes.
        app->tray_icon->remove(0);
        test::destroy_main_window(window_);
    }
    // Not copyable, because two owners would destroy the same window twice.
    main_window(const main_window&) = delete;
    main_window& operator=(const main_window&) = delete;

    HWND get() const { return window_; }

private:
    HWND window_;
};

class ScaledDisplay : public test::settings_test {
protected:
    void SetUp() override {
        // Asks for the display's DPI through a null window before anything is built, so a run
        // outside the scaled prefix stops at once and gives the reason.
        ASSERT_EQ(window_dpi(nullptr), expected_dpi())
            << "the display is not at the scale these tests are for: run them in the prefix "
               "that scripts/lib.sh's scaled_start prepares";
    }
};

TEST_F(ScaledDisplay, TheStatePictureAndBadgeAreDrawnForTheScaleAndFit) {
    const main_window main;
    ASSERT_NE(main.get(), nullptr);
    EXPECT_EQ(window_dpi(main.get()), expected_dpi());
    // The error state is the one that shows the badge, over the disconnected picture.
    SendMessageA(main.get(), auth::WM_CLIENT_STATE, 0,
                 auth::state_lparam(auth::client_state::error)); // the badge shows

    const image picture = shown_image(main.get(), IDC_PICTURE);
    const image expected = resource_image(scaled(IDB_DISCONNECTED));
    ASSERT_FALSE(expected.bits.empty());
    EXPECT_EQ(picture.size.cx, expected.size.cx);
    EXPECT_EQ(picture.size.cy, expected.size.cy);
    // The scaled resource must be larger than the 100 % one, so the equal sizes and pixels above
    // show a scaled picture rather than the plain one.
    EXPECT_GT(picture.size.cx, resource_image(IDB_DISCONNECTED).size.cx);
    EXPECT_EQ(picture.bits, expected.bits);
    const image badge = shown_image(main.get(), IDC_BADGE);
    EXPECT_EQ(badge.bits, resource_image(scaled(IDB_WARNING)).bits);

    // Nothing is cut: each picture fits its control.
    RECT area{};
    GetClientRect(GetDlgItem(main.get(), IDC_PICTURE), &area);
    // A client rect starts at 0, 0, so right and bottom are the control's width and height.
    EXPECT_LE(picture.size.cx, area.right);
    EXPECT_LE(picture.size.cy, area.bottom);
    GetClientRect(GetDlgItem(main.get(), IDC_BADGE), &area);
    EXPECT_LE(badge.size.cx, area.right);
    EXPECT_LE(badge.size.cy, area.bottom);

    // Both statics centre their pictures, so drawn_rect gives the place where each one is painted.
    const RECT on_picture = drawn_rect(main.get(), IDC_PICTURE, picture.size);
    const RECT on_badge = drawn_rect(main.get(), IDC_BADGE, badge.size);
    ASSERT_TRUE(inside(on_badge, on_picture)) << "the badge lies within the picture";

    // The badge sits in the gap of the link: it hides nothing of the picture, and the link
    // goes on close to it at both sides.
    const RECT under{on_badge.left - on_picture.left, on_badge.top - on_picture.top,
                     on_badge.right - on_picture.left, on_badge.bottom - on_picture.top};
    // The badge's rect is shifted into the picture's own coordinates by subtracting the picture's
    // top-left corner, and every picture pixel under it that is not white is counted.
    int hidden = 0;
    for (LONG y = under.top; y < under.bottom; ++y)
        for (LONG x = under.left; x < under.right; ++x)
            hidden += picture.white(x, y) ? 0 : 1;
    EXPECT_EQ(hidden, 0) << "pixels of the picture under the badge";
    // Searches the badge's middle row, up to half the badge's width on each side, for a picture
    // pixel that is not white. A 24 pixel badge checks 12 columns left of its first column and 12
    // right of its last.
    const LONG row = (under.top + under.bottom) / 2, reach = badge.size.cx / 2;
    bool link_left = false, link_right = false;
    for (LONG d = 1; d <= reach; ++d) {
        link_left = link_left || !picture.white(under.left - d, row);
        // under.right is one past the badge, so under.right - 1 + d starts at the first column
        // after it.
        link_right = link_right || !picture.white(under.right - 1 + d, row);
    }
    EXPECT_TRUE(link_left && link_right) << "no link beside the badge";
}

TEST_F(ScaledDisplay, TheWindowIconsHaveTheSizesOfTheScale) {
    const main_window main;
    ASSERT_NE(main.get(), nullptr);
    const auto icon = [&](WPARAM kind) {
        return reinterpret_cast<HICON>(SendMessageA(main.get(), WM_GETICON, kind, 0));
    };
    // At 144 DPI, MulDiv gives 16 * 144 / 96 = 24 for the small icon and 32 * 144 / 96 = 48 for
    // the big one.
    EXPECT_EQ(test::icon_width(icon(ICON_SMALL)), MulDiv(16, static_cast<int>(expected_dpi()), 96));
    EXPECT_EQ(test::icon_width(icon(ICON_BIG)), MulDiv(32, static_cast<int>(expected_dpi()), 96));
}

TEST_F(ScaledDisplay, TheTrayIconsAreTheImagesMadeForTheSmallIconSize) {
    test::window_recorder owner;
    // The system tray shell built over the recorder's window, the loader the tray icon uses in the
    // program.
    const auto shell = make_system_tray_shell(owner.window());
    const int size = MulDiv(16, static_cast<int>(expected_dpi()), 96);
    for (int icon : {IDI_GLOBE, IDI_GLOBE_GREY, IDI_GLOBE_ERROR}) {
        // SCOPED_TRACE tags each failure with the icon's identifier.
        SCOPED_TRACE(icon);
        const HICON loaded = shell->load_icon(icon);
        const HICON made = icon_image_of_size(icon, size);
        ASSERT_NE(made, nullptr) << "no image of " << size << " pixels";
        EXPECT_EQ(test::icon_width(loaded), size);
        // Matching the colour pixels to the group's own image of that size shows the loader chose
        // that image rather than scaling another size.
        EXPECT_EQ(icon_pixels(loaded), icon_pixels(made)) << "not the image made for the size";
        shell->destroy_icon(loaded);
        DestroyIcon(made);
    }
}

TEST_F(ScaledDisplay, AMessageWindowShowsItsPictureDrawnForTheScale) {
    // The parameters "icon=1" choose the road works picture.
    const auth::server_info info{"Плановые работы", "Сегодня ночью.", "icon=1"};
    const HWND window =
        CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MESSAGE), nullptr,
                           DlgProcMessage, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(window, nullptr);
    const image shown = shown_image(window, IDC_MESSAGE_PICTURE);
    EXPECT_EQ(shown.bits, resource_image(scaled(IDB_ROADWORKS)).bits);
    RECT area{};
    GetClientRect(GetDlgItem(window, IDC_MESSAGE_PICTURE), &area);
    // The message window sizes its picture static to the bitmap, so the client size must equal the
    // picture exactly, not just hold it.
    EXPECT_EQ(area.right, shown.size.cx) << "the static takes the picture's size";
    EXPECT_EQ(area.bottom, shown.size.cy);
    LOGFONTA title{};
    // Reads the title control's font back into a LOGFONTA to check its weight after scaling.
    GetObjectA(
        reinterpret_cast<HFONT>(SendDlgItemMessageA(window, IDC_MESSAGE_TITLE, WM_GETFONT, 0, 0)),
        sizeof title, &title);
    EXPECT_EQ(title.lfWeight, FW_BOLD) << "the title stays bold";
    DestroyWindow(window);
}

TEST_F(ScaledDisplay, TheAboutPageShowsTheEmblemDrawnForTheScale) {
    test::window_recorder sheet;
    // The recorder's window acts as the parent property sheet.
    const HWND page =
        CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROP_ABOUT),
                           sheet.window(), DlgProcPropAbout, 0);
    ASSERT_NE(page, nullptr);
    const image shown = shown_image(page, IDC_EMBLEM);
    EXPECT_EQ(shown.bits, resource_image(scaled(IDB_EMBLEM)).bits);
    RECT area{};
    GetClientRect(GetDlgItem(page, IDC_EMBLEM), &area);
    EXPECT_LE(shown.size.cx, area.right);
    EXPECT_LE(shown.size.cy, area.bottom);
    DestroyWindow(page);
}

} // namespace
