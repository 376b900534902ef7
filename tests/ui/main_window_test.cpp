// The main window built from the real template in this process and driven with messages: its
// state display, connect, the save box, close, hiding, the tray icon and menu, server messages;
// and the application object's single-instance guard.
#include "res/resource.h"
#include "ui/main_window.h"

#include "app/application.h"
#include "auth/client.h"
#include "authclient_version.h"
#include "env/env.h"
#include "env/protector.h"
#include "tests/common/auth_server.h"
#include "tests/common/case_name.h"
#include "tests/common/log_lines.h"
#include "tests/common/process.h"
#include "tests/common/process_windows.h"
#include "tests/common/settings_registry.h"
#include "tests/common/temp_folder.h"
#include "tests/common/window_recorder.h"
#include "tests/ui/icon_images.h"
#include "tests/ui/recording_shell.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dpi.h"
#include "ui/personal_link.h"
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using test::protect;
using test::pump_until;
using test::shell_call;
using test::unprotect;
using test::wait_quit;

// Text of the single-instance refusal, compared both with the exception text and with the error
// box of a second program copy.
const char* const already_running = "Клиент авторизации уже запущен.";

// GetModuleFileNameA with a null module gives this test executable's path. The buffer has one
// zeroed byte more than the size passed, so the result stays terminated even when all MAX_PATH
// characters are used.
std::string own_path() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// The autostart command the window writes for this program.
std::string autostart_command() {
    // The path is quoted so a path with spaces stays one argument. Example: C:\Program Files\t.exe
    // yields the quoted path followed by --tray --connect.
    return "\"" + own_path() + "\" --tray --connect";
}

// Loads a bitmap resource from the application's module and returns only its pixels. Tests compare
// pixels because the window loads its own copy, whose handle never matches this one; the bitmap is
// deleted before returning.
std::vector<unsigned char> resource_pixels(int id) {
    const HBITMAP bitmap = LoadBitmapA(app->instance, MAKEINTRESOURCEA(id));
    std::vector<unsigned char> bits = test::pixels(bitmap);
    DeleteObject(bitmap);
    return bits;
}

// Top-level dialogs of this thread other than the main window (the message windows), topmost
// first.
BOOL CALLBACK collect_dialog(HWND window, LPARAM list) {
    // Only dialogs of the calling thread with the standard dialog class "#32770" count. The main
    // window is excluded because it has its own class (see MAIN_WINDOW_CLASS below).
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
        test::window_class(window) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    // TRUE keeps the enumeration going over every top-level window.
    return TRUE;
}

std::vector<HWND> dialogs_of_this_thread() {
    std::vector<HWND> found;
    // EnumWindows walks top-level windows in Z order, which gives the topmost-first order the
    // message tests rely on.
    EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Takes a posted WM_QUIT off the queue; its exit code, or nothing when none was posted.
std::optional<WPARAM> take_quit() {
    MSG message;
    std::optional<WPARAM> code;
    // The loop removes every queued WM_QUIT and keeps the exit code of the last one. This stops a
    // quit posted in one test from ending a message loop in the next.
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        code = message.wParam;
    return code;
}

// Parameterised cases print themselves by their `name`, which names their tests too.
template <class Case> auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
    // The decltype return type lets this operator exist only for types with a streamable `name`
    // member. GoogleTest then prints each parameter struct by its name instead of by its bytes.
    return out << c.name;
}

// Shared fixture: the settings helpers `store` and `stored` come from settings_test. `window` is
// the dialog under test, and `shell` logs every notification-area call. `server` is created only
// by tests that call serve.
class main_window_test : public test::settings_test {
protected:
    ~main_window_test() override;

    // Creates the main window from its template (hidden, as the start-up does) and puts the
    // recording seam behind its tray icon.
    HWND create() {
        // Created modeless, with no owner and a zero init parameter; the template leaves it hidden
        // until a test shows it.
        window =
            CreateDialogParamA(app->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DlgProcMain, 0);
        if (!window)
            return nullptr;
        // The icon the window added through the real shell is removed first, so the desktop keeps
        // none. The tray object is then replaced by one whose calls go into `shell`, and every
        // later record comes from that object.
        app->tray_icon->remove(0); // the real one, added at creation
        app->tray_icon =
            std::make_unique<c_tray_icon>(window, std::make_unique<test::recording_shell>(shell));
        return window;
    }

    // The reference server with one account, and the settings pointing at it.
    void serve(const std::string& account) {
        // The account argument has the form login:password, for example "alice:secret"; an empty
        // login (":secret") serves the identification types that send no login.
        server = std::make_unique<test_auth_server>(std::vector<std::string>{"--account", account});
        store(env::AUTH_SERVER, "127.0.0.1");
        // The client then connects over loopback to the port the server chose.
        store(env::AUTH_PORT, std::to_string(server->port()).c_str());
    }

    // The application's settings object, into which the window copies the fields at a connect and
    // from which the close saves them.
    env::c_env& environment() const { return *app->environment; }

    bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
    // Reads WS_VISIBLE directly instead of calling IsWindowVisible, which would be false for every
    // child while the dialog itself is hidden.
    bool has_visible_style(int id) const {
        return (GetWindowLongPtrA(GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    bool visible() const { return IsWindowVisible(window) != FALSE; }
    bool is_checked(int id) const { return IsDlgButtonChecked(window, id) == BST_CHECKED; }
    void check(int id, bool on) const {
        CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED);
    }
    void type_into(int id, const std::string& text) const {
        SetDlgItemTextA(window, id, text.c_str());
    }
    std::string text_of(int id) const {
        char text[1024] = {};
        GetDlgItemTextA(window, id, text, sizeof text);
        return text;
    }
    // As a click: the control's identifier with BN_CLICKED, from the control itself.
    void command(int id) const {
        // The control's handle in LPARAM marks a real click; one test sends IDC_CONNECT with a
        // zero LPARAM and code to act as the start-up's --connect.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    }
    // Drives only the display: the window gets a state report as if from the client, while the
    // client itself does not change state.
    void report_state(int state) const {
        SendMessageA(window, auth::WM_CLIENT_STATE, 0, static_cast<LPARAM>(state));
    }
    // The mouse message travels in LPARAM, as the notification area delivers it through the icon's
    // callback message.
    void tray_mouse(UINT mouse) const {
        SendMessageA(window, c_tray_icon::callback_message, 0, static_cast<LPARAM>(mouse));
    }
    // The window shows the busy state by changing its class cursor, so this reads the class value,
    // not the current cursor.
    HCURSOR class_cursor() const {
        return reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR));
    }
    std::vector<unsigned char> picture() const {
        return test::pixels(reinterpret_cast<HBITMAP>(
            SendDlgItemMessageA(window, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0)));
    }

    // The last record handed to the shell, a request for the keyboard's messages aside, or
    // null.
    const shell_call* last_notification() const {
        // Walks the log newest first and skips NIM_SETVERSION records, so a version request sent
        // with an add is not mistaken for the icon's own record.
        for (auto c = shell->calls.rbegin(); c != shell->calls.rend(); ++c)
            if (c->what == shell_call::notify && c->command != NIM_SETVERSION)
                return &*c;
        return nullptr;
    }
    // The resource of the icon that the last record with an icon showed (0: none, -1: no
    // record); a balloon's record leaves the icon as it is.
    int tray_icon_shown() const {
        // The newest record that carries NIF_ICON decides. Only when none did does the last
        // notification's icon field decide. Example: a NIM_MODIFY with the red globe followed by a
        // balloon record without NIF_ICON still yields the red globe.
        for (auto c = shell->calls.rbegin(); c != shell->calls.rend(); ++c)
            if (c->what == shell_call::notify && (c->record.uFlags & NIF_ICON))
                return shell->resource_of(c->record.hIcon);
        const shell_call* last = last_notification();
        return last ? shell->resource_of(last->record.hIcon) : -1;
    }

    // The client authorised and the window showing it.
    bool wait_authorised() {
        // All three conditions are needed because the client's state can already be `authorised`
        // before the window has taken the report that updates the icon and the buttons. Messages
        // are pumped for up to 20 s.
        return pump_until(
            [&] {
                return app->client->state() == auth::authorised && tray_icon_shown() == IDI_GLOBE &&
                       enabled(IDC_DISCONNECT);
            },
            20000);
    }
    bool wait_idle() {
        // Idle with Connect enabled means both the worker and the window's display have gone back
        // to the start.
        return pump_until(
            [&] { return app->client->state() == auth::idle && enabled(IDC_CONNECT); }, 20000);
    }

    // The window created and authorised at the reference server, renewing every second.
    void connect_renewing_every_second() {
        // A one-second RECONNECT_PERIOD makes renewals follow quickly, so the tests below see a
        // steady stream of requests.
        serve("alice:secret");
        store(env::RECONNECT_PERIOD, "1");
        ASSERT_NE(create(), nullptr);
        type_into(IDC_LOGIN, "alice");
        type_into(IDC_PASSWORD, "secret");
        command(IDC_CONNECT);
        ASSERT_TRUE(wait_authorised());
    }

    // The server's next request record; fails the test when none comes in time.
    std::string request(DWORD timeout_ms = 15000) {
        // next_request(0) does not block, so pump_until keeps handling the window's messages while
        // waiting. Without that, the window could never take the reports that let the client go
        // on.
        std::optional<std::string> line;
        pump_until(
            [&] {
                line = server->next_request(0);
                return line.has_value();
            },
            timeout_ms);
        EXPECT_TRUE(line.has_value()) << "the server saw no request";
        // "{}" is the agreed marker for no request; callers test for it to stop their loops after
        // the failure has already been recorded.
        return line.value_or("{}");
    }
    // Waits for a disconnect request, skipping the renewals before it.
    bool saw_disconnect() {
        // At most 20 requests, each waited for up to 15 s, before giving up on seeing the
        // disconnect flag.
        for (int i = 0; i < 20; ++i) {
            const std::string r = request();
            if (r == "{}")
                return false;
            if (test_auth_server::bool_field(r, "disconnect"))
                return true;
        }
        return false;
    }

    // Shared with the recording shell handed to the tray icon in create, so the log stays readable
    // when the tray object is replaced or destroyed.
    std::shared_ptr<test::shell_log> shell = std::make_shared<test::shell_log>();
    std::unique_ptr<test_auth_server> server;
    HWND window = nullptr;
};

// Teardown order matters. A busy client is stopped and waited for while the window still exists to
// take its reports, and only then is the window destroyed. Message windows are unowned, so they
// are destroyed separately, and a leftover WM_QUIT is drained before the tray icon bookkeeping is
// checked.
main_window_test::~main_window_test() {
    if (window) {
        // Let a running worker finish while the window still takes its reports.
        if (app->client && app->client->state() != auth::idle) {
            app->client->stop(0);
            wait_idle();
        }
        test::destroy_main_window(window);
    }
    // Message windows have no owner (checked in the message tests), so destroying the main window
    // leaves them open.
    for (HWND message_window : dialogs_of_this_thread())
        DestroyWindow(message_window);
    take_quit();
    // Every icon the recording shell handed out must have been released by now, and none released
    // twice or unknown to it.
    EXPECT_TRUE(shell->live.empty()) << "tray icons left unreleased";
    EXPECT_TRUE(shell->released_twice_or_unknown.empty());
}

// --- creation ------------------------------------------------------------------------------

class main_window_creation_test : public main_window_test,
                                  public ::testing::WithParamInterface<int> {};

// Runs for identification types 1 to 3. The stored login appears only for env::type_login, while
// the stored password, both ticked boxes and the caption appear for every type. The unquoted
// autostart command counts as ticked, and the idle display is complete.
TEST_P(main_window_creation_test, fills_the_window_from_the_settings) {
    const int type = GetParam();
    store(env::AUTH_TYPE, std::to_string(type).c_str());
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, protect("alice").c_str());
    store(env::AUTH_PASSWD, protect("secret").c_str());
    store(env::AuthClient, "C:\\Program Files\\AuthClient.exe --tray --connect");
    store(env::APP_CAPTION, "Тестовый клиент");
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(test::window_class(window), MAIN_WINDOW_CLASS);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Тестовый клиент");
    EXPECT_FALSE(visible()) << "the start-up decides whether to show it";
    // main_window is an atomic holding the window handle; it is set at creation and cleared by the
    // close, as the close test checks.
    EXPECT_EQ(environment().main_window.load(), window);

    EXPECT_EQ(text_of(IDC_LOGIN), type == env::type_login ? "alice" : "")
        << "the stored login is shown only for login identification";
    EXPECT_EQ(text_of(IDC_PASSWORD), "secret");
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
    // The arrow cursor belongs to every state but busy, as the state table below shows.
    EXPECT_EQ(class_cursor(), LoadCursorA(nullptr, IDC_ARROW));

    const HMENU menu = environment().tray_menu;
    ASSERT_TRUE(IsMenu(menu));
    // Checks that the window loaded the tray menu at creation and that its first item shows the
    // window.
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), static_cast<UINT>(IDM_SHOW));

    const auto font =
        reinterpret_cast<HFONT>(SendDlgItemMessageA(window, IDC_LINK, WM_GETFONT, 0, 0));
    LOGFONTA link{};
    ASSERT_TRUE(GetObjectA(font, sizeof link, &link));
    // The link is drawn in an underlined font the window creates for it.
    EXPECT_TRUE(link.lfUnderline);
}

// Names the cases type1, type2 and type3 after the stored AUTH_TYPE.
INSTANTIATE_TEST_SUITE_P(auth_types, main_window_creation_test, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "type" + std::to_string(info.param);
                         });

class main_window_autostart_test : public main_window_test,
                                   public ::testing::WithParamInterface<const char*> {};

// The quoted command written now and the unquoted one of earlier versions both tick the box.
TEST_P(main_window_autostart_test, either_form_of_the_command_ticks_the_box) {
    // Any non-empty stored command ticks the box at start here: both a quoted and an unquoted
    // path.
    store(env::AuthClient, GetParam());
    ASSERT_NE(create(), nullptr);
    EXPECT_TRUE(is_checked(IDC_AUTOSTART));
}

INSTANTIATE_TEST_SUITE_P(forms, main_window_autostart_test,
                         ::testing::Values("\"C:\\Program Files\\AuthClient.exe\" --tray --connect",
                                           "C:\\Program Files\\AuthClient.exe --tray --connect"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Named by the first character: a leading quote marks the quoted
                             // form.
                             return std::string(info.param[0] == '"' ? "quoted" : "unquoted");
                         });

// With nothing stored, the caption carries the version and both fields and boxes are empty; login
// identification is assumed.
TEST_F(main_window_test, starts_empty_and_unchecked_without_saved_settings) {
    ASSERT_NE(create(), nullptr);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Клиент авторизации " AUTHCLIENT_VERSION);
    EXPECT_EQ(text_of(IDC_LOGIN), "");
    EXPECT_EQ(text_of(IDC_PASSWORD), "");
    EXPECT_FALSE(is_checked(IDC_SAVE));
    EXPECT_FALSE(is_checked(IDC_AUTOSTART));
    EXPECT_TRUE(enabled(IDC_LOGIN)) << "login identification is the default";
}

// --- state display -------------------------------------------------------------------------

struct state_view {
    // A value of auth's client states, sent through report_state.
    int state;
    const char* name;
    // Bitmap resource the picture control must show; only idle, busy, error and authorised appear,
    // and only authorised uses IDB_CONNECTED.
    int picture;
    bool badge;
    // Icon resource the tray record must show for the state.
    int tray_icon;
    // Expected enabled state of Connect, Disconnect, Properties and the password field; the login
    // field also depends on the identification type.
    bool connect, disconnect, properties, fields; // enabled
    bool wait_cursor;
};

// Indexed by the second test parameter (0 to 3) and by the case name lambda, so the order of the
// rows is part of the test names.
const state_view state_views[] = {
    {auth::idle, "idle", IDB_DISCONNECTED, false, IDI_GLOBE_GREY, true, false, true, true, false},
    {auth::busy, "busy", IDB_DISCONNECTED, false, IDI_GLOBE_GREY, false, false, false, false, true},
    {auth::error, "error", IDB_DISCONNECTED, true, IDI_GLOBE_ERROR, false, true, false, false,
     false},
    {auth::authorised, "authorised", IDB_CONNECTED, false, IDI_GLOBE, false, true, false, false,
     false},
};

class main_window_state_test : public main_window_test,
                               public ::testing::WithParamInterface<std::tuple<int, int>> {};

