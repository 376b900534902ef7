// The main window: connect, the save box, and saved credentials in either stored form.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- connect and the save box ---------------------------------------------------------------

class MainWindowConnect : public MainWindow, public ::testing::WithParamInterface<int> {};

// The parameter is the identification type; only login identification reads the login field.
TEST_P(MainWindowConnect, CopiesTheFieldsSavesThemAndTheClientGetsAuthorised) {
    const int type = GetParam();
    const bool by_login = type == env::type_login;
    // Without login identification the server expects an empty login with the password.
    serve(by_login ? "alice:secret" : ":secret");
    store(env::setting::AUTH_TYPE, std::to_string(type).c_str());
    ASSERT_NE(create(), nullptr);
    // Preset so that, for the other types, connect is seen to leave the login as it was.
    environment().login = "earlier";
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");
    check(IDC_SAVE, true);

    command(IDC_CONNECT);

    const std::string login = by_login ? "alice" : "earlier";
    EXPECT_EQ(environment().login, login) << "the login field is read only for login type";
    EXPECT_EQ(environment().password, "secret");
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    // With the box ticked, connect saves both values protected; unprotect reads them back.
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), login);
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");

    ASSERT_TRUE(wait_authorised());
    // The first request carries the login only for login identification; otherwise that field is
    // null.
    const std::string first = request();
    if (by_login)
        EXPECT_EQ(test_auth_server::field(first, "login"), "alice");
    else
        EXPECT_TRUE(test_auth_server::is_null(first, "login"));
    EXPECT_EQ(picture(), resource_pixels(IDB_CONNECTED));
    EXPECT_FALSE(enabled(IDC_CONNECT));

    // The notification area came back (Explorer restarted): the icon of the current state.
    shell->calls.clear();
    // After Explorer restarts, the icon is added anew with the authorised state's globe.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    const shell_call* added = last_notification();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->command, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE);
    EXPECT_EQ(added->record.uID, 0u);

    // Disconnect brings the client back to idle: grey globe and disconnected picture.
    command(IDC_DISCONNECT);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(saw_disconnect());
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);
    EXPECT_EQ(picture(), resource_pixels(IDB_DISCONNECTED));
}

INSTANTIATE_TEST_SUITE_P(AuthTypes, MainWindowConnect, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "type" + std::to_string(info.param);
                         });

TEST_F(MainWindow, TheIconComesBackAsIdleWhenTheTaskbarIsRecreated) {
    ASSERT_NE(create(), nullptr);
    report_state(auth::client_state::authorised); // only the display: the client itself is idle
    shell->calls.clear();

    // The re-added icon follows the client's own state, idle here, not the last reported display.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);

    const shell_call* added = last_notification();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->command, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);
    // No caption setting is stored, so the tip is the default title.
    EXPECT_STREQ(added->record.szTip, "Клиент авторизации " AUTHCLIENT_VERSION);
}

// Ten characters beyond 253 are typed into each field; connect keeps only the first 253, and the
// server sees that login.
TEST_F(MainWindow, ConnectTakesAtMost253CharactersOfEachField) {
    const std::string login(253, 'l'), password(253, 'p');
    serve(login + ":" + password);
    ASSERT_NE(create(), nullptr);
    type_into(IDC_LOGIN, login + "LLLLLLLLLL");
    type_into(IDC_PASSWORD, password + "PPPPPPPPPP");

    command(IDC_CONNECT);

    EXPECT_EQ(environment().login, login);
    EXPECT_EQ(environment().password, password);
    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(test_auth_server::field(request(), "login"), login);
}

TEST_F(MainWindow, ConnectWithAnEmptyPasswordStillStartsTheClient) {
    // The server accepts alice with an empty password, so the client is started and authorised.
    serve("alice:");
    ASSERT_NE(create(), nullptr);
    type_into(IDC_LOGIN, "alice");

    command(IDC_CONNECT);

    EXPECT_EQ(environment().password, "");
    EXPECT_EQ(test_auth_server::field(request(), "login"), "alice");
    EXPECT_TRUE(wait_authorised());
}

TEST_F(MainWindow, ConnectWithTheBoxUncheckedForgetsWhatWasSaved) {
    serve("alice:secret");
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, protect("old").c_str());
    store(env::setting::AUTH_PASSWD, protect("oldpw").c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(text_of(IDC_LOGIN), "old");
    // The box is cleared without its command, so only connect decides what is saved.
    check(IDC_SAVE, false);
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");

    command(IDC_CONNECT);

    // With the box clear, connect stores AUTH_SAVE as 0 and empties both saved values.
    EXPECT_EQ(stored("AUTH_SAVE"), "0");
    EXPECT_EQ(stored("AUTH_LOGIN"), "");
    EXPECT_EQ(stored("AUTH_PASSWD"), "");
    ASSERT_TRUE(wait_authorised());

    // Checking the box now keeps what was taken at this connect.
    check(IDC_SAVE, true);
    // Ticking the box saves the login and password taken at the last connect, not what the fields
    // show now.
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), "alice");
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");
}

