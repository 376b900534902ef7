/*
 * Tests the dialog that shows a server message, built from IDD_MESSAGE with DlgProcMessage and
 * given an auth::server_info as its creation parameter. The MessageWindow fixture opens it with no
 * owner, pumps once so that work queued during creation has run, and destroys it afterwards if a
 * test left it alive. Each test reads the result back through ordinary window and GDI calls:
 * UTF-16 texts with control and direction characters removed and cut to the controls' limits, a
 * bold title on a white background, a picture chosen by the params string and redrawn on a DPI
 * change, and an error box when the settings are missing.
 */
#include "ui/message_window.h"

#include "auth/messages.h"
#include "res/resource.h"
#include "tests/common/case_name.h"
#include "tests/common/process_windows.h"
#include "tests/common/window_recorder.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

// params is the server_info's third field; bitmap is the resource id of the picture it should
// choose.
struct picture_case {
    const char* name;
    const char* params;
    int bitmap;
};

class MessageWindow : public test::settings_test {
protected:
    // info travels by address in LPARAM, so it must outlive the CreateDialogParamA call; the
    // zero-length pump then runs what creation queued.
    HWND open(const auth::server_info& info) {
        window_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MESSAGE),
                                     nullptr, DlgProcMessage, reinterpret_cast<LPARAM>(&info));
        test::pump_for(0);
        return window_;
    }
    // Destroys the dialog only if a test left it alive; a test that closed it leaves a handle that
    // IsWindow rejects.
    ~MessageWindow() override {
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
    }

    // The 20000-unit buffer is larger than the 16383 units the text control keeps, so any cut a
    // test sees comes from the window, not from this read.
    static std::wstring text_of(HWND window, int id) {
        std::vector<wchar_t> text(20000);
        GetDlgItemTextW(window, id, text.data(), static_cast<int>(text.size()));
        return text.data();
    }

    HWND window_ = nullptr;
};

TEST_F(MessageWindow, ShowsTheTextsInUtf16AndTheCaption) {
    store(env::setting::APP_CAPTION, "Клиент авторизации (тест)");
    // The fields are header, text and params; the UTF-8 must reach the controls as UTF-16, and
    // U+1D11E becomes a surrogate pair there.
    const auth::server_info info{std::string(u8"Плановые работы ★"),
                                 std::string(u8"Сегодня с 2:00 до 4:00 сеть недоступна.\r\n"
                                             u8"Приносим извинения. \U0001D11E"),
                                 ""};
    const HWND window = open(info);
    ASSERT_NE(window, nullptr);

    // Not spelt inside the assertions: their texts are narrow, and ★ has no place in 1251.
    const std::wstring title = L"Плановые работы ★";
    const std::wstring text =
        L"Сегодня с 2:00 до 4:00 сеть недоступна.\r\nПриносим извинения. \U0001D11E";
    EXPECT_EQ(text_of(window, IDC_MESSAGE_TITLE), title);
    EXPECT_EQ(text_of(window, IDC_MESSAGE_TEXT), text);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Клиент авторизации (тест)");
}

// A server's "&" is a character, not a mnemonic; direction overrides and control characters
// never reach the window.
TEST_F(MessageWindow, ShowsAnAmpersandAndNoDirectionOverrides) {
    // The header ends with ESC, and the text carries U+202E and U+202C around "txt.exe" and ends
    // with BEL; the expected texts drop all four but keep CR LF.
    const auth::server_info info{"Tom & Jerry\x1B",
                                 std::string(u8"Счёт\u202Etxt.exe\u202C\r\nok\x07"), ""};
    const HWND window = open(info);
    ASSERT_NE(window, nullptr);

    const HWND title = GetDlgItem(window, IDC_MESSAGE_TITLE);
    EXPECT_EQ(text_of(window, IDC_MESSAGE_TITLE), L"Tom & Jerry");
    // SS_NOPREFIX makes the static draw "&" as itself instead of underlining the next character.
    EXPECT_TRUE(GetWindowLongPtrA(title, GWL_STYLE) & SS_NOPREFIX) << "drawn with a mnemonic";
    EXPECT_EQ(text_of(window, IDC_MESSAGE_TEXT), L"Счётtxt.exe\r\nok");
}

