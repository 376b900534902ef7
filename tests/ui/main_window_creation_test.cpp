// The main window: what the window shows when it is created and as the state changes.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- creation ------------------------------------------------------------------------------

class MainWindowCreation : public MainWindow, public ::testing::WithParamInterface<int> {};

// The parameter is the identification type 1 to 3; env::type_login is the one that uses the login
// field.
TEST_P(MainWindowCreation, FillsTheWindowFromTheSettings) {
    const int type = GetParam();
    store(env::setting::AUTH_TYPE, std::to_string(type).c_str());
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, protect("alice").c_str());
    store(env::setting::AUTH_PASSWD, protect("secret").c_str());
    store(env::setting::AuthClient, "C:\\Program Files\\AuthClient.exe --tray --connect");
    // The caption setting replaces the default window title and is checked just below.
    store(env::setting::APP_CAPTION, "Тестовый клиент");
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(test::window_class(window), MAIN_WINDOW_CLASS);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Тестовый клиент");
    EXPECT_FALSE(visible()) << "the start-up decides whether to show it";
    // create publishes the window in the shared environment.
    EXPECT_EQ(environment().main_window.load(), window);

    EXPECT_EQ(text_of(IDC_LOGIN), type == env::type_login ? "alice" : "")
        << "the stored login is shown only for login identification";
    // The password is filled for every type; the login only for login identification.
    EXPECT_EQ(text_of(IDC_PASSWORD), "secret");
    // The login field and its label are enabled only for login identification.
    EXPECT_EQ(enabled(IDC_LOGIN), type == env::type_login);
    EXPECT_EQ(enabled(IDC_LOGIN_LABEL), type == env::type_login);
    EXPECT_TRUE(is_checked(IDC_SAVE));
    EXPECT_TRUE(is_checked(IDC_AUTOSTART));

    // The idle display.
    EXPECT_EQ(picture(), resource_pixels(IDB_DISCONNECTED));
    EXPECT_FALSE(has_visible_style(IDC_BADGE));
    EXPECT_TRUE(enabled(IDC_CONNECT));
    EXPECT_FALSE(enabled(IDC_DISCONNECT));
    EXPECT_TRUE(enabled(IDC_PROPERTIES));
    EXPECT_TRUE(enabled(IDC_PASSWORD));
    // The arrow is the class cursor while idle; the busy state changes it to the wait cursor.
    EXPECT_EQ(class_cursor(), LoadCursorA(nullptr, IDC_ARROW));

    // create also builds the tray menu; its first submenu begins with the show command.
    const HMENU menu = environment().tray_menu;
    ASSERT_TRUE(IsMenu(menu));
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), static_cast<UINT>(IDM_SHOW));

    // The link control is given an underlined font.
    const auto font =
        reinterpret_cast<HFONT>(SendDlgItemMessageA(window, IDC_LINK, WM_GETFONT, 0, 0));
    LOGFONTA link{};
    ASSERT_TRUE(GetObjectA(font, sizeof link, &link));
    EXPECT_TRUE(link.lfUnderline);
}

// Cases are named type1, type2 and type3.
INSTANTIATE_TEST_SUITE_P(AuthTypes, MainWindowCreation, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "type" + std::to_string(info.param);
                         });

class MainWindowAutostart : public MainWindow, public ::testing::WithParamInterface<const char*> {};

// The quoted command written now and the unquoted one of earlier versions both tick the box.
TEST_P(MainWindowAutostart, EitherFormOfTheCommandTicksTheBox) {
    // Either stored form of the command must tick the box.
    store(env::setting::AuthClient, GetParam());
    ASSERT_NE(create(), nullptr);
    EXPECT_TRUE(is_checked(IDC_AUTOSTART));
}

INSTANTIATE_TEST_SUITE_P(Forms, MainWindowAutostart,
                         ::testing::Values("\"C:\\Program Files\\AuthClient.exe\" --tray --connect",
                                           "C:\\Program Files\\AuthClient.exe --tray --connect"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The name comes from the first character: a leading quote gives
                             // "quoted".
                             return std::string(info.param[0] == '"' ? "quoted" : "unquoted");
                         });

TEST_F(MainWindow, StartsEmptyAndUncheckedWithoutSavedSettings) {
    ASSERT_NE(create(), nullptr);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    // With no caption setting the title is the default text followed by the program's version.
    EXPECT_STREQ(caption, "Клиент авторизации " AUTHCLIENT_VERSION);
    EXPECT_EQ(text_of(IDC_LOGIN), "");
    EXPECT_EQ(text_of(IDC_PASSWORD), "");
    EXPECT_FALSE(is_checked(IDC_SAVE));
    EXPECT_FALSE(is_checked(IDC_AUTOSTART));
    EXPECT_TRUE(enabled(IDC_LOGIN)) << "login identification is the default";
}

// --- state display -------------------------------------------------------------------------

struct state_view {
    // Each row holds what the window must show once the client reports this state.
    auth::client_state state;
    const char* name;
    int picture;
    bool badge;
    // The resource id of the icon the tray is expected to show.
    int tray_icon;
    // Enabled flags; fields covers the password and, for login identification, the login too.
    bool connect, disconnect, properties, fields; // enabled
    bool wait_cursor;
};

