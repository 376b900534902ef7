// The main window: the close and the end of the session.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- close -----------------------------------------------------------------------------------

struct close_case {
    const char* name;
    bool autostart;
    bool save;
};

class MainWindowClose : public MainWindow, public ::testing::WithParamInterface<close_case> {};

// Settings are stored before create so the window starts with the autostart box ticked and an old
// login saved; the checks after the close then show what the close itself wrote over them.
TEST_P(MainWindowClose, RemovesTheIconSavesTheChoicesAndQuits) {
    const close_case& c = GetParam();
    store(env::setting::AuthClient, "old command");
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, protect("old").c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(is_checked(IDC_AUTOSTART));

    check(IDC_AUTOSTART, c.autostart);
    // The box is set and then its command sent, as a click would; the autostart entry is written
    // at that moment, before any close.
    command(IDC_AUTOSTART);
    EXPECT_EQ(test::autostart(), c.autostart ? std::optional(autostart_command()) : std::nullopt)
        << "written at the click";
    // Putting the old command back means the check after the close can only pass if the close
    // writes the entry again, or removes it when the box is clear.
    test::set_autostart("old command"); // the close writes it again
    check(IDC_SAVE, c.save);
    command(IDC_SAVE);
    // Taken after the click: only the close can save these.
    environment().login = "alice";
    environment().password = "secret";
    // The handle is kept now because the close clears environment().tray_menu; IsMenu on it then
    // confirms the menu was destroyed.
    const HMENU menu = environment().tray_menu;
    // Shown first so that visible() being false afterwards shows the close hid it.
    ShowWindow(window, SW_SHOW);
    // Cleared so that only the close's calls to the shell are counted.
    shell->calls.clear();

    SendMessageA(window, WM_CLOSE, 0, 0);

    const auto sent = shell->notifications();
    // Exactly one call: the tray icon with uID 0 is deleted and nothing is added or modified.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(sent[0].record.uID, 0u);
    EXPECT_EQ(sent[0].record.hIcon, nullptr);
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(environment().tray_menu, nullptr);

    if (c.autostart)
        EXPECT_EQ(test::autostart(), autostart_command());
    else
        EXPECT_EQ(test::autostart(), std::nullopt);
    EXPECT_EQ(stored("AUTH_SAVE"), c.save ? "1" : "0");
    if (c.save) {
        EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), "alice");
        EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");
    } else {
        EXPECT_EQ(stored("AUTH_LOGIN"), "");
        EXPECT_EQ(stored("AUTH_PASSWD"), "");
    }

    // The window is hidden but not destroyed, the shared main_window is cleared, and a quit with
    // code 0 is posted.
    EXPECT_FALSE(visible());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(environment().main_window.load(), nullptr);
    EXPECT_EQ(take_quit(), WPARAM{0});

    // Explorer restarting while the program ends brings no icon back.
    shell->calls.clear();
    // After the close, a TaskbarCreated broadcast must not add the icon back.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell->notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, MainWindowClose,
                         ::testing::Values(close_case{"autostart_and_save", true, true},
                                           close_case{"neither", false, false},
                                           close_case{"autostart_only", true, false}),
                         test::case_name());

// The end of the session closes the window as WM_CLOSE does; a close that follows, or a click
// still queued, changes nothing more.
TEST_F(MainWindow, TheEndOfTheSessionClosesOnce) {
    // The boxes are changed without sending their commands, so nothing is written until the
    // session ends.
    store(env::setting::AUTH_SAVE, "1");
    ASSERT_NE(create(), nullptr);
    check(IDC_AUTOSTART, true);
    check(IDC_SAVE, false);
    shell->calls.clear();

    // Returning TRUE lets the session end; the query alone removes no icon.
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(shell->notifications().empty()) << "asking is not yet ending";
    // wParam FALSE means the session is not ending, so neither the icon nor the autostart entry is
    // touched.
    SendMessageA(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(shell->notifications().empty()) << "another program refused: the session goes on";
    EXPECT_EQ(test::autostart(), std::nullopt);

    // wParam TRUE ends it: one icon deletion and the autostart entry written from the ticked box.
    SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(shell->notifications().size(), 1u);
    EXPECT_EQ(test::autostart(), autostart_command());
    EXPECT_EQ(stored("AUTH_SAVE"), "1")
        << "the box was not clicked: the close keeps what was saved";
    EXPECT_EQ(take_quit(), WPARAM{0});

    // Everything after the end is ignored: a second close sends no notification, posts no second
    // quit and leaves the autostart entry as written, and connect no longer copies the password.
    check(IDC_AUTOSTART, false);
    SendMessageA(window, WM_CLOSE, 0, 0);
    type_into(IDC_PASSWORD, "typed");
    command(IDC_CONNECT);
    EXPECT_EQ(shell->notifications().size(), 1u);
    EXPECT_EQ(test::autostart(), autostart_command());
    EXPECT_EQ(take_quit(), std::nullopt);
    EXPECT_EQ(environment().password, "") << "no connect after the end";
}

TEST_F(MainWindow, CloseStopsARunningClientWithoutWaitingForItsReports) {
    // The test server accepts this login and password, so connect reaches the authorised state.
    serve("alice:secret");
    ASSERT_NE(create(), nullptr);
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");
    command(IDC_CONNECT);
    ASSERT_TRUE(wait_authorised());
    shell->calls.clear();

    // The close returns only after the client worker has stopped, so its state is already idle
    // here.
    SendMessageA(window, WM_CLOSE, 0, 0);

    // The worker has ended inside the close: it did not wait for the window to take a report.
    EXPECT_EQ(app->client->state(), auth::client_state::idle);
    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_TRUE(saw_disconnect());
    // Pumping for 200 ms lets any report the worker had queued reach the window; none may add or
    // change the icon.
    test::pump_for(200);
    const auto sent = shell->notifications();
    ASSERT_EQ(sent.size(), 1u) << "no state reached the window after the close";
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
}

} // namespace main_window_tests