// Every state is reported before the target state, the target itself included. The display must
// then depend only on the latest report, whatever came before.
TEST_P(main_window_state_test, shows_the_state_whatever_came_before) {
    const int type = std::get<0>(GetParam());
    const state_view& view = state_views[std::get<1>(GetParam())];
    store(env::AUTH_TYPE, std::to_string(type).c_str());
    store(env::APP_CAPTION, "Тестовый клиент");
    ASSERT_NE(create(), nullptr);

    const auto expected_picture = resource_pixels(view.picture);
    ASSERT_FALSE(expected_picture.empty());
    // Guards the check: if both bitmaps had the same pixels, the picture comparison below would
    // pass for either state.
    ASSERT_NE(expected_picture,
              resource_pixels(view.picture == IDB_CONNECTED ? IDB_DISCONNECTED : IDB_CONNECTED));
    const HCURSOR expected_cursor = LoadCursorA(nullptr, view.wait_cursor ? IDC_WAIT : IDC_ARROW);

    for (const state_view& before : state_views) {
        SCOPED_TRACE(std::string("after ") + before.name);
        report_state(before.state);
        // Cleared between the two reports, so the records checked come from the target report
        // alone. Even a repeat of the same state must produce a NIM_MODIFY record.
        shell->calls.clear();
        report_state(view.state);

        EXPECT_EQ(picture(), expected_picture);
        EXPECT_EQ(has_visible_style(IDC_BADGE), view.badge);

        const shell_call* tray = last_notification();
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->command, static_cast<DWORD>(NIM_MODIFY));
        // Identifier 0 is the one icon the window uses; removal and the close refer to the same
        // id.
        EXPECT_EQ(tray->record.uID, 0u);
        EXPECT_EQ(tray_icon_shown(), view.tray_icon);
        // report_state carries the state only, so even the error state shows the bare caption as
        // its tip here; the reason text appears only when the client itself fails.
        EXPECT_STREQ(tray->record.szTip, "Тестовый клиент");

        EXPECT_EQ(enabled(IDC_CONNECT), view.connect);
        EXPECT_EQ(enabled(IDC_DISCONNECT), view.disconnect);
        EXPECT_EQ(enabled(IDC_PROPERTIES), view.properties);
        EXPECT_EQ(enabled(IDC_PASSWORD), view.fields);
        // The login field follows both the state and the type, but its label follows the type
        // alone.
        EXPECT_EQ(enabled(IDC_LOGIN), type == env::type_login && view.fields);
        EXPECT_EQ(enabled(IDC_LOGIN_LABEL), type == env::type_login);
        EXPECT_TRUE(enabled(IDC_SAVE));
        EXPECT_TRUE(enabled(IDC_AUTOSTART));

        EXPECT_EQ(class_cursor(), expected_cursor);
    }
}

// Twelve cases, three types by four rows of the table, named like type2_busy.
INSTANTIATE_TEST_SUITE_P(types_and_states, main_window_state_test,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(0, 1, 2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "type" + std::to_string(std::get<0>(info.param)) + "_" +
                                    state_views[std::get<1>(info.param)].name;
                         });

struct focus_case {
    const char* name;
    // Reported first, so the focused control is enabled when it takes the focus.
    int before; // the state shown while the control takes the focus
    // Control given the focus before the second report.
    int focused;
    // Reported next; in the first three cases it disables the focused control.
    int after;
    int expected; // where the focus is then
};

class main_window_focus_test : public main_window_test,
                               public ::testing::WithParamInterface<focus_case> {};

// The keyboard keeps working when the state disables the control that has the focus: it goes
// to the next control that takes input.
TEST_P(main_window_focus_test, a_disabled_control_passes_the_focus_on) {
    // The window is shown and brought forward first, because SetFocus has no effect on a control
    // of a hidden window.
    const focus_case& c = GetParam();
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    report_state(c.before);
    SetFocus(GetDlgItem(window, c.focused));
    ASSERT_EQ(GetFocus(), GetDlgItem(window, c.focused));

    report_state(c.after);

    EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expected);
}

// Busy disables Connect and the password field, so the focus goes to the save box, which stays
// enabled in every state. Idle disables Disconnect and the focus goes to Properties. A control the
// new state leaves enabled keeps the focus.
INSTANTIATE_TEST_SUITE_P(states, main_window_focus_test,
                         ::testing::Values(focus_case{"busy_after_connect", auth::idle, IDC_CONNECT,
                                                      auth::busy, IDC_SAVE},
                                           focus_case{"busy_after_typing", auth::idle, IDC_PASSWORD,
                                                      auth::busy, IDC_SAVE},
                                           focus_case{"idle_after_disconnect", auth::authorised,
                                                      IDC_DISCONNECT, auth::idle, IDC_PROPERTIES},
                                           focus_case{"still_enabled", auth::idle, IDC_AUTOSTART,
                                                      auth::busy, IDC_AUTOSTART}),
                         test::case_name());

// --- connect and the save box ---------------------------------------------------------------

class main_window_connect_test : public main_window_test,
                                 public ::testing::WithParamInterface<int> {};

// For login identification the login field is copied and sent. For the other types the environment
// keeps its earlier login, the request carries a null login, and the server account has an empty
// login. The test then re-adds the icon after a taskbar restart and disconnects.
TEST_P(main_window_connect_test, copies_the_fields_saves_them_and_the_client_gets_authorised) {
    const int type = GetParam();
    const bool by_login = type == env::type_login;
    serve(by_login ? "alice:secret" : ":secret");
    store(env::AUTH_TYPE, std::to_string(type).c_str());
    ASSERT_NE(create(), nullptr);
    // A login set before the click shows whether the connect read the field or left this value in
    // place.
    environment().login = "earlier";
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");
    check(IDC_SAVE, true);

    command(IDC_CONNECT);

    const std::string login = by_login ? "alice" : "earlier";
    EXPECT_EQ(environment().login, login) << "the login field is read only for login type";
    EXPECT_EQ(environment().password, "secret");
    // The save box was ticked before the click, so the connect itself writes the protected login
    // and password.
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), login);
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");

    ASSERT_TRUE(wait_authorised());
    const std::string first = request();
    if (by_login)
        EXPECT_EQ(test_auth_server::field(first, "login"), "alice");
    else
        EXPECT_TRUE(test_auth_server::is_null(first, "login"));
    EXPECT_EQ(picture(), resource_pixels(IDB_CONNECTED));
    EXPECT_FALSE(enabled(IDC_CONNECT));

    // The notification area came back (Explorer restarted): the icon of the current state.
    shell->calls.clear();
    // RegisterWindowMessageA returns the same identifier for the same name in every process, so
    // this reaches the window as the shell's broadcast does.
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    const shell_call* added = last_notification();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->command, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE);
    EXPECT_EQ(added->record.uID, 0u);

    command(IDC_DISCONNECT);
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(saw_disconnect());
    // After the disconnect the icon and the picture return to their idle forms.
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);
    EXPECT_EQ(picture(), resource_pixels(IDB_DISCONNECTED));
}

INSTANTIATE_TEST_SUITE_P(auth_types, main_window_connect_test, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "type" + std::to_string(info.param);
                         });

// The display says authorised but the client is idle. The icon re-added after a taskbar restart
// must follow the client's real state, showing the grey globe and the bare caption as tip.
TEST_F(main_window_test, the_icon_comes_back_as_idle_when_the_taskbar_is_recreated) {
    ASSERT_NE(create(), nullptr);
    report_state(auth::authorised); // only the display: the client itself is idle
    shell->calls.clear();

    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);

    const shell_call* added = last_notification();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->command, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);
    EXPECT_STREQ(added->record.szTip, "Клиент авторизации " AUTHCLIENT_VERSION);
}

