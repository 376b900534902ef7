// The main window built from the real template in this process and driven with messages: the
// fixture and helpers that its tests share, one file of tests for each behaviour.
#pragma once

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

namespace main_window_tests {

using test::protect;
using test::pump_until;
using test::shell_call;
using test::unprotect;
using test::wait_quit;

inline const char* const already_running = "Клиент авторизации уже запущен.";

inline std::string own_path() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// The autostart command the window writes for this program.
inline std::string autostart_command() {
    return "\"" + own_path() + "\" --tray --connect";
}

inline std::vector<unsigned char> resource_pixels(int id) {
    const HBITMAP bitmap = LoadBitmapA(app->instance, MAKEINTRESOURCEA(id));
    std::vector<unsigned char> bits = test::pixels(bitmap);
    DeleteObject(bitmap);
    return bits;
}

// Top-level dialogs of this thread other than the main window (the message windows), topmost
// first.
inline BOOL CALLBACK collect_dialog(HWND window, LPARAM list) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
        test::window_class(window) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

inline std::vector<HWND> dialogs_of_this_thread() {
    std::vector<HWND> found;
    EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Takes a posted WM_QUIT off the queue; its exit code, or nothing when none was posted.
inline std::optional<WPARAM> take_quit() {
    MSG message;
    std::optional<WPARAM> code;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        code = message.wParam;
    return code;
}

// Parameterised cases print themselves by their `name`, which names their tests too.
template <class Case> auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
    return out << c.name;
}

class MainWindow : public test::settings_test {
protected:
    ~MainWindow() override;

    // Creates the main window from its template (hidden, as the start-up does) and puts the
    // recording seam behind its tray icon.
    HWND create() {
        window =
            CreateDialogParamA(app->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DlgProcMain, 0);
        if (!window)
            return nullptr;
        app->tray_icon->remove(0); // the real one, added at creation
        app->tray_icon =
            std::make_unique<c_tray_icon>(window, std::make_unique<test::recording_shell>(shell));
        return window;
    }

    // The reference server with one account, and the settings pointing at it.
    void serve(const std::string& account) {
        server = std::make_unique<test_auth_server>(std::vector<std::string>{"--account", account});
        store(env::setting::AUTH_SERVER, "127.0.0.1");
        store(env::setting::AUTH_PORT, std::to_string(server->port()).c_str());
    }

    env::c_env& environment() const { return *app->environment; }

    bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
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
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    }
    void report_state(auth::client_state state) const {
        SendMessageA(window, auth::WM_CLIENT_STATE, 0, auth::state_lparam(state));
    }
    void tray_mouse(UINT mouse) const {
        SendMessageA(window, c_tray_icon::callback_message, 0, static_cast<LPARAM>(mouse));
    }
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
        for (auto c = shell->calls.rbegin(); c != shell->calls.rend(); ++c)
            if (c->what == shell_call::notify && c->command != NIM_SETVERSION)
                return &*c;
        return nullptr;
    }
    // The resource of the icon that the last record with an icon showed (0: none, -1: no
    // record); a balloon's record leaves the icon as it is.
    int tray_icon_shown() const {
        for (auto c = shell->calls.rbegin(); c != shell->calls.rend(); ++c)
            if (c->what == shell_call::notify && (c->record.uFlags & NIF_ICON))
                return shell->resource_of(c->record.hIcon);
        const shell_call* last = last_notification();
        return last ? shell->resource_of(last->record.hIcon) : -1;
    }

    // The client authorised and the window showing it.
    bool wait_authorised() {
        return pump_until(
            [&] {
                return app->client->state() == auth::client_state::authorised &&
                       tray_icon_shown() == IDI_GLOBE && enabled(IDC_DISCONNECT);
            },
            20000);
    }
    bool wait_idle() {
        return pump_until(
            [&] {
                return app->client->state() == auth::client_state::idle && enabled(IDC_CONNECT);
            },
            20000);
    }

    // The window created and authorised at the reference server, renewing every second.
    void connect_renewing_every_second() {
        serve("alice:secret");
        store(env::setting::RECONNECT_PERIOD, "1");
        ASSERT_NE(create(), nullptr);
        type_into(IDC_LOGIN, "alice");
        type_into(IDC_PASSWORD, "secret");
        command(IDC_CONNECT);
        ASSERT_TRUE(wait_authorised());
    }

    // The server's next request record; fails the test when none comes in time.
    std::string request(DWORD timeout_ms = 15000) {
        std::optional<std::string> line;
        pump_until(
            [&] {
                line = server->next_request(0);
                return line.has_value();
            },
            timeout_ms);
        EXPECT_TRUE(line.has_value()) << "the server saw no request";
        return line.value_or("{}");
    }
    // Waits for a disconnect request, skipping the renewals before it.
    bool saw_disconnect() {
        for (int i = 0; i < 20; ++i) {
            const std::string r = request();
            if (r == "{}")
                return false;
            if (test_auth_server::bool_field(r, "disconnect"))
                return true;
        }
        return false;
    }

    std::shared_ptr<test::shell_log> shell = std::make_shared<test::shell_log>();
    std::unique_ptr<test_auth_server> server;
    HWND window = nullptr;
};

} // namespace main_window_tests
