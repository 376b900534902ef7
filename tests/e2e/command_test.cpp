// Command starts against the real program under Wine: "--status", "--connect", "--disconnect",
// "--renew" and "--exit" handed to a running copy that the reference server has put in each
// state, read as a script reads them (exit code, one line on a pipe), directly and through the
// console companion authclient.com.
#include "tests/common/auth_server.h"
#include "tests/common/captured_run.h"
#include "tests/common/message_pump.h"
#include "tests/common/settings_registry.h"
#include "tests/e2e/driver.h"

#include "env/settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#ifndef COMPANION_PATH
#error "COMPANION_PATH must name authclient.com"
#endif

namespace e2e {
namespace {

namespace settings = test::settings;

const char* const login = "cmd";
const char* const password = "cmd-secret";
constexpr DWORD command_wait_ms = 20000; // the command's own bound is 10 s

bool verified(const std::string& record) {
    return !test_auth_server::is_null(record, "verified") &&
           test_auth_server::bool_field(record, "verified");
}

bool disconnect_request(const std::string& record) {
    return test_auth_server::bool_field(record, "disconnect");
}

// Whatever copy a test left running, also one that a command start made and no test::process
// holds, goes: it would hold the single-instance mutex for the next test.
void end_every_copy() {
    test::end_every_process_of(L"AuthClient.exe");
}

std::string first_word(const std::string& output) {
    return output.substr(0, output.find_first_of(" \r\n"));
}

class Commands : public ::testing::Test {
protected:
    Commands() {
        end_every_copy();
        settings::clear();
    }
    ~Commands() override {
        copy_.reset();
        end_every_copy();
        settings::clear();
    }

    void serve(int period_seconds) {
        server = std::make_unique<test_auth_server>(
            std::vector<std::string>{"--account", std::string(login) + ":" + password});
        settings::point_at(server->port());
        settings::set("AUTH_PROTOCOL", std::to_string(env::protocol_tcp));
        settings::set("RECONNECT_PERIOD", std::to_string(period_seconds));
    }

    client_process& start_copy(const std::string& arguments) {
        copy_ = std::make_unique<client_process>(arguments);
        main = copy_->main_window();
        return *copy_;
    }

    ::testing::AssertionResult shows(int state, DWORD timeout_ms = 30000) {
        if (test::pump_until([&] { return state_shown(main) == state; }, timeout_ms))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure()
                       << "the window shows " << state_name(state_shown(main)) << ", not "
                       << state_name(state);
        if (copy_ && copy_->error_box())
            failure << "; error box: " << test::error_box_text(copy_->error_box());
        return failure;
    }

    std::optional<std::string> wait_record(bool (*match)(const std::string&), DWORD timeout_ms) {
        std::vector<std::string> seen;
        return e2e::wait_record(*server, seen, match, timeout_ms);
    }

    void drain_records() {
        while (server->next_request(500)) {
        }
    }

    static test::captured_run command(const std::string& word,
                                      const std::string& program = program_path()) {
        return test::run_captured(program, word, command_wait_ms);
    }