// Each field is cut to 253 characters. The ten extra characters typed are dropped, and the server,
// whose account is exactly 253 and 253 characters long, accepts the result.
TEST_F(main_window_test, connect_takes_at_most_253_characters_of_each_field) {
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

// An empty password is copied as empty and still starts the client; the server's account "alice:"
// has an empty password.
TEST_F(main_window_test, connect_with_an_empty_password_still_starts_the_client) {
    serve("alice:");
    ASSERT_NE(create(), nullptr);
    type_into(IDC_LOGIN, "alice");

    command(IDC_CONNECT);

    EXPECT_EQ(environment().password, "");
    EXPECT_EQ(test_auth_server::field(request(), "login"), "alice");
    EXPECT_TRUE(wait_authorised());
}

// With the box unticked, a connect sets AUTH_SAVE to "0" and empties both saved values. Ticking
// the box afterwards saves the credentials taken at that connect, not the ones saved earlier.
TEST_F(main_window_test, connect_with_the_box_unchecked_forgets_what_was_saved) {
    serve("alice:secret");
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, protect("old").c_str());
    store(env::AUTH_PASSWD, protect("oldpw").c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(text_of(IDC_LOGIN), "old");
    check(IDC_SAVE, false);
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");

    command(IDC_CONNECT);

    EXPECT_EQ(stored("AUTH_SAVE"), "0");
    // Emptied rather than removed: the values still exist with empty text.
    EXPECT_EQ(stored("AUTH_LOGIN"), "");
    EXPECT_EQ(stored("AUTH_PASSWD"), "");
    ASSERT_TRUE(wait_authorised());

    // Checking the box now keeps what was taken at this connect.
    check(IDC_SAVE, true);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), "alice");
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");
}

// Ticking the box before any connect keeps the old protected values untouched, byte for byte.
// Unticking it empties them at once, with no connect or close needed.
TEST_F(main_window_test, the_save_box_writes_at_once) {
    const std::string old_login = protect("old"), old_password = protect("oldpw");
    store(env::AUTH_SAVE, "0");
    store(env::AUTH_LOGIN, old_login.c_str());
    store(env::AUTH_PASSWD, old_password.c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_FALSE(is_checked(IDC_SAVE));

    check(IDC_SAVE, true);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
    EXPECT_EQ(stored("AUTH_LOGIN"), old_login) << "nothing was taken at a connect yet";
    EXPECT_EQ(stored("AUTH_PASSWD"), old_password);

    check(IDC_SAVE, false);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), "0");
    EXPECT_EQ(stored("AUTH_LOGIN"), "");
    EXPECT_EQ(stored("AUTH_PASSWD"), "");
}

// --- saved credentials in either stored form ------------------------------------------------

struct reading_case {
    const char* name;
    // Called at test time, since the protected text depends on the computer's key.
    std::string (*stored)(); // for both AUTH_LOGIN and AUTH_PASSWD
    const char* shown;       // in both fields
    bool migrated;           // rewritten in the current form at start; otherwise kept as it is
};

// Protects "secret" under the volume key changed by an XOR, so the result cannot be read back with
// this computer's real key.
std::string under_another_key() {
    env::c_protector elsewhere;
    elsewhere.read_volume_key();
    elsewhere.key ^= 0x01010101; // the profile copied to another computer, or C: reformatted
    return elsewhere.protect("secret");
}

// Only the old form is rewritten at start. Unreadable values show as empty fields but stay stored
// as they were, and an empty value reads as empty.
const reading_case reading_cases[] = {
    {"current_form", [] { return protect("secret"); }, "secret", false},
    {"old_form", [] { return test::protect_old("secret"); }, "secret", true},
    {"old_form_of_another_key", under_another_key, "", false},
    // Decodes to equal bytes: whatever the key, no text ends in the only zero byte.
    {"garbage", [] { return std::string("////////"); }, "", false},
    {"empty", [] { return std::string(); }, "", false},
};

class main_window_reading_test : public main_window_test,
                                 public ::testing::WithParamInterface<reading_case> {};

TEST_P(main_window_reading_test, shows_what_reads_back_and_saves_nothing_over_the_rest) {
    const reading_case& c = GetParam();
    // The same stored text is used for both the login and the password setting.
    const std::string before = c.stored();
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, before.c_str());
    store(env::AUTH_PASSWD, before.c_str());
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(text_of(IDC_LOGIN), c.shown);
    EXPECT_EQ(text_of(IDC_PASSWORD), c.shown);
    // Records the values after start so the close can be checked for writing nothing over them.
    std::string after_start[2];
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "AUTH_LOGIN" : "AUTH_PASSWD";
        after_start[i] = stored(name).value_or("(missing)");
        if (c.migrated) {
            EXPECT_EQ(unprotect(after_start[i]), "secret") << name << " in the current form";
        } else {
            EXPECT_EQ(after_start[i], before) << name;
        }
    }

    // The close must leave the values as start left them even though the fields show nothing for
    // an unreadable one, since the box is still ticked with nothing typed.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_EQ(stored("AUTH_LOGIN"), after_start[0]);
    EXPECT_EQ(stored("AUTH_PASSWD"), after_start[1]);
    EXPECT_EQ(stored("AUTH_SAVE"), "1");
}

INSTANTIATE_TEST_SUITE_P(forms, main_window_reading_test, ::testing::ValuesIn(reading_cases),
                         test::case_name());

// A value that cannot be read back stays until the user types a new one and connects.
TEST_F(main_window_test, a_typed_password_replaces_one_that_cannot_be_read_back) {
    // An unreadable saved value is replaced once the user types new credentials and connects with
    // the box ticked.
    serve("alice:secret");
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, under_another_key().c_str());
    store(env::AUTH_PASSWD, under_another_key().c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(text_of(IDC_PASSWORD), "");
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");

    command(IDC_CONNECT);

    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(unprotect(stored("AUTH_LOGIN").value_or("")), "alice");
    EXPECT_EQ(unprotect(stored("AUTH_PASSWD").value_or("")), "secret");
}

// A box that came up unticked because AUTH_SAVE could not be read (here: too long to read)
// must not empty the saved password, neither at the start-up's connect nor at the close.
TEST_F(main_window_test, an_unreadable_save_setting_keeps_the_saved_password) {
    // A 5000-character AUTH_SAVE cannot be read, so the box comes up unticked. Neither the
    // command-only connect nor the close may then empty the saved password, which stays exactly as
    // stored.
    serve("alice:secret");
    const std::string saved = protect("secret");
    store(env::AUTH_SAVE, std::string(5000, '1').c_str());
    store(env::AUTH_LOGIN, protect("alice").c_str());
    store(env::AUTH_PASSWD, saved.c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_FALSE(is_checked(IDC_SAVE));

    // The start-up's "--connect": the command without a control.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, 0), 0);
    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(stored("AUTH_PASSWD"), saved);
    SendMessageA(window, WM_CLOSE, 0, 0);

    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_EQ(stored("AUTH_PASSWD"), saved);
}

// --- server messages ------------------------------------------------------------------------

std::string title_of(HWND message_window) {
    // Reads the title control of a message window.
    char text[256] = {};
    GetDlgItemTextA(message_window, IDC_MESSAGE_TITLE, text, sizeof text);
    return text;
}

// Each message opens its own top-level window without an owner. The windows lie at the same place,
// the later one on top, and both exist without any pumping once post_server_message returns.
TEST_F(main_window_test, each_server_message_opens_a_window_of_its_own) {
    ASSERT_NE(create(), nullptr);
    const auth::server_info first{"First", "one", ""};
    auth::server_info second{"Second", "two", ""};

    app->client->post_server_message(first);
    app->client->post_server_message(second);
    // Changing the message after posting proves the window kept its own copy of the text.
    second.header = "changed afterwards"; // the window took its own copy

    const auto windows = dialogs_of_this_thread();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(title_of(windows[0]), "Second") << "the later one is on top";
    EXPECT_EQ(title_of(windows[1]), "First");
    RECT upper{}, lower{};
    GetWindowRect(windows[0], &upper);
    GetWindowRect(windows[1], &lower);
    EXPECT_TRUE(EqualRect(&upper, &lower));
    EXPECT_EQ(GetWindow(windows[0], GW_OWNER), nullptr);
}

struct repeat_case {
    const char* name;
    std::vector<auth::server_info> messages; // in the order they arrive
    std::vector<std::string> titles;         // of the windows then open, topmost first
};

class main_window_repeat_test : public main_window_test,
                                public ::testing::WithParamInterface<repeat_case> {};

// A message whose window is still open opens no other one; its window comes to the front.
TEST_P(main_window_repeat_test, a_message_already_shown_opens_no_second_window) {
    ASSERT_NE(create(), nullptr);
    for (const auth::server_info& message : GetParam().messages)
        app->client->post_server_message(message);

    std::vector<std::string> titles;
    for (HWND shown : dialogs_of_this_thread())
        titles.push_back(title_of(shown));
    EXPECT_EQ(titles, GetParam().titles);
}

// Shared by the repeat cases as the message that comes again.
const auth::server_info reminder{"Pay", "Please pay", "icon=2"};

// In repeat_comes_to_the_front, the third message matches the open Pay window. It raises that
// window above Works instead of opening a third one.
INSTANTIATE_TEST_SUITE_P(
    messages, main_window_repeat_test,
    ::testing::Values(
        repeat_case{"same_three_times", {reminder, reminder, reminder}, {"Pay"}},
        repeat_case{
            "other_header", {reminder, {"Pay now", "Please pay", "icon=2"}}, {"Pay now", "Pay"}},
        repeat_case{
            "other_data", {reminder, {"Pay", "Please pay today", "icon=2"}}, {"Pay", "Pay"}},
        repeat_case{"other_params", {reminder, {"Pay", "Please pay", "icon=1"}}, {"Pay", "Pay"}},
        repeat_case{"repeat_comes_to_the_front",
                    {reminder, {"Works", "Tonight", ""}, reminder},
                    {"Pay", "Works"}}),
    test::case_name());

// A server that sends message after message: at most five windows, the newest ones, and none of
// them takes the foreground or the keyboard from the window the user works in.
TEST_F(main_window_test, many_messages_leave_five_windows_and_the_foreground_alone) {
    // The window is shown with the focus in the password field before ten messages arrive. Only
    // the five newest windows must remain, newest first, and the foreground window and focus must
    // be unchanged.
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(GetDlgItem(window, IDC_PASSWORD));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window; }, 5000));
    const HWND focus = GetFocus();

    for (int i = 1; i <= 10; ++i)
        app->client->post_server_message({"Message " + std::to_string(i), "text", ""});
    // Pumps for 200 ms so any activation the message windows caused would have happened before the
    // checks.
    test::pump_for(200);

    std::vector<std::string> titles;
    for (HWND shown : dialogs_of_this_thread()) {
        titles.push_back(title_of(shown));
        EXPECT_TRUE(IsWindowVisible(shown));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Message 10", "Message 9", "Message 8", "Message 7",
                                                "Message 6"}));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(GetFocus(), focus);
}