// The row order gives the indices 0 to 3 that TypesAndStates combines with the types; for example,
// error shows the badge and the error globe and enables only disconnect of the three buttons.
const state_view state_views[] = {
    {auth::client_state::idle, "idle", IDB_DISCONNECTED, false, IDI_GLOBE_GREY, true, false, true,
     true, false},
    {auth::client_state::busy, "busy", IDB_DISCONNECTED, false, IDI_GLOBE_GREY, false, false, false,
     false, true},
    {auth::client_state::error, "error", IDB_DISCONNECTED, true, IDI_GLOBE_ERROR, false, true,
     false, false, false},
    {auth::client_state::authorised, "authorised", IDB_CONNECTED, false, IDI_GLOBE, false, true,
     false, false, false},
};

class MainWindowState : public MainWindow,
                        public ::testing::WithParamInterface<std::tuple<int, int>> {};

// Each target state is reached from every state in the table, itself included, so the display
// cannot depend on what came before.
TEST_P(MainWindowState, ShowsTheStateWhateverCameBefore) {
    const int type = std::get<0>(GetParam());
    const state_view& view = state_views[std::get<1>(GetParam())];
    store(env::setting::AUTH_TYPE, std::to_string(type).c_str());
    store(env::setting::APP_CAPTION, "Тестовый клиент");
    ASSERT_NE(create(), nullptr);

    const auto expected_picture = resource_pixels(view.picture);
    // The expected picture must load and differ from the other one, or the comparison below could
    // not tell the two states apart.
    ASSERT_FALSE(expected_picture.empty());
    ASSERT_NE(expected_picture,
              resource_pixels(view.picture == IDB_CONNECTED ? IDB_DISCONNECTED : IDB_CONNECTED));
    const HCURSOR expected_cursor = LoadCursorA(nullptr, view.wait_cursor ? IDC_WAIT : IDC_ARROW);

    for (const state_view& before : state_views) {
        SCOPED_TRACE(std::string("after ") + before.name);
        report_state(before.state);
        // Clearing between the two reports leaves only the target report's calls, so
        // last_notification belongs to it.
        shell->calls.clear();
        report_state(view.state);

        EXPECT_EQ(picture(), expected_picture);
        EXPECT_EQ(has_visible_style(IDC_BADGE), view.badge);

        const shell_call* tray = last_notification();
        ASSERT_NE(tray, nullptr);
        // A state report modifies the existing tray icon and uses the caption as its tip.
        EXPECT_EQ(tray->command, static_cast<DWORD>(NIM_MODIFY));
        EXPECT_EQ(tray->record.uID, 0u);
        EXPECT_EQ(tray_icon_shown(), view.tray_icon);
        EXPECT_STREQ(tray->record.szTip, "Тестовый клиент");

        EXPECT_EQ(enabled(IDC_CONNECT), view.connect);
        EXPECT_EQ(enabled(IDC_DISCONNECT), view.disconnect);
        EXPECT_EQ(enabled(IDC_PROPERTIES), view.properties);
        EXPECT_EQ(enabled(IDC_PASSWORD), view.fields);
        // The login field needs both login identification and a state that allows typing; its
        // label follows the type alone.
        EXPECT_EQ(enabled(IDC_LOGIN), type == env::type_login && view.fields);
        EXPECT_EQ(enabled(IDC_LOGIN_LABEL), type == env::type_login);
        // The save and autostart boxes stay enabled in every state.
        EXPECT_TRUE(enabled(IDC_SAVE));
        EXPECT_TRUE(enabled(IDC_AUTOSTART));

        EXPECT_EQ(class_cursor(), expected_cursor);
    }
}

// Three types times four states give twelve cases.
INSTANTIATE_TEST_SUITE_P(TypesAndStates, MainWindowState,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(0, 1, 2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             // For example, type 2 with index 1 is named type2_busy.
                             return "type" + std::to_string(std::get<0>(info.param)) + "_" +
                                    state_views[std::get<1>(info.param)].name;
                         });

struct focus_case {
    const char* name;
    auth::client_state before; // the state shown while the control takes the focus
    // Control id that holds the focus before the second report.
    int focused;
    auth::client_state after;
    int expected; // where the focus is then
};

class MainWindowFocus : public MainWindow, public ::testing::WithParamInterface<focus_case> {};

// The keyboard keeps working when the state disables the control that has the focus: it goes
// to the next control that takes input.
TEST_P(MainWindowFocus, ADisabledControlPassesTheFocusOn) {
    const focus_case& c = GetParam();
    ASSERT_NE(create(), nullptr);
    // The window is shown and brought to the front so that SetFocus takes effect; the assertion
    // below checks that it did.
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    report_state(c.before);
    SetFocus(GetDlgItem(window, c.focused));
    ASSERT_EQ(GetFocus(), GetDlgItem(window, c.focused));

    report_state(c.after);

    // When the focused control becomes disabled, the focus moves on: busy disables connect and the
    // fields, so it lands on the save box; a control that stays enabled keeps it.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, MainWindowFocus,
    ::testing::Values(focus_case{"busy_after_connect", auth::client_state::idle, IDC_CONNECT,
                                 auth::client_state::busy, IDC_SAVE},
                      focus_case{"busy_after_typing", auth::client_state::idle, IDC_PASSWORD,
                                 auth::client_state::busy, IDC_SAVE},
                      focus_case{"idle_after_disconnect", auth::client_state::authorised,
                                 IDC_DISCONNECT, auth::client_state::idle, IDC_PROPERTIES},
                      focus_case{"still_enabled", auth::client_state::idle, IDC_AUTOSTART,
                                 auth::client_state::busy, IDC_AUTOSTART}),
    test::case_name());

} // namespace main_window_tests
