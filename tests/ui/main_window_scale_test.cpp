// The main window: another scale, and the application object.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- a monitor of another scale ------------------------------------------------------------

LOGFONTA font_of(HWND control) {
    // Reads back the description of the font the control reports through WM_GETFONT, so the test
    // can compare its underline and height before and after it sets a font.
    LOGFONTA description{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof description,
               &description);
    return description;
}

// WM_DPICHANGED with 192 in both halves of WPARAM means twice the 96 DPI base. The window must
// take the suggested rectangle, swap its bitmaps for the ones three scale steps above the base
// resources, and size both window icons by the system metrics for 192 DPI.
TEST_F(MainWindow, OnAMonitorOfAnotherScaleItIsDrawnAnewForThatScale) {
    ASSERT_NE(create(), nullptr);
    RECT before{};
    GetWindowRect(window, &before);
    // The suggested rectangle keeps the offset and doubles the size. Example: a window at
    // (100,100)-(400,300) gets (110,120)-(710,520), 600 by 400 instead of 300 by 200.
    RECT suggested{before.left + 10, before.top + 20,
                   before.left + 10 + 2 * (before.right - before.left),
                   before.top + 20 + 2 * (before.bottom - before.top)};
    // Cleared so that last_notification below sees only the records the DPI change produced.
    shell->calls.clear();

    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));

    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &suggested)) << "the suggested rectangle is taken";
    // Compared by pixels, not by handle, since the window loads its own copy of each bitmap; the
    // badge is checked even though it is hidden in the idle state.
    EXPECT_EQ(picture(), resource_pixels(IDB_DISCONNECTED + 3 * IDB_SCALE_STEP));
    EXPECT_EQ(test::pixels(reinterpret_cast<HBITMAP>(
                  SendDlgItemMessageA(window, IDC_BADGE, STM_GETIMAGE, IMAGE_BITMAP, 0))),
              resource_pixels(IDB_WARNING + 3 * IDB_SCALE_STEP));
    const auto icon = [&](WPARAM kind) {
        return reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, kind, 0));
    };
    EXPECT_EQ(test::icon_width(icon(ICON_SMALL)), metric_for_dpi(SM_CXSMICON, 192));
    EXPECT_EQ(test::icon_width(icon(ICON_BIG)), metric_for_dpi(SM_CXICON, 192));

    // The tray icon is loaded anew: the system's shell loads it at the small-icon size of the
    // window's new DPI.
    const shell_call* tray = last_notification();
    ASSERT_NE(tray, nullptr);
    // A DPI change must modify the existing icon (NIM_MODIFY), not add a second one, and it keeps
    // the grey globe of the idle state.
    EXPECT_EQ(tray->command, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);

    // The system gives the controls the dialog font of the new DPI; the link is underlined
    // again in that font.
    const HWND link = GetDlgItem(window, IDC_LINK);
    // The test sends the link a plain font of double height, as the system does after a DPI
    // change, and expects the window to answer with an underlined font of that height.
    LOGFONTA plain = font_of(link);
    plain.lfUnderline = FALSE;
    plain.lfHeight *= 2;
    const HFONT larger = CreateFontIndirectA(&plain);
    SendMessageA(link, WM_SETFONT, reinterpret_cast<WPARAM>(larger), FALSE);
    // Polled while pumping messages, so a reaction the window queues rather than makes inside
    // WM_SETFONT still counts.
    EXPECT_TRUE(pump_until([&] { return font_of(link).lfUnderline != FALSE; }, 5000));
    EXPECT_EQ(font_of(link).lfHeight, plain.lfHeight);
    // The handle must differ from `larger`: the window keeps its own underlined font and does not
    // use the one it was sent, which is why the test may delete `larger` afterwards.
    EXPECT_NE(reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0)), larger);
    DeleteObject(larger);
}

// --- the application object ------------------------------------------------------------------

struct saving_policy_case {
    const char* name;
    // Number written to the DISABLE_SAVE_PASSWORD policy value before the window is created.
    DWORD disable_save_password;
    // Whether that value should forbid saving: 1 forbids it, 0 allows it, as the two cases below
    // show.
    bool forbidden;
};