// Any program on the desktop can send the notification; what it carries is never followed.
TEST_F(main_window_test, a_server_message_notification_with_a_pointer_shows_nothing) {
    // Neither a small number nor a pointer valid in this process opens a window. A message window
    // comes only from the client through post_server_message, never from the notification's
    // LPARAM.
    ASSERT_NE(create(), nullptr);
    const auth::server_info real{"Real", "text", ""};
    for (const LPARAM given : {LPARAM(1), reinterpret_cast<LPARAM>(&real)})
        SendMessageA(window, auth::WM_SERVER_INFO, 0, given);
    EXPECT_TRUE(dialogs_of_this_thread().empty());
}

// The server attaches the same notice to renewals a second apart: one window, and a new one
// only after the user has closed it; another notice gets its own.
TEST_F(main_window_test, a_notice_repeated_by_the_server_stays_one_window) {
    // The notice helper asks the server to attach the notice to an answer. It then reads requests
    // until one reports that the notice was carried, and reads one more, by which time the window
    // has taken it. It returns early on "{}", after request has already failed the test.
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());

    // Each notice goes with one answer; the window has taken it once the next request comes.
    auto notice = [&](const std::string& line) {
        server->command("info " + line);
        for (bool carried = false; !carried;) {
            const std::string r = request();
            if (r == "{}")
                return;
            carried = test_auth_server::bool_field(r, "info");
        }
        request();
    };
    notice("Pay|Please pay|icon=2");
    notice("Pay|Please pay|icon=2");
    ASSERT_EQ(dialogs_of_this_thread().size(), 1u);

    // Closing the one window lets the same notice open a new one; a different notice opens beside
    // it, on top.
    SendMessageA(dialogs_of_this_thread().front(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(dialogs_of_this_thread().empty());
    notice("Pay|Please pay|icon=2");
    EXPECT_EQ(dialogs_of_this_thread().size(), 1u) << "a closed notice opens again";

    notice("Works|Tonight|");
    const auto shown = dialogs_of_this_thread();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(title_of(shown[0]), "Works");
    EXPECT_EQ(title_of(shown[1]), "Pay");
}

// A failed renewal: the tip says why access is closed, and one balloon says it when the
// episode begins; back in `authorised` the tip is the caption again.
TEST_F(main_window_test, a_failed_renewal_says_why_in_the_tip_and_once_in_a_balloon) {
    // Refusals with the server fault begin an error episode. The tip gains the reason on a second
    // line, and a single warning balloon titled with the caption appears even after three more
    // refused renewals. Back in authorised, the tip is the caption alone; another fault starts a
    // new episode and a second balloon.
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());
    const std::string caption = "Клиент авторизации " AUTHCLIENT_VERSION;
    // Counts every record that carried a balloon (NIF_INFO) since the log was last cleared.
    auto balloons = [&] {
        int count = 0;
        for (const shell_call& c : shell->notifications())
            count += (c.record.uFlags & NIF_INFO) != 0;
        return count;
    };
    // The tip of the newest record that set one; records without NIF_TIP leave the tip as it was.
    auto tip_shown = [&]() -> std::string {
        const auto sent = shell->notifications();
        for (auto c = sent.rbegin(); c != sent.rend(); ++c)
            if (c->record.uFlags & NIF_TIP)
                return c->record.szTip;
        return "";
    };

    server->command("fault error 1005");
    // Waits on the client's own state; the display is checked only after the requests below.
    ASSERT_TRUE(pump_until([&] { return app->client->state() == auth::error; }, 10000));
    request();
    request(); // two more refusals: the episode goes on
    request();
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_ERROR);
    EXPECT_EQ(tip_shown(), caption + "\nНет действующего платежа");
    EXPECT_EQ(balloons(), 1);
    const auto sent = shell->notifications();
    const auto balloon = std::find_if(sent.begin(), sent.end(), [](const shell_call& c) {
        return (c.record.uFlags & NIF_INFO) != 0;
    });
    ASSERT_NE(balloon, sent.end());
    EXPECT_EQ(balloon->record.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_EQ(std::string(balloon->record.szInfoTitle), caption);
    EXPECT_EQ(std::string(balloon->record.szInfo), "Нет действующего платежа");

    server->command("fault none");
    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(tip_shown(), caption);

    server->command("fault error 1006 1"); // a new episode
    ASSERT_TRUE(pump_until([&] { return balloons() == 2; }, 10000));
    EXPECT_EQ(tip_shown(), caption + "\nАккаунт заблокирован");
}

// Back from sleep: the renewal goes out at once, not at the end of the 30 s pause.
TEST_F(main_window_test, resume_from_sleep_renews_at_once) {
    // The longer period is stored while renewals still run every second, so it takes effect at a
    // later pause. Draining until 1.5 s pass with no request means a 30 s pause has begun.
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());
    store(env::RECONNECT_PERIOD, "30");
    // Let the renewals of a second run out: the next pause is one of 30 s.
    while (server->next_request(1500))
        ;
    // A power status change that is not a resume must not start a renewal within a second.
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    EXPECT_FALSE(server->next_request(1000)) << "a power change that is no resume";

    const auto sent = GetTickCount64();
    // The resume message must start a renewal at once. The request is marked verified and is
    // measured against a 5 s limit instead of the 30 s pause.
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_TRUE(test_auth_server::bool_field(request(5000), "verified"));
    const ULONGLONG took = GetTickCount64() - sent;
    std::printf("resume message to the renewal request %llu ms\n", took);
    EXPECT_LT(took, 5000u);
}

TEST_F(main_window_test, a_message_from_the_server_reaches_the_user) {
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());

    // The command's text after "info" holds header, text and parameters separated by '|', here
    // with empty parameters.
    server->command("info Notice|Maintenance tonight|");

    ASSERT_TRUE(pump_until([] { return !dialogs_of_this_thread().empty(); }, 15000));
    const HWND shown = dialogs_of_this_thread().front();
    EXPECT_EQ(title_of(shown), "Notice");
    char text[256] = {};
    GetDlgItemTextA(shown, IDC_MESSAGE_TEXT, text, sizeof text);
    EXPECT_STREQ(text, "Maintenance tonight");
}