TEST_F(MessageWindow, ATextLongerThanItsBufferIsCutNotDropped) {
    std::string header, data = "a";
    std::wstring header_shown, data_shown = L"a";
    for (int i = 0; i < 300; ++i)
        header += u8"Ж";
    // Ж is one UTF-16 unit, so the title keeps 254 of the 300 characters.
    header_shown.assign(254, L'Ж');
    // "щ" and a character outside the basic plane: three UTF-16 units a group.
    for (int i = 0; i < 6000; ++i)
        data += u8"щ\U0001D11E";
    // The text is "a" plus 6000 groups, 18001 units in all. 1 + 5460 × 3 = 16381 units, and one
    // more щ makes 16382; the next pair would end at 16384, so it is left out whole instead of
    // split into a lone surrogate.
    for (int i = 0; i < 5460; ++i)
        data_shown += L"щ\U0001D11E";
    data_shown += L"щ"; // the next pair would end past the 16383 units: it goes whole

    const auth::server_info info{header, data, ""};
    const HWND window = open(info);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(text_of(window, IDC_MESSAGE_TITLE), header_shown);
    EXPECT_EQ(text_of(window, IDC_MESSAGE_TEXT), data_shown);
}

TEST_F(MessageWindow, SitsOnTopInTheWorkAreasBottomRightCorner) {
    const HWND window = open(auth::server_info{"a", "b", ""});
    ASSERT_NE(window, nullptr);

    RECT work{}, own{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    ASSERT_TRUE(GetWindowRect(window, &own));
    // Expected 5 pixels from the right and 8 from the bottom of the primary monitor's work area.
    EXPECT_EQ(own.right, work.right - 5);
    EXPECT_EQ(own.bottom, work.bottom - 8);
    // A width over 300 shows the window was moved without being shrunk.
    EXPECT_GT(own.right - own.left, 300) << "the template's size is kept";
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(MessageWindow, TheTitleIsBoldAndTheBackgroundWhite) {
    const HWND window = open(auth::server_info{"title", "text", ""});
    ASSERT_NE(window, nullptr);

    // WM_GETFONT returns the control's current font; 700 is FW_BOLD.
    const auto font =
        reinterpret_cast<HFONT>(SendDlgItemMessageA(window, IDC_MESSAGE_TITLE, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA title{};
    ASSERT_TRUE(GetObjectA(font, sizeof title, &title));
    EXPECT_EQ(title.lfWeight, 700);

    const auto text_font =
        reinterpret_cast<HFONT>(SendDlgItemMessageA(window, IDC_MESSAGE_TEXT, WM_GETFONT, 0, 0));
    LOGFONTA text{};
    ASSERT_TRUE(GetObjectA(text_font, sizeof text, &text));
    EXPECT_NE(text.lfWeight, 700) << "only the title is bold";
    // The same face shows the bold title font is made from the dialog's own font, not a different
    // one.
    EXPECT_STREQ(title.lfFaceName, text.lfFaceName);

    // The colour messages are sent by hand with a real DC; the dialog must return the stock white
    // brush itself, compared by handle.
    const HDC dc = GetDC(window);
    const auto white = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SendMessageA(window, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(window)),
              white);
    EXPECT_EQ(SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_MESSAGE_TEXT))),
              white);
    ReleaseDC(window, dc);
}

TEST_F(MessageWindow, ClosingDestroysTheWindowAndReleasesItsFontAndPicture) {
    const HWND window = open(auth::server_info{"a", "b", "icon=2"});
    ASSERT_NE(window, nullptr);
    const auto font =
        reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(window, IDC_MESSAGE_TITLE, WM_GETFONT, 0, 0));
    const auto picture = reinterpret_cast<HGDIOBJ>(
        SendDlgItemMessageA(window, IDC_MESSAGE_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
    // Asserted valid first, so a 0 after the close means the handle was deleted, not that it never
    // existed.
    ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    ASSERT_EQ(GetObjectType(picture), static_cast<DWORD>(OBJ_BITMAP));

    // WM_CLOSE must destroy the dialog, not merely hide it, and the dialog must delete the font
    // and bitmap it made.
    SendMessageA(window, WM_CLOSE, 0, 0);

    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetObjectType(font), 0u) << "the bold font is released";
    EXPECT_EQ(GetObjectType(picture), 0u) << "the picture is released";
}

class MessageWindowPicture : public MessageWindow,
                             public ::testing::WithParamInterface<picture_case> {};