// Checking and then unchecking the box, each followed by its command, with no connect in between.
TEST_F(MainWindow, TheSaveBoxWritesAtOnce) {
    const std::string old_login = protect("old"), old_password = protect("oldpw");
    store(env::setting::AUTH_SAVE, "0");
    store(env::setting::AUTH_LOGIN, old_login.c_str());
    store(env::setting::AUTH_PASSWD, old_password.c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_FALSE(is_checked(IDC_SAVE));

    check(IDC_SAVE, true);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    // Ticking with nothing taken at a connect keeps the old protected values byte for byte.
    EXPECT_EQ(stored("AUTH_LOGIN"), old_login) << "nothing was taken at a connect yet";
    EXPECT_EQ(stored("AUTH_PASSWD"), old_password);

    check(IDC_SAVE, false);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "0");
    // Unticking empties both at once, without waiting for a connect or close.
    EXPECT_EQ(stored("AUTH_LOGIN"), "");
    EXPECT_EQ(stored("AUTH_PASSWD"), "");
}

// --- saved credentials in either stored form ------------------------------------------------

struct reading_case {
    const char* name;
    std::string (*stored)(); // for both AUTH_LOGIN and AUTH_PASSWD
    const char* shown;       // in both fields
    bool migrated;           // rewritten in the current form at start; otherwise kept as it is
};

// A protector whose key differs from this volume's key, so what it writes cannot be read back
// here.
std::string under_another_key() {
    env::c_protector elsewhere;
    elsewhere.read_volume_key();
    elsewhere.key ^= 0x01010101; // the profile copied to another computer, or C: reformatted
    return elsewhere.protect("secret");
}

// Each case gives the stored value, what both fields must show and whether start-up rewrites it.
const reading_case reading_cases[] = {
    {"current_form", [] { return protect("secret"); }, "secret", false},
    {"old_form", [] { return test::protect_old("secret"); }, "secret", true},
    {"old_form_of_another_key", under_another_key, "", false},
    // Decodes to equal bytes: whatever the key, no text ends in the only zero byte.
    {"garbage", [] { return std::string("////////"); }, "", false},
    {"empty", [] { return std::string(); }, "", false},
};

class MainWindowReading : public MainWindow, public ::testing::WithParamInterface<reading_case> {};

TEST_P(MainWindowReading, ShowsWhatReadsBackAndSavesNothingOverTheRest) {
    const reading_case& c = GetParam();
    // The same stored value goes into both settings, so both fields must show the same text.
    const std::string before = c.stored();
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, before.c_str());
    store(env::setting::AUTH_PASSWD, before.c_str());
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(text_of(IDC_LOGIN), c.shown);
    EXPECT_EQ(text_of(IDC_PASSWORD), c.shown);
    std::string after_start[2];
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "AUTH_LOGIN" : "AUTH_PASSWD";
        // A missing setting becomes a marker text, so it fails the comparison instead of matching.
        after_start[i] = stored(name).value_or("(missing)");
        // The old form is rewritten at start and reads back as secret; every other value stays
        // exactly as stored.
        if (c.migrated) {
            EXPECT_EQ(unprotect(after_start[i]), "secret") << name << " in the current form";
        } else {
            EXPECT_EQ(after_start[i], before) << name;
        }
    }

    // With the save box ticked, the close must leave both settings as start-up left them, so
    // unreadable values survive.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_EQ(stored("AUTH_LOGIN"), after_start[0]);
    EXPECT_EQ(stored("AUTH_PASSWD"), after_start[1]);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
}

INSTANTIATE_TEST_SUITE_P(Forms, MainWindowReading, ::testing::ValuesIn(reading_cases),
                         test::case_name());

// A value that cannot be read back stays until the user types a new one and connects.
TEST_F(MainWindow, ATypedPasswordReplacesOneThatCannotBeReadBack) {
    serve("alice:secret");
    store(env::setting::AUTH_SAVE, "1");
    store(env::setting::AUTH_LOGIN, under_another_key().c_str());
    store(env::setting::AUTH_PASSWD, under_another_key().c_str());
    ASSERT_NE(create(), nullptr);
    // The value stored under another key shows as an empty field.
    ASSERT_EQ(text_of(IDC_PASSWORD), "");
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");

    // Connect with the box ticked replaces both unreadable values with the typed ones.
    command(IDC_CONNECT);

    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), "alice");
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");
}

// A box that came up unticked because AUTH_SAVE could not be read (here: too long to read)
// must not empty the saved password, neither at the start-up's connect nor at the close.
TEST_F(MainWindow, AnUnreadableSaveSettingKeepsTheSavedPassword) {
    serve("alice:secret");
    const std::string saved = protect("secret");
    // Five thousand characters cannot be read as the save setting, so the box starts unticked.
    store(env::setting::AUTH_SAVE, std::string(5000, '1').c_str());
    store(env::setting::AUTH_LOGIN, protect("alice").c_str());
    store(env::setting::AUTH_PASSWD, saved.c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_FALSE(is_checked(IDC_SAVE));

    // The start-up's "--connect": the command without a control.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, 0), 0);
    ASSERT_TRUE(wait_authorised());
    // Neither this connect nor the close below may empty the saved password, even though the box
    // is clear.
    EXPECT_EQ(stored("AUTH_PASSWD"), saved);
    SendMessageA(window, WM_CLOSE, 0, 0);

    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_EQ(stored("AUTH_PASSWD"), saved);
}

} // namespace main_window_tests