// --- the personal account link -------------------------------------------------------------

struct link_case {
    // Case name, used for the test name and for printing.
    const char* name;
    // Stored as LINK_PERSONAL before the window is created.
    const char* link;
    // Whether a click must hand the link to the opener.
    bool opened;
};

class main_window_link_test : public main_window_test,
                              public ::testing::WithParamInterface<link_case> {
protected:
    // The current folder is moved to a fresh temporary folder, where the log file is written. The
    // link opener is replaced by a recorder, which must be captureless to convert to link_opener,
    // hence the static list behind opened().
    main_window_link_test() {
        GetCurrentDirectoryA(sizeof previous_folder_, previous_folder_);
        SetCurrentDirectoryA(log_folder_.path().c_str()); // where the log goes
        opened().clear();
        previous_opener_ =
            replace_link_opener([](HWND, const char* link) { opened().push_back(link); });
    }
    // Restores the opener and the folder in the reverse order of the constructor.
    ~main_window_link_test() override {
        replace_link_opener(previous_opener_);
        SetCurrentDirectoryA(previous_folder_);
    }
    static std::vector<std::string>& opened() {
        static std::vector<std::string> links;
        return links;
    }
    // A click on the link, as its button reports it.
    void click_link() const { SendMessageA(GetDlgItem(window, IDC_LINK), BM_CLICK, 0, 0); }
    std::string log_file() const { return test::daily_log_file(log_folder_.path()); }

private:
    test::temp_folder log_folder_{"authclient-link"};
    char previous_folder_[MAX_PATH] = {};
    link_opener previous_opener_ = nullptr;
};

// Only a web address is opened; anything else the shell would run or hand to a handler is
// refused with a warning in the log.
TEST_P(main_window_link_test, only_a_web_address_is_opened) {
    store(env::LOG_LEVEL, "2");
    store(env::LINK_PERSONAL, GetParam().link);
    ASSERT_NE(create(), nullptr);
    // BM_CLICK makes the link's button report the click to the window as BN_CLICKED, the same path
    // a mouse click takes.
    click_link();

    const std::vector<std::string> expected =
        GetParam().opened ? std::vector<std::string>{GetParam().link} : std::vector<std::string>{};
    EXPECT_EQ(opened(), expected);
    // A refused link leaves exactly one warning line, which names the link after "not opened: ";
    // an opened link leaves none.
    const int warnings = GetParam().opened ? 0 : 1;
    EXPECT_EQ(test::log_count(log_file(), "[WARNING]"), warnings);
    EXPECT_EQ(test::log_count(log_file(), std::string("not opened: ") + GetParam().link), warnings);
}

// Only http or https, in any letter case, with a host and no quote inside, is opened. Program
// paths, UNC paths, file: and mailto: addresses, an empty host and an embedded quote are refused.
INSTANTIATE_TEST_SUITE_P(
    links, main_window_link_test,
    ::testing::Values(link_case{"https", "https://my.example.net/cabinet?id=1", true},
                      link_case{"http_in_capitals", "HTTP://my.example.net/", true},
                      link_case{"program", "C:\\Windows\\System32\\calc.exe", false},
                      link_case{"unc_path", "\\\\server\\share\\setup.exe", false},
                      link_case{"file_url", "file:///C:/Windows/System32/calc.exe", false},
                      link_case{"mailto", "mailto:support@example.net", false},
                      link_case{"no_host", "https:///etc/passwd", false},
                      link_case{"quote_inside", "https://a.example/\" -x", false}),
    test::case_name());

// --- close -----------------------------------------------------------------------------------

struct close_case {
    const char* name;
    // State the autostart box is given and clicked into before the close.
    bool autostart;
    // State the save box is given and clicked into before the close.
    bool save;
};

class main_window_close_test : public main_window_test,
                               public ::testing::WithParamInterface<close_case> {};

// The close removes the one icon without an image and destroys the tray menu. It writes the
// autostart command and the saved credentials, hides the window without destroying it, clears
// main_window and posts quit 0; a taskbar restart afterwards adds no icon.
TEST_P(main_window_close_test, removes_the_icon_saves_the_choices_and_quits) {
    const close_case& c = GetParam();
    store(env::AuthClient, "old command");
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, protect("old").c_str());
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(is_checked(IDC_AUTOSTART));

    check(IDC_AUTOSTART, c.autostart);
    command(IDC_AUTOSTART);
    // The click writes or deletes the autostart command at once; test::autostart gives no value
    // when it is absent.
    EXPECT_EQ(test::autostart(), c.autostart ? std::optional(autostart_command()) : std::nullopt)
        << "written at the click";
    // Overwritten after the click, so the check after WM_CLOSE shows the close wrote the command
    // again.
    test::set_autostart("old command"); // the close writes it again
    check(IDC_SAVE, c.save);
    command(IDC_SAVE);
    // Taken after the click: only the close can save these.
    environment().login = "alice";
    environment().password = "secret";
    const HMENU menu = environment().tray_menu;
    ShowWindow(window, SW_SHOW);
    shell->calls.clear();

    SendMessageA(window, WM_CLOSE, 0, 0);

    const auto sent = shell->notifications();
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

    EXPECT_FALSE(visible());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(environment().main_window.load(), nullptr);
    EXPECT_EQ(take_quit(), WPARAM{0});

    // Explorer restarting while the program ends brings no icon back.
    shell->calls.clear();
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell->notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(choices, main_window_close_test,
                         ::testing::Values(close_case{"autostart_and_save", true, true},
                                           close_case{"neither", false, false},
                                           close_case{"autostart_only", true, false}),
                         test::case_name());

// The end of the session closes the window as WM_CLOSE does; a close that follows, or a click
// still queued, changes nothing more.
TEST_F(main_window_test, the_end_of_the_session_closes_once) {
    // WM_QUERYENDSESSION only answers TRUE, and WM_ENDSESSION with FALSE changes nothing. With
    // TRUE it closes as WM_CLOSE does: one record, autostart written from the box, AUTH_SAVE kept
    // because the save box was never clicked. A later close or connect then does nothing.
    store(env::AUTH_SAVE, "1");
    ASSERT_NE(create(), nullptr);
    // The boxes are set without a click; the close reads the autostart box itself, while the save
    // setting changes only through a click or a connect.
    check(IDC_AUTOSTART, true);
    check(IDC_SAVE, false);
    shell->calls.clear();

    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(shell->notifications().empty()) << "asking is not yet ending";
    SendMessageA(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(shell->notifications().empty()) << "another program refused: the session goes on";
    EXPECT_EQ(test::autostart(), std::nullopt);

    SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(shell->notifications().size(), 1u);
    EXPECT_EQ(test::autostart(), autostart_command());
    EXPECT_EQ(stored("AUTH_SAVE"), "1")
        << "the box was not clicked: the close keeps what was saved";
    EXPECT_EQ(take_quit(), WPARAM{0});

    // Unticking the box before this second close shows it writes nothing: the command from the
    // first close stays.
    check(IDC_AUTOSTART, false);
    SendMessageA(window, WM_CLOSE, 0, 0);
    type_into(IDC_PASSWORD, "typed");
    command(IDC_CONNECT);
    EXPECT_EQ(shell->notifications().size(), 1u);
    EXPECT_EQ(test::autostart(), autostart_command());
    EXPECT_EQ(take_quit(), std::nullopt);
    EXPECT_EQ(environment().password, "") << "no connect after the end";
}

// Closing while authorised stops the worker inside the close. The client is idle when SendMessageA
// returns, quit is posted and the server sees a disconnect. After 200 ms of pumping, the delete is
// the only record, so no late state report reached the window.
TEST_F(main_window_test, close_stops_a_running_client_without_waiting_for_its_reports) {
    serve("alice:secret");
    ASSERT_NE(create(), nullptr);
    type_into(IDC_LOGIN, "alice");
    type_into(IDC_PASSWORD, "secret");
    command(IDC_CONNECT);
    ASSERT_TRUE(wait_authorised());
    shell->calls.clear();

    SendMessageA(window, WM_CLOSE, 0, 0);

    // The worker has ended inside the close: it did not wait for the window to take a report.
    EXPECT_EQ(app->client->state(), auth::idle);
    EXPECT_EQ(take_quit(), WPARAM{0});
    EXPECT_TRUE(saw_disconnect());
    test::pump_for(200);
    const auto sent = shell->notifications();
    ASSERT_EQ(sent.size(), 1u) << "no state reached the window after the close";
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
}

// --- hiding and the notification area --------------------------------------------------------

enum class hide_way { escape, size_message, minimise };

// Lets GoogleTest print a hide_way by name in failure messages.
void PrintTo(hide_way way, std::ostream* out) {
    *out << (way == hide_way::escape         ? "escape"
             : way == hide_way::size_message ? "size_message"
                                             : "minimise");
}

class main_window_hide_test : public main_window_test,
                              public ::testing::WithParamInterface<hide_way> {};

// Each way must hide the window while keeping it, its main_window entry and its tray icon, and
// post no quit. A left button press on the icon then shows it again, not minimised.
TEST_P(main_window_hide_test, hides_the_window_and_the_program_goes_on) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(visible());

    switch (GetParam()) {
    case hide_way::escape:
        // IDCANCEL is what the dialog manager sends when Escape is pressed.
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        break;
    case hide_way::size_message:
        SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case hide_way::minimise:
        ShowWindow(window, SW_MINIMIZE);
        break;
    }

    // Polled while pumping, since a real minimise can reach the window's handler through later
    // messages.
    EXPECT_TRUE(pump_until([&] { return !visible(); }, 5000));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(environment().main_window.load(), window);
    EXPECT_TRUE(shell->notifications().empty()) << "the icon stays";
    EXPECT_EQ(take_quit(), std::nullopt);

    // A left click on the icon brings it back, restored.
    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(IsIconic(window));
}