    std::unique_ptr<test_auth_server> server;
    HWND main = nullptr;

private:
    std::unique_ptr<client_process> copy_;

protected:
    client_process& copy() { return *copy_; }
};

// ---- every command in every state ----

enum class setup { idle, idle_without_password, busy, error, authorised };

enum class effect {
    none,        // the state shown stays as it was
    not_checked, // busy moves on by itself
    shows_idle,  // and the server saw the disconnect request
    shows_authorised,
    renews_at_once, // a verified request long before the period is up
    ends,
};

struct command_case {
    const char* name;
    setup state;
    const char* word;
    DWORD exit_code;
    const char* first_word;
    effect then;
};

void PrintTo(const command_case& c, std::ostream* out) {
    *out << c.name;
}

class CommandInState : public Commands, public ::testing::WithParamInterface<command_case> {
protected:
    // The running copy in the case's state; the period is long, so that a renewal stands out.
    void prepare(setup state) {
        serve(30);
        if (state != setup::idle_without_password)
            settings::save_credentials(login, password);
        switch (state) {
        case setup::idle:
        case setup::idle_without_password:
            start_copy("--tray");
            ASSERT_TRUE(main);
            ASSERT_TRUE(shows(shows_idle));
            break;
        case setup::busy:
            server->command("fault hold"); // the first answer never comes: 5 s of busy
            start_copy("--tray --connect");
            ASSERT_TRUE(main);
            ASSERT_TRUE(shows(shows_busy));
            break;
        case setup::error:
            server->command("fault unreachable"); // at logon it waits for the network, in error
            start_copy("--tray --connect");
            ASSERT_TRUE(main);
            ASSERT_TRUE(shows(shows_error));
            break;
        case setup::authorised:
            start_copy("--tray --connect");
            ASSERT_TRUE(main);
            ASSERT_TRUE(wait_record(verified, 30000));
            ASSERT_TRUE(shows(shows_authorised));
            drain_records();
            break;
        }
    }
};

TEST_P(CommandInState, ExitCodeLineAndEffect) {
    const command_case& c = GetParam();
    prepare(c.state);
    if (HasFatalFailure())
        return;
    const int before = state_shown(main);

    const test::captured_run run = command(c.word);
    ASSERT_TRUE(run.exit_code) << c.word << " did not end";
    EXPECT_EQ(*run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(first_word(run.output), c.first_word) << run.output;
    EXPECT_EQ(run.output.find("\r\n"), run.output.size() - 2) << "not one line: " << run.output;

    switch (c.then) {
    case effect::none:
        EXPECT_EQ(state_shown(main), before);
        EXPECT_TRUE(copy().running());
        break;
    case effect::not_checked:
        EXPECT_TRUE(copy().running());
        break;
    case effect::shows_idle:
        EXPECT_TRUE(shows(shows_idle));
        if (c.state == setup::authorised) {
            EXPECT_TRUE(wait_record(disconnect_request, 15000)) << "no disconnect request";
        }
        break;
    case effect::shows_authorised:
        EXPECT_TRUE(wait_record(verified, 30000));
        EXPECT_TRUE(shows(shows_authorised));
        break;
    case effect::renews_at_once:
        EXPECT_TRUE(wait_record(verified, 15000)) << "no renewal within 15 s at a 30 s period";
        break;
    case effect::ends:
        EXPECT_EQ(copy().wait_exit(15000), 1u);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandInState,
    ::testing::Values(
        command_case{"StatusIdle", setup::idle, "--status", 3, "idle", effect::none},
        command_case{"ConnectIdle", setup::idle, "--connect", 0, "done", effect::shows_authorised},
        command_case{"DisconnectIdle", setup::idle, "--disconnect", 5, "refused", effect::none},
        command_case{"RenewIdle", setup::idle, "--renew", 5, "refused", effect::none},
        command_case{"ExitIdle", setup::idle, "--exit", 0, "done", effect::ends},
        command_case{"ConnectWithoutPassword", setup::idle_without_password, "--connect", 5,
                     "refused", effect::none},
        command_case{"StatusBusy", setup::busy, "--status", 1, "busy", effect::not_checked},
        command_case{"ConnectBusy", setup::busy, "--connect", 5, "refused", effect::not_checked},
        command_case{"DisconnectBusy", setup::busy, "--disconnect", 5, "refused",
                     effect::not_checked},
        command_case{"RenewBusy", setup::busy, "--renew", 5, "refused", effect::not_checked},
        command_case{"ExitBusy", setup::busy, "--exit", 0, "done", effect::ends},
        command_case{"StatusError", setup::error, "--status", 2, "error", effect::none},
        command_case{"ConnectError", setup::error, "--connect", 5, "refused", effect::none},
        command_case{"DisconnectError", setup::error, "--disconnect", 0, "done",
                     effect::shows_idle},
        command_case{"RenewError", setup::error, "--renew", 0, "done", effect::not_checked},
        command_case{"ExitError", setup::error, "--exit", 0, "done", effect::ends},
        command_case{"StatusAuthorised", setup::authorised, "--status", 0, "authorised",
                     effect::none},
        command_case{"ConnectAuthorised", setup::authorised, "--connect", 5, "refused",
                     effect::none},
        command_case{"DisconnectAuthorised", setup::authorised, "--disconnect", 0, "done",
                     effect::shows_idle},
        command_case{"RenewAuthorised", setup::authorised, "--renew", 0, "done",
                     effect::renews_at_once},
        command_case{"ExitAuthorised", setup::authorised, "--exit", 0, "done", effect::ends}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- no copy running ----

class CommandWithoutCopy : public Commands, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandWithoutCopy, SaysNotRunning) {
    const test::captured_run run = command(GetParam());
    ASSERT_TRUE(run.exit_code);
    EXPECT_EQ(*run.exit_code, 4u) << run.output;
    EXPECT_EQ(first_word(run.output), "not-running") << run.output;
    EXPECT_FALSE(FindWindowA(MAIN_WINDOW_CLASS, nullptr)) << "a copy was started";
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandWithoutCopy,
                         ::testing::Values("--status", "--disconnect", "--renew", "--exit"),
                         [](const auto& info) { return std::string(info.param + 2); });

// ---- the line's details, read through a pipe ----

// Scripts and people read the same line: UTF-8 on a pipe, Russian intact, the server, the
// protocol and since when; for an error, the reason.
TEST_F(Commands, StatusLineCarriesTheDetailsInUtf8) {
    serve(30);
    settings::save_credentials(login, password);
    server->command("fault unreachable");
    start_copy("--tray --connect");
    ASSERT_TRUE(main);
    ASSERT_TRUE(shows(shows_error));

    const test::captured_run run = command("--status");
    ASSERT_EQ(run.exit_code, 2u) << run.output;
    const std::string server_part =
        std::string(u8"error сервер 127.0.0.1:") + std::to_string(server->port()) + ", TCP, ";
    EXPECT_EQ(run.output.rfind(server_part, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(u8", с "), std::string::npos) << "no time: " << run.output;
    // The reason, in Russian, after the time.
    const size_t reason = run.output.find(": ", server_part.size());
    ASSERT_NE(reason, std::string::npos) << "no reason: " << run.output;
    const std::string why = run.output.substr(reason + 2);
    EXPECT_NE(why.find_first_of("\xD0\xD1"), std::string::npos) << "not Russian UTF-8: " << why;
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, run.output.data(),
                                  static_cast<int>(run.output.size()), nullptr, 0) > 0,
              true)
        << "not valid UTF-8";

    // Once the server answers again, the line still names the last failure, for support.
    server->command("fault none");
    ASSERT_TRUE(shows(shows_authorised));
    const test::captured_run again = command("--status");
    ASSERT_EQ(again.exit_code, 0u) << again.output;
    EXPECT_NE(again.output.find(u8"; последняя ошибка: " + why), std::string::npos)
        << again.output << " does not end in " << why;
}

// ---- the console companion ----

// cmd.exe and PowerShell run authclient.com: it waits and passes the exit code and the line on.
TEST_F(Commands, CompanionPassesTheCodeAndTheLine) {
    serve(30);
    settings::save_credentials(login, password);
    start_copy("--tray --connect");
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_record(verified, 30000));
    ASSERT_TRUE(shows(shows_authorised));

    const test::captured_run run = command("--status", test::windows_path(COMPANION_PATH));
    ASSERT_TRUE(run.exit_code);
    EXPECT_EQ(*run.exit_code, 0u) << run.output;
    EXPECT_EQ(run.output.rfind(u8"authorised сервер 127.0.0.1:", 0), 0u) << run.output;
}

// In cmd.exe or PowerShell the line goes to the console as UTF-16: Russian comes out as it is,
// whatever the console's code page.
TEST_F(Commands, LineReachesAConsoleInUtf16) {
    serve(30);
    start_copy("--tray");
    ASSERT_TRUE(main);
    ASSERT_TRUE(shows(shows_idle));

    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console can be made here";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    SetConsoleOutputCP(1252); // a code page without Cyrillic: UTF-16 must not go through it

    const std::string companion = test::windows_path(COMPANION_PATH); // ASCII
    std::wstring command_line =
        L"\"" + std::wstring(companion.begin(), companion.end()) + L"\" --status";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = console;
    startup.hStdError = console;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &started));
    CloseHandle(started.hThread);
    const bool ended = WaitForSingleObject(started.hProcess, command_wait_ms) == WAIT_OBJECT_0;
    DWORD code = 99;
    GetExitCodeProcess(started.hProcess, &code);
    if (!ended)
        TerminateProcess(started.hProcess, 99);
    CloseHandle(started.hProcess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 3u);

