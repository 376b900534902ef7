// "--diagnostics FILE" against the real program under Wine and the reference server: what the
// report holds, that it holds no secret, and that a silent server is reported, not waited for.
#include "tests/common/auth_server.h"
#include "tests/common/captured_run.h"
#include "tests/common/message_pump.h"
#include "tests/common/settings_registry.h"
#include "tests/common/temp_folder.h"
#include "tests/e2e/driver.h"

#include "authclient_version.h"
#include "env/settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace e2e {
namespace {

namespace settings = test::settings;

const char* const login = "diag-user";
const char* const password = "diag-Secret-77";

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Diagnostics : public ::testing::Test {
protected:
    Diagnostics() : folder("authclient-diagnostics") { settings::clear(); }
    ~Diagnostics() override {
        if (copy)
            copy->kill();
        settings::clear();
    }

    void serve(int protocol) {
        server = std::make_unique<test_auth_server>(
            std::vector<std::string>{"--account", std::string(login) + ":" + password});
        settings::point_at(server->port());
        settings::set("AUTH_PROTOCOL", std::to_string(protocol));
        settings::set("RECONNECT_PERIOD", "30");
    }

    // Runs "--diagnostics" in the folder; the report's text.
    std::string report(DWORD timeout_ms = 30000) {
        const std::string file = folder.path() + "\\report.txt";
        run = test::run_captured(program_path(), "--diagnostics \"" + file + "\"", timeout_ms,
                                 folder.path());
        return read(file);
    }

    test::temp_folder folder;
    std::unique_ptr<test_auth_server> server;
    std::unique_ptr<client_process> copy;
    test::captured_run run;
};

// A running, authorised copy that logs: every section is there and none holds a secret.
TEST_F(Diagnostics, ReportHoldsEverySectionAndNoSecret) {
    serve(env::protocol_tcp);
    settings::set("LOG_LEVEL", "6");
    settings::save_credentials(login, password);
    copy = std::make_unique<client_process>("--tray --connect", folder.path());
    const HWND main = copy->main_window();
    ASSERT_TRUE(main);
    ASSERT_TRUE(test::pump_until([&] { return state_shown(main) == shows_authorised; }, 30000));
    while (server->next_request(500)) {
    }

    const std::string text = report();
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    const std::string port = std::to_string(server->port());
    const std::string expected[] = {
        std::string("Version: ") + AUTHCLIENT_VERSION,
        "AuthClient.exe",
        "== Windows ==\nVersion: ",
        "AUTH_SERVER = 127.0.0.1  [HKCU\\Software\\Auth Client]",
        "AUTH_PORT = " + port + "  [HKCU\\Software\\Auth Client]",
        "LINK_PERSONAL = https://my.example.net/  [built-in default]",
        "AUTH_PASSWD = (saved, not shown)",
        "Saved: yes; login present; password present",
        u8"== Running copy ==\nauthorised сервер 127.0.0.1:" + port + ", TCP, ",
        "== Server name ==\n127.0.0.1: 127.0.0.1",
        "127.0.0.1:" + port + " TCP: answered, code 0, with a challenge",
        "== Network interfaces ==\n",
        "Folder: (working directory)",
        "[INFO] CLIENT - ",
    };
    for (const std::string& piece : expected)
        EXPECT_NE(text.find(piece), std::string::npos) << "no \"" << piece << "\" in:\n" << text;

    // The test exchange asked for a challenge only: no login, no answer to a challenge.
    bool exchange_seen = false;
    while (auto record = server->next_request(2000)) {
        if (!test_auth_server::bool_field(*record, "random_request"))
            continue;
        if (test_auth_server::is_null(*record, "login")) {
            exchange_seen = true;
            EXPECT_FALSE(test_auth_server::bool_field(*record, "encrypted_random")) << *record;
        }
    }
    EXPECT_TRUE(exchange_seen) << "the server saw no test exchange";

    const std::string secrets[] = {password, login, *settings::get("AUTH_PASSWD"),
                                   *settings::get("AUTH_LOGIN")};
    for (const std::string& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(text.find(secret), std::string::npos) << "the report holds \"" << secret << "\"";
    }
}

// The tray menu's "Сохранить отчёт для поддержки…": a save dialog, then the report of the
// running copy, which says what state it is in, and a box that says it was saved.
TEST_F(Diagnostics, TrayMenuSavesTheReport) {
    serve(env::protocol_tcp);
    copy = std::make_unique<client_process>("--tray", folder.path());
    const HWND main = copy->main_window();
    ASSERT_TRUE(main);
    ASSERT_TRUE(copy->wait_input_idle());

    // The menu of the icon, as the notification area asks for it, then the second item.
    PostMessageA(main, 3772, 0, WM_CONTEXTMENU);
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageA(main, WM_KEYDOWN, key, 0);
        PostMessageA(main, WM_KEYUP, key, 0);
    }
    HWND dialog = nullptr;
    ASSERT_TRUE(test::pump_until(
        [&] {
            dialog = test::window_of(copy->id(), "#32770");
            return dialog && IsWindowVisible(dialog);
        },
        15000))
        << "no save dialog";

    const std::string file = folder.path() + "\\from-menu.txt";
    // The file name field: the name combo box (0x47C), which passes its text to its edit, or
    // the edit 0x480 of the older layout.
    HWND name = GetDlgItem(dialog, 0x47C);
    if (!name)
        name = GetDlgItem(dialog, 0x480);
    ASSERT_TRUE(name) << "no file name field";
    SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);

    HWND box = nullptr;
    ASSERT_TRUE(test::pump_until(
        [&] {
            box = test::window_of(copy->id(), "#32770");
            return box && box != dialog && IsWindowVisible(box);
        },
        30000))
        << "no box after the report";
    EXPECT_EQ(test::error_box_text(box), "Отчёт сохранён.");
    EXPECT_TRUE(test::press_ok(box));

    const std::string text = read(file);
    EXPECT_NE(text.find(std::string("Version: ") + AUTHCLIENT_VERSION), std::string::npos) << text;
    EXPECT_NE(text.find(u8"== Running copy ==\nidle сервер 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find(" TCP: answered, code 0, with a challenge"), std::string::npos) << text;
}

struct silent_case {
    const char* name;
    int protocol;
    const char* fault;
};

void PrintTo(const silent_case& c, std::ostream* out) {
    *out << c.name;
}

class SilentServer : public Diagnostics, public ::testing::WithParamInterface<silent_case> {};

// No copy runs and the server never answers: the report says both and is written anyway.
TEST_P(SilentServer, IsReportedNotWaitedFor) {
    serve(GetParam().protocol);
    server->command(GetParam().fault);
    const std::string text = report();
    ASSERT_EQ(run.exit_code, 0u) << "the report took too long or failed: " << run.output;
    EXPECT_NE(text.find("== Running copy ==\nnot-running"), std::string::npos) << text;
    EXPECT_NE(text.find(": no answer within 3 s"), std::string::npos) << text;
    EXPECT_NE(text.find("== Log =="), std::string::npos) << "the report stops early:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, SilentServer,
                         ::testing::Values(silent_case{"Tcp", env::protocol_tcp, "fault hold"},
                                           silent_case{"Udp", env::protocol_udp, "fault drop"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