INSTANTIATE_TEST_SUITE_P(ways, main_window_hide_test,
                         ::testing::Values(hide_way::escape, hide_way::size_message,
                                           hide_way::minimise),
                         [](const ::testing::TestParamInfo<hide_way>& info) {
                             switch (info.param) {
                             case hide_way::escape:
                                 return "escape";
                             case hide_way::size_message:
                                 return "size_message";
                             default:
                                 return "minimise";
                             }
                         });

// Only SIZE_MINIMIZED hides the window; restored and maximised sizes leave it shown.
TEST_F(main_window_test, sizes_other_than_minimised_keep_the_window_shown) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 300));
    SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 300));
    EXPECT_TRUE(visible());
}

// Only WM_LBUTTONDOWN toggles the window. Moves, button releases, double clicks and the middle
// button are ignored whether it is hidden or shown. Showing it does not leave it topmost, and
// neither toggle sends any tray record.
TEST_F(main_window_test, a_left_click_on_the_icon_shows_and_hides_the_window) {
    ASSERT_NE(create(), nullptr);
    ASSERT_FALSE(visible());
    const UINT ignored[] = {WM_MOUSEMOVE, WM_LBUTTONUP,     WM_LBUTTONDBLCLK,
                            WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN};

    for (UINT mouse : ignored)
        tray_mouse(mouse);
    EXPECT_FALSE(visible());

    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST)
        << "lifted above the others without staying on top";

    for (UINT mouse : ignored)
        tray_mouse(mouse);
    EXPECT_TRUE(visible());

    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(shell->notifications().empty());
}

// Reads a menu item's text by its position.
std::string menu_text(HMENU menu, UINT position) {
    char text[128] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// The popup must hold four items in order: show (the default item), the support report, a
// separator and exit. Fatal assertions here return from this helper only, not from the calling
// test.
void expect_tray_menu(HMENU menu) {
    const HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(GetMenuItemID(popup, 0), static_cast<UINT>(IDM_SHOW));
    EXPECT_EQ(menu_text(popup, 0), "Клиент авторизации");
    EXPECT_EQ(GetMenuItemID(popup, 1), static_cast<UINT>(IDM_REPORT));
    EXPECT_EQ(menu_text(popup, 1), "Сохранить отчёт для поддержки…");
    MENUITEMINFOA separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoA(popup, 2, TRUE, &separator));
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(popup, 3), static_cast<UINT>(IDM_EXIT));
    EXPECT_EQ(menu_text(popup, 3), "Выход");
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(IDM_SHOW));
}

// Checks both the menu resource itself and the copy the window loaded at creation.
TEST_F(main_window_test, the_tray_menu_offers_the_window_as_default_and_exit) {
    const HMENU menu = LoadMenuA(app->instance, MAKEINTRESOURCEA(IDM_TRAY));
    ASSERT_NE(menu, nullptr);
    expect_tray_menu(menu);
    DestroyMenu(menu);

    ASSERT_NE(create(), nullptr);
    expect_tray_menu(environment().tray_menu);
}