class MainWindowSavingPolicy : public MainWindow,
                               public ::testing::WithParamInterface<saving_policy_case> {};

// With the policy set, the saved login and password are neither shown nor kept. The box is cleared
// and disabled, AUTH_SAVE is rewritten to "0", and both credential values are removed; with the
// policy at 0, everything saved is loaded as usual.
TEST_P(MainWindowSavingPolicy, APolicyAgainstSavingForgetsTheCredentialsAtStart) {
    test::admin::set_number(test::admin::place::policy, "DISABLE_SAVE_PASSWORD",
                            GetParam().disable_save_password);
    const bool forbidden = GetParam().forbidden;
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, protect("alice").c_str());
    store(env::setting::AUTH_PASSWD, protect("secret").c_str());
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(is_checked(IDC_SAVE), !forbidden);
    EXPECT_EQ(enabled(IDC_SAVE), !forbidden);
    EXPECT_EQ(text_of(IDC_LOGIN), forbidden ? "" : "alice");
    EXPECT_EQ(text_of(IDC_PASSWORD), forbidden ? "" : "secret");
    EXPECT_EQ(stored("AUTH_SAVE"), forbidden ? "0" : "1");
    // `stored` returns no value when the setting is absent; this is not the same as an empty
    // string, which is what a later click writes.
    EXPECT_EQ(stored("AUTH_LOGIN").has_value(), !forbidden);
    EXPECT_EQ(stored("AUTH_PASSWD").has_value(), !forbidden);

    // A click that reaches the box all the same stores nothing while the policy holds.
    environment().login = "bob";
    environment().password = "second";
    check(IDC_SAVE, true);
    // Sent as a click even though the box is disabled when the policy holds, so the handler itself
    // must refuse to save.
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), forbidden ? "0" : "1");
    // After the refused click AUTH_PASSWD exists again but is empty, whereas straight after start
    // it was absent.
    if (forbidden)
        EXPECT_EQ(stored("AUTH_PASSWD"), "");
    else
        EXPECT_EQ(test::unprotect(stored("AUTH_PASSWD").value_or("")), "second");
}

INSTANTIATE_TEST_SUITE_P(Policies, MainWindowSavingPolicy,
                         ::testing::Values(saving_policy_case{"forbidden", 1, true},
                                           saving_policy_case{"allowed", 0, false}),
                         test::case_name());

// `app` is the process's own application object and holds the single-instance mutex. Building a
// second one in the same process must throw c_exception with the already_running text.
TEST(Application, ASecondObjectInTheSameLogonIsRefused) {
    ASSERT_TRUE(app) << "the test program's own application object holds the mutex";
    try {
        c_application second(GetModuleHandleA(nullptr));
        ADD_FAILURE() << "a second application object was built";
    } catch (const c_application::c_exception& e) {
        EXPECT_EQ(e.text(), already_running);
    }

    // Creating a mutex under the held name returns a handle to the existing one and sets
    // ERROR_ALREADY_EXISTS; the extra handle is closed straight away.
    const HANDLE same = CreateMutexA(nullptr, FALSE, c_application::instance_mutex_name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(same);
}

// Starts the real program as a child. It must show an error box with the already_running text and
// exit with code 1 once OK is posted, while this process's window stays hidden and its tray icon
// gets no record.
TEST_F(MainWindow, ASecondCopyOfTheProgramSaysSoAndLeavesTheFirstAlone) {
    ASSERT_NE(create(), nullptr);
    const test::process child(test::windows_path(AUTHCLIENT_PROGRAM), "");

    // Waits up to 20 s for a box belonging to the child's process id; posting IDOK below then ends
    // the child without a real click.
    const HWND box = test::find_error_box(20000, child.id());
    ASSERT_TRUE(box) << "no error box from the second copy";
    EXPECT_EQ(test::error_box_text(box), already_running);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(child.wait_exit(15000), std::optional<DWORD>(1));

    EXPECT_FALSE(visible()) << "the running copy is not brought up";
    EXPECT_TRUE(shell->notifications().empty());
}

} // namespace main_window_tests