TEST_P(MessageWindowPicture, ShowsThePictureThatTheParamsChoose) {
    const HWND window = open(auth::server_info{"a", "b", GetParam().params});
    ASSERT_NE(window, nullptr);

    const auto shown = reinterpret_cast<HBITMAP>(
        SendDlgItemMessageA(window, IDC_MESSAGE_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(shown, nullptr);
    BITMAP shape{};
    ASSERT_TRUE(GetObjectA(shown, sizeof shape, &shape));
    // At the default scale the picture is 48 by 48 pixels.
    EXPECT_EQ(shape.bmWidth, 48);
    EXPECT_EQ(shape.bmHeight, 48);

    const HBITMAP expected =
        LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(GetParam().bitmap));
    ASSERT_NE(expected, nullptr);
    // A fresh LoadBitmapA gives a new handle, so pictures are compared by their pixels.
    EXPECT_EQ(test::pixels(shown), test::pixels(expected));
    // Each other candidate must differ too, so the check cannot pass on pictures that happen to
    // look alike.
    for (int other : {IDB_EMBLEM, IDB_ROADWORKS, IDB_MESSAGE_WARNING}) {
        if (other == GetParam().bitmap)
            continue;
        const HBITMAP wrong = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(other));
        EXPECT_NE(test::pixels(shown), test::pixels(wrong)) << "looks like bitmap " << other;
        DeleteObject(wrong);
    }
    DeleteObject(expected);
}

// Empty params give the emblem, "icon=1" the road works, and icon=2 is found among other pairs and
// a trailing semicolon.
INSTANTIATE_TEST_SUITE_P(Params, MessageWindowPicture,
                         ::testing::Values(picture_case{"none_gives_the_emblem", "", IDB_EMBLEM},
                                           picture_case{"icon_1_gives_the_road_works", "icon=1",
                                                        IDB_ROADWORKS},
                                           picture_case{"icon_2_among_others_gives_the_warning",
                                                        "x=y;icon=2;", IDB_MESSAGE_WARNING}),
                         test::case_name());

TEST_F(MessageWindow, OnAMonitorOfAnotherScaleItIsDrawnAnewForThatScale) {
    const HWND window = open(auth::server_info{"title", "text", "icon=2"});
    ASSERT_NE(window, nullptr);
    const auto earlier = reinterpret_cast<HGDIOBJ>(
        SendDlgItemMessageA(window, IDC_MESSAGE_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
    RECT suggested{100, 100, 1000, 300};

    // Both words carry 144 DPI, 150 % of 96; the test expects the 150 % warning two
    // IDB_SCALE_STEPs above the base id.
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &suggested)) << "the suggested rectangle is taken";
    const auto shown = reinterpret_cast<HBITMAP>(
        SendDlgItemMessageA(window, IDC_MESSAGE_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
    const HBITMAP expected = LoadBitmapA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_MESSAGE_WARNING + 2 * IDB_SCALE_STEP));
    EXPECT_EQ(test::pixels(shown), test::pixels(expected)) << "the warning drawn for 150 %";
    DeleteObject(expected);
    // The earlier bitmap must be deleted when the rescaled one replaces it.
    EXPECT_EQ(GetObjectType(earlier), 0u) << "the earlier picture is released";

    // The system gives the controls the dialog font of the new DPI; the title is bold again in
    // that font.
    const auto font_of = [&](int id) {
        LOGFONTA description{};
        GetObjectA(reinterpret_cast<HFONT>(SendDlgItemMessageA(window, id, WM_GETFONT, 0, 0)),
                   sizeof description, &description);
        return description;
    };
    // Plays the system's part in a DPI change: the plain text font at 3/2 the height, -12 becoming
    // -18, is set on the title, which the window must make bold again at that size, perhaps in
    // posted work, hence the pump of up to 5000 ms.
    LOGFONTA plain = font_of(IDC_MESSAGE_TEXT);
    plain.lfHeight = plain.lfHeight * 3 / 2;
    const HFONT larger = CreateFontIndirectA(&plain);
    SendDlgItemMessageA(window, IDC_MESSAGE_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(larger),
                        FALSE);
    EXPECT_TRUE(
        test::pump_until([&] { return font_of(IDC_MESSAGE_TITLE).lfWeight == FW_BOLD; }, 5000));
    EXPECT_EQ(font_of(IDC_MESSAGE_TITLE).lfHeight, plain.lfHeight);
    // The window goes first because the title still uses larger; the fixture's destructor then
    // finds a dead handle.
    DestroyWindow(window);
    DeleteObject(larger);
}

TEST_F(MessageWindow, AnErrorInsideTheWindowIsShownAndStopsThere) {
    // Without the environment the caption lookup inside the dialog fails. The box may come up
    // while open() is still running, so it is collected on its own thread, started before open().
    app->environment.reset(); // the caption has nowhere to come from
    auto box = std::async(std::launch::async, [] { return test::take_error_box(15000); });
    const HWND window = open(auth::server_info{"title", "text", ""});
    // get() waits for the helper; an empty result means no box appeared within 15000 ms.
    const auto text = box.get();
    ASSERT_TRUE(text.has_value()) << "no error box";
    EXPECT_EQ(*text, "The settings are not available.");
    EXPECT_NE(window, nullptr) << "the window itself is still made";
}

} // namespace