    wchar_t screen[256] = {};
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, screen, 255, COORD{0, 0}, &read);
    CloseHandle(console);
    FreeConsole();
    const std::wstring shown(screen, read);
    EXPECT_EQ(shown.rfind(L"idle \u0441\u0435\u0440\u0432\u0435\u0440 127.0.0.1:", 0), 0u)
        << "the console shows: " << std::string(shown.begin(), shown.end());
}

// With no copy running, "--connect --tray" starts one, hidden, that authorises; the companion
// ends as soon as it has started, and "--exit" ends the copy again.
TEST_F(Commands, ConnectWithoutCopyStartsOneThatAuthorises) {
    serve(30);
    settings::save_credentials(login, password);

    const test::captured_run run = command("--connect --tray", test::windows_path(COMPANION_PATH));
    ASSERT_TRUE(run.exit_code) << "the companion waited for the copy to end";
    EXPECT_EQ(*run.exit_code, 0u) << run.output;
    EXPECT_EQ(first_word(run.output), "done") << run.output;

    main = FindWindowA(MAIN_WINDOW_CLASS, nullptr);
    ASSERT_TRUE(main) << "no copy runs";
    EXPECT_FALSE(IsWindowVisible(main)) << "shown despite --tray";
    EXPECT_TRUE(wait_record(verified, 30000));
    EXPECT_TRUE(shows(shows_authorised));

    const test::captured_run exit = command("--exit");
    EXPECT_EQ(exit.exit_code, 0u) << exit.output;
    EXPECT_TRUE(test::pump_until([] { return !FindWindowA(MAIN_WINDOW_CLASS, nullptr); }, 15000))
        << "the copy still runs";
}

// "--exit" is "Выход": the window's choices are saved on the way out. The autostart value is an
// old one, which only the close rewrites (with the program's own command).
TEST_F(Commands, ExitSavesTheChoices) {
    serve(30);
    settings::save_credentials(login, password);
    test::set_autostart("old command");
    start_copy("--tray");
    ASSERT_TRUE(main);
    ASSERT_TRUE(copy().wait_input_idle());
    ASSERT_TRUE(checked(main, IDC_AUTOSTART));

    DWORD owner = 0;
    GetWindowThreadProcessId(FindWindowA(MAIN_WINDOW_CLASS, nullptr), &owner);
    ASSERT_EQ(owner, copy().id()) << "another copy's window answers";

    const test::captured_run run = command("--exit");
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(copy().wait_exit(15000), 1u) << run.output;
    const auto autostart = test::autostart();
    ASSERT_TRUE(autostart) << "the autostart choice was removed";
    EXPECT_NE(autostart->find("AuthClient.exe\" --tray --connect"), std::string::npos)
        << *autostart;
}

} // namespace
} // namespace e2e