// Cancels a dialog that `owner` (the window passed in LPARAM) owns.
BOOL CALLBACK cancel_owned(HWND window, LPARAM owner) {
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// The menu (and the properties sheet) run their own loops on this thread and take the keys
// queued for them; a watchdog cancels them should they not close by themselves.
class menu_watchdog {
public:
    // The watchdog thread polls every 20 ms for up to 10 s. If the menu or sheet is still running
    // by then, it marks itself fired, posts Escape keys to the window's queue, which the modal
    // loop pumps, and cancels dialogs the window owns.
    explicit menu_watchdog(HWND window)
        : thread_([this, window, owner_thread = GetCurrentThreadId()] {
              const ULONGLONG deadline = GetTickCount64() + 10000;
              while (!done_ && GetTickCount64() < deadline)
                  Sleep(20);
              if (!done_) {
                  // Set before the posts, so a loop that ends only because of them is already seen
                  // as fired when the test checks.
                  fired_ = true;
                  for (int i = 0; i < 3; ++i)
                      PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
                  EnumThreadWindows(owner_thread, cancel_owned, reinterpret_cast<LPARAM>(window));
              }
          }) {}
    // Setting done_ ends the polling at its next pass; the join keeps the thread from outliving
    // the window it posts to.
    ~menu_watchdog() {
        done_ = true;
        thread_.join();
    }
    menu_watchdog(const menu_watchdog&) = delete;
    menu_watchdog& operator=(const menu_watchdog&) = delete;
    bool fired() const { return fired_; }

private:
    std::atomic<bool> done_{false}, fired_{false};
    std::thread thread_;
};

struct menu_case {
    const char* name;
    // Posted to the window before the menu opens; the menu's own loop then takes them.
    std::vector<WPARAM> keys;
    // Whether the window is shown before the right click.
    bool visible_before;
    // Effect expected of the choice: visibility toggled, nothing, or the program closed.
    enum { toggles, nothing, closes } outcome;
};

class main_window_menu_test : public main_window_test,
                              public ::testing::WithParamInterface<menu_case> {};

TEST_P(main_window_menu_test, a_right_click_opens_the_menu_and_its_choice_is_carried_out) {
    const menu_case& c = GetParam();
    ASSERT_NE(create(), nullptr);
    if (c.visible_before)
        ShowWindow(window, SW_SHOW);
    // Posted, not sent, so the keys wait in the queue until the menu's loop runs and reads them.
    for (WPARAM key : c.keys) {
        PostMessageA(window, WM_KEYDOWN, key, 0);
        PostMessageA(window, WM_KEYUP, key, 0);
    }

    {
        menu_watchdog watchdog(window);
        // Sent, so the call returns only after the menu has closed; the watchdog must not have had
        // to close it.
        tray_mouse(WM_RBUTTONDOWN);
        ASSERT_FALSE(watchdog.fired()) << "the menu did not close by itself";
    }

    switch (c.outcome) {
    case menu_case::toggles:
        EXPECT_TRUE(pump_until([&] { return visible() != c.visible_before; }, 5000));
        EXPECT_TRUE(shell->notifications().empty());
        break;
    case menu_case::nothing:
        test::pump_for(100);
        EXPECT_EQ(visible(), c.visible_before);
        EXPECT_TRUE(shell->notifications().empty());
        EXPECT_EQ(take_quit(), std::nullopt);
        break;
    case menu_case::closes: {
        EXPECT_EQ(wait_quit(5000), WPARAM{0});
        const auto sent = shell->notifications();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
        EXPECT_FALSE(visible());
        break;
    }
    }
}

// Down and Enter pick the first item, which shows or hides the window; Escape picks nothing. Up
// and Enter from the opened menu reach the last item, exit, which closes the program.
INSTANTIATE_TEST_SUITE_P(
    choices, main_window_menu_test,
    ::testing::Values(
        menu_case{"first_item_shows", {VK_DOWN, VK_RETURN}, false, menu_case::toggles},
        menu_case{"first_item_hides", {VK_DOWN, VK_RETURN}, true, menu_case::toggles},
        menu_case{"nothing_chosen", {VK_ESCAPE}, true, menu_case::nothing},
        menu_case{"exit_closes", {VK_UP, VK_RETURN}, true, menu_case::closes}),
    test::case_name());

// "Выход" chosen while the properties sheet is open: the sheet is cancelled, the window's
// choices are saved and the program ends.
TEST_F(main_window_test, exit_from_the_tray_with_the_properties_open_ends_the_program) {
    // The right click and the keys are posted before the properties sheet opens, so the sheet's
    // loop takes them. Choosing exit there cancels the sheet, writes the ticked autostart box,
    // sends one delete and posts quit 0.
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    check(IDC_AUTOSTART, true);
    shell->calls.clear();
    // Taken by the sheet's own loop once it runs: a right click on the icon, then "Выход".
    PostMessageA(window, c_tray_icon::callback_message, 0, WM_RBUTTONDOWN);
    for (WPARAM key : {VK_UP, VK_RETURN}) {
        PostMessageA(window, WM_KEYDOWN, key, 0);
        PostMessageA(window, WM_KEYUP, key, 0);
    }

    {
        menu_watchdog watchdog(window);
        command(IDC_PROPERTIES); // returns when the sheet has gone
        ASSERT_FALSE(watchdog.fired()) << "the menu or the sheet stayed open";
    }

    EXPECT_TRUE(dialogs_of_this_thread().empty());
    // No server setting was stored, so the sheet closed without applying anything.
    EXPECT_EQ(stored("AUTH_SERVER"), std::nullopt) << "the sheet was applied, not cancelled";
    EXPECT_EQ(test::autostart(), autostart_command());
    // Absent, not "0": with no connect and no click on the box, the exit writes no credentials.
    EXPECT_EQ(stored("AUTH_SAVE"), std::nullopt) << "no credentials chosen in this run";
    const auto sent = shell->notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(wait_quit(5000), WPARAM{0});
}

// --- a monitor of another scale ------------------------------------------------------------

LOGFONTA font_of(HWND control) {
    // Reads back the description of the font the control reports through WM_GETFONT.
    LOGFONTA description{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof description,
               &description);
    return description;
}

// WM_DPICHANGED with 192 (twice 96) must move the window to the suggested rectangle. It reloads
// the picture and badge three scale steps above their base resources, sizes the window icons for
// 192 DPI, and modifies the tray icon in place.
TEST_F(main_window_test, on_a_monitor_of_another_scale_it_is_drawn_anew_for_that_scale) {
    ASSERT_NE(create(), nullptr);
    RECT before{};
    GetWindowRect(window, &before);
    // Offset by (10,20) and doubled in size: a 300 by 200 window gets a 600 by 400 rectangle.
    RECT suggested{before.left + 10, before.top + 20,
                   before.left + 10 + 2 * (before.right - before.left),
                   before.top + 20 + 2 * (before.bottom - before.top)};
    // Cleared so the tray record checked below is the one the DPI change made.
    shell->calls.clear();

    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));

    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &suggested)) << "the suggested rectangle is taken";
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
    EXPECT_EQ(tray->command, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_GREY);

    // The system gives the controls the dialog font of the new DPI; the link is underlined
    // again in that font.
    const HWND link = GetDlgItem(window, IDC_LINK);
    // A plain font of double height is sent as the system would send it; the window must answer
    // with its own underlined font of that height.
    LOGFONTA plain = font_of(link);
    plain.lfUnderline = FALSE;
    plain.lfHeight *= 2;
    const HFONT larger = CreateFontIndirectA(&plain);
    SendMessageA(link, WM_SETFONT, reinterpret_cast<WPARAM>(larger), FALSE);
    EXPECT_TRUE(pump_until([&] { return font_of(link).lfUnderline != FALSE; }, 5000));
    EXPECT_EQ(font_of(link).lfHeight, plain.lfHeight);
    // The handle differs from the test's font, which the test therefore deletes itself.
    EXPECT_NE(reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0)), larger);
    DeleteObject(larger);
}

// --- the application object ------------------------------------------------------------------

struct saving_policy_case {
    const char* name;
    // Number written to the DISABLE_SAVE_PASSWORD policy value.
    DWORD disable_save_password;
    // Whether that value should forbid saving.
    bool forbidden;
};

class main_window_saving_policy_test : public main_window_test,
                                       public ::testing::WithParamInterface<saving_policy_case> {};

// With the policy at 1, the saved credentials are not shown and are removed, and AUTH_SAVE becomes
// "0" with the box cleared and disabled. A click sent to the box anyway stores an empty password;
// at 0 the click saves the environment's credentials.
TEST_P(main_window_saving_policy_test, a_policy_against_saving_forgets_the_credentials_at_start) {
    test::admin::set_number(test::admin::place::policy, "DISABLE_SAVE_PASSWORD",
                            GetParam().disable_save_password);
    const bool forbidden = GetParam().forbidden;
    store(env::AUTH_SAVE, "1");
    store(env::AUTH_LOGIN, protect("alice").c_str());
    store(env::AUTH_PASSWD, protect("secret").c_str());
    ASSERT_NE(create(), nullptr);

    EXPECT_EQ(is_checked(IDC_SAVE), !forbidden);
    EXPECT_EQ(enabled(IDC_SAVE), !forbidden);
    EXPECT_EQ(text_of(IDC_LOGIN), forbidden ? "" : "alice");
    EXPECT_EQ(text_of(IDC_PASSWORD), forbidden ? "" : "secret");
    EXPECT_EQ(stored("AUTH_SAVE"), forbidden ? "0" : "1");
    EXPECT_EQ(stored("AUTH_LOGIN").has_value(), !forbidden);
    // Absent values, as opposed to the empty ones the later click leaves.
    EXPECT_EQ(stored("AUTH_PASSWD").has_value(), !forbidden);

    // A click that reaches the box all the same stores nothing while the policy holds.
    environment().login = "bob";
    environment().password = "second";
    check(IDC_SAVE, true);
    command(IDC_SAVE);
    EXPECT_EQ(stored("AUTH_SAVE"), forbidden ? "0" : "1");
    if (forbidden)
        EXPECT_EQ(stored("AUTH_PASSWD"), "");
    else
        EXPECT_EQ(test::unprotect(stored("AUTH_PASSWD").value_or("")), "second");
}

INSTANTIATE_TEST_SUITE_P(policies, main_window_saving_policy_test,
                         ::testing::Values(saving_policy_case{"forbidden", 1, true},
                                           saving_policy_case{"allowed", 0, false}),
                         test::case_name());

// The process's application object holds the named mutex, so a second object must throw with the
// already_running text and the mutex name must already exist.
TEST(application_test, a_second_object_in_the_same_logon_is_refused) {
    ASSERT_TRUE(app) << "the test program's own application object holds the mutex";
    try {
        c_application second(GetModuleHandleA(nullptr));
        ADD_FAILURE() << "a second application object was built";
    } catch (const c_application::c_exception& e) {
        EXPECT_EQ(e.text(), already_running);
    }

    const HANDLE same = CreateMutexA(nullptr, FALSE, c_application::instance_mutex_name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(same);
}

// A real second copy of the program must show its refusal in an error box and exit with 1 once OK
// is posted. The window here stays hidden and records nothing.
TEST_F(main_window_test, a_second_copy_of_the_program_says_so_and_leaves_the_first_alone) {
    ASSERT_NE(create(), nullptr);
    const test::process child(test::windows_path(AUTHCLIENT_PROGRAM), "");

    // Waits up to 20 s for an error box belonging to the child's process.
    const HWND box = test::find_error_box(20000, child.id());
    ASSERT_TRUE(box) << "no error box from the second copy";
    EXPECT_EQ(test::error_box_text(box), already_running);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(child.wait_exit(15000), std::optional<DWORD>(1));

    EXPECT_FALSE(visible()) << "the running copy is not brought up";
    EXPECT_TRUE(shell->notifications().empty());
}

} // namespace
