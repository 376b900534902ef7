// The program as the service's front end: the real service installed and started through the
// service control manager, with the computer's settings pointing at the reference server and
// its saved credentials; the real AuthClient.exe of the user's session attached to it through
// the pipe, driven from outside; the command starts speaking to the service with no front end.
#include "app/service.h"
#include "app/service_connection.h"
#include "auth/messages.h"
#include "res/resource.h"
#include "tests/common/auth_server.h"
#include "tests/common/captured_run.h"
#include "tests/common/installed_service.h"
#include "tests/common/message_pump.h"
#include "tests/common/settings_registry.h"
#include "tests/e2e/driver.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

const char* const login = "front";
const char* const password = "front-secret";
// The reason the window gives when the service's pipe is lost (AuthClient.rc).
const char* const unavailable = "Служба авторизации недоступна.";

bool verified(const std::string& record) {
    return !test_auth_server::is_null(record, "verified") &&
           test_auth_server::bool_field(record, "verified");
}

bool disconnect(const std::string& record) {
    return test_auth_server::bool_field(record, "disconnect");
}

class ServiceFrontEnd : public ::testing::Test {
protected:
    ServiceFrontEnd() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        // A front end or service process that an earlier test left behind would take the
        // single-instance mutex or the pipe.
        test::end_every_process_of(L"AuthClient.exe");
        test::settings::clear();
    }

    ~ServiceFrontEnd() override {
        for (auto& process : processes_)
            process->kill();
        processes_.clear();
        if (service_)
            stop_service();
        test::settings::clear();
        server.reset();
        WSACleanup();
    }

    // The reference server with the account (`extra` arguments too), the computer's settings
    // pointing at it, the service's saved credentials and the service installed, not started.
    void install(int period_seconds, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--account", std::string(login) + ":" + password};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        server = std::make_unique<test_auth_server>(arguments);
        service_.set_machine("AUTH_SERVER", "127.0.0.1");
        service_.set_machine("AUTH_PORT", std::to_string(server->port()));
        service_.set_machine("AUTH_TYPE", "2");
        service_.set_machine("AUTH_PROTOCOL", "6");
        service_.set_machine("RECONNECT_PERIOD", std::to_string(period_seconds));
        service_.set_machine("LOG_LEVEL", "5");
        const std::string failure =
            service_.install(test::service_command_line(AUTHCLIENT_EXE_PATH), L"Клиент авторизации",
                             login, password);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    DWORD service_state() const { return service_.state(); }

    ::testing::AssertionResult start_service() {
        if (!StartServiceW(service_.get(), 0, nullptr))
            return ::testing::AssertionFailure() << "StartService: " << GetLastError();
        if (!service_.wait_state(SERVICE_RUNNING))
            return ::testing::AssertionFailure() << "the service did not run";
        return ::testing::AssertionSuccess();
    }

    void stop_service() { EXPECT_TRUE(service_.stop()); }

    // The service started and authorised: the server has verified its answer.
    ::testing::AssertionResult service_authorised() {
        if (auto started = start_service(); !started)
            return started;
        if (!wait_record(verified, 30000))
            return ::testing::AssertionFailure() << "the server verified no answer";
        return ::testing::AssertionSuccess();
    }

    client_process& start(const std::string& arguments) {
        processes_.push_back(std::make_unique<client_process>(arguments));
        return *processes_.back();
    }

    // Waits for a request record that satisfies `match`; every record seen is kept in
    // `records`.
    std::optional<std::string> wait_record(const std::function<bool(const std::string&)>& match,
                                           DWORD timeout_ms) {
        return e2e::wait_record(*server, records, match, timeout_ms);
    }

    ::testing::AssertionResult wait_shown(const client_process& client, HWND main, int state,
                                          DWORD timeout_ms = 20000) {
        if (test::pump_until([&] { return state_shown(main) == state; }, timeout_ms))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure()
                       << "the window shows " << state_name(state_shown(main)) << ", not "
                       << state_name(state) << "; the badge says " << control_text(main, IDC_BADGE);
        if (const HWND box = client.error_box())
            failure << "; error box: " << test::error_box_text(box);
        return failure;
    }

    // The service's start type, as the service manager holds it.
    DWORD start_type() const {
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!QueryServiceConfigW(service_.get(), config, static_cast<DWORD>(buffer.size()),
                                 &needed))
            return 0;
        return config->dwStartType;
    }

    // The service installed and authorised, and a front end started that shows it so.
    void attach(int period_seconds, client_process*& client, HWND& main) {
        ASSERT_NO_FATAL_FAILURE(install(period_seconds));
        ASSERT_TRUE(service_authorised());
        client = &start("");
        main = client->main_window();
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_shown(*client, main, shows_authorised));
    }

    static test::captured_run command(const std::string& word) {
        return test::run_captured(program_path(), word, 30000);
    }

    std::unique_ptr<test_auth_server> server;
    std::vector<std::string> records;

private:
    test::installed_service service_;
    std::vector<std::unique_ptr<client_process>> processes_;
};

// A front end attaches to the service that authorised on its own and shows it; its close
// ends only the front end: the renewals go on and no disconnect request is sent.
TEST_F(ServiceFrontEnd, ShowsTheServiceAuthorisedAndItsCloseLeavesTheAccessOpen) {
    client_process* front_end = nullptr;
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(attach(2, front_end, main));
    client_process& client = *front_end;
    // Nothing of the user's was used: the fields stay empty, the worker is the service's.
    EXPECT_EQ(control_text(main, IDC_PASSWORD), "");

    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.wait_exit(15000), 1u);
    // Two more verified renewals after the close, and no disconnect request among the records.
    records.clear();
    ASSERT_TRUE(wait_record(verified, 30000));
    ASSERT_TRUE(wait_record(verified, 30000));
    for (const std::string& record : records)
        EXPECT_FALSE(disconnect(record)) << record;
    EXPECT_EQ(service_state(), static_cast<DWORD>(SERVICE_RUNNING));
}

// "Отключить" in the front end makes the service send the disconnect request; the window
// follows the service to idle, and "Подключить" with the typed credentials connects again.
TEST_F(ServiceFrontEnd, TheButtonsDriveTheService) {
    client_process* front_end = nullptr;
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(attach(30, front_end, main));
    client_process& client = *front_end;

    click(main, IDC_DISCONNECT);
    EXPECT_TRUE(wait_record(disconnect, 30000)) << records.size() << " records";
    EXPECT_TRUE(wait_shown(client, main, shows_idle));

    SetDlgItemTextA(main, IDC_LOGIN, login);
    SetDlgItemTextA(main, IDC_PASSWORD, password);
    records.clear();
    click(main, IDC_CONNECT);
    const auto record = wait_record(verified, 30000);
    ASSERT_TRUE(record) << records.size() << " records";
    EXPECT_EQ(test_auth_server::field(*record, "login"), login);
    EXPECT_TRUE(wait_shown(client, main, shows_authorised));
}

// The autostart box of a front end stands for the service's start at boot: an administrator's
// click changes the service's start type, and nothing goes to the user's Run key.
TEST_F(ServiceFrontEnd, TheAutostartBoxIsTheServicesStartAtBoot) {
    client_process* front_end = nullptr;
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(attach(30, front_end, main));
    client_process& client = *front_end;
    EXPECT_FALSE(checked(main, IDC_AUTOSTART)); // installed to start on demand

    click(main, IDC_AUTOSTART);
    EXPECT_TRUE(checked(main, IDC_AUTOSTART));
    EXPECT_EQ(start_type(), static_cast<DWORD>(SERVICE_AUTO_START));
    click(main, IDC_AUTOSTART);
    EXPECT_FALSE(checked(main, IDC_AUTOSTART));
    EXPECT_EQ(start_type(), static_cast<DWORD>(SERVICE_DEMAND_START));

    click(main, IDC_AUTOSTART);
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.wait_exit(15000), 1u);
    EXPECT_EQ(start_type(), static_cast<DWORD>(SERVICE_AUTO_START)); // the close keeps it
    EXPECT_FALSE(test::autostart()) << *test::autostart();
}

// A server message that the service received before anyone attached reaches a front end as
// a message window, and a pipe client as a message.
TEST_F(ServiceFrontEnd, AServerMessageReachesTheFrontEnds) {
    ASSERT_NO_FATAL_FAILURE(install(30, {"--info", "Front header|Front text|"}));
    ASSERT_TRUE(service_authorised());

    std::unique_ptr<service_connection::c_connection> pipe;
    ASSERT_EQ(service_connection::c_connection::open(pipe),
              service_connection::open_result::connected);
    bool received = false;
    for (int i = 0; i < 8 && !received; ++i) {
        auth::pipe::message message;
        if (pipe->read(message, nullptr, 10000) != service_connection::c_connection::got::message)
            break;
        received = message.type == auth::pipe::type::server_message &&
                   message.fields[0] == "Front header" && message.fields[1] == "Front text";
    }
    EXPECT_TRUE(received) << "the pipe client got no server message";

    client_process& client = start("");
    ASSERT_TRUE(client.main_window());
    // The window is found while it is still being made: its title is looked at until it is set.
    HWND shown = nullptr;
    EXPECT_TRUE(test::pump_until(
        [&] {
            shown = test::window_of(client.id(), "#32770");
            return shown && control_text(shown, IDC_MESSAGE_TITLE) == "Front header";
        },
        20000))
        << (shown ? "the message window's title: " + control_text(shown, IDC_MESSAGE_TITLE)
                  : std::string("no message window"));
}

// Without a front end, "--status" answers from the service and "--disconnect" makes it send
// the disconnect request, with the exit codes and first words of the commands.
TEST_F(ServiceFrontEnd, CommandsGoToTheServiceWithNoFrontEnd) {
    ASSERT_NO_FATAL_FAILURE(install(30));
    ASSERT_TRUE(service_authorised());

    const test::captured_run status = command("--status");
    EXPECT_EQ(status.exit_code, 0u) << status.output;
    EXPECT_EQ(status.output.rfind("authorised ", 0), 0u) << status.output;
    EXPECT_NE(status.output.find(":" + std::to_string(server->port())), std::string::npos)
        << status.output;

    const test::captured_run off = command("--disconnect");
    EXPECT_EQ(off.exit_code, 0u) << off.output;
    EXPECT_EQ(off.output.rfind("done ", 0), 0u) << off.output;
    EXPECT_TRUE(wait_record(disconnect, 30000));

    // The service stays idle now: "--status" says so with its exit code.
    ASSERT_TRUE(
        test::pump_until([&] { return command("--status").output.rfind("idle", 0) == 0; }, 20000));
    const test::captured_run idle = command("--status");
    EXPECT_EQ(idle.exit_code, 3u) << idle.output;

    // "--connect" starts it again with its saved credentials and waits for the outcome.
    records.clear();
    const test::captured_run on = command("--connect");
    EXPECT_EQ(on.exit_code, 0u) << on.output;
    EXPECT_EQ(on.output.rfind("done ", 0), 0u) << on.output;
    EXPECT_TRUE(wait_record(verified, 30000));
}

// The service stopped under a running front end: the window shows the error with the reason;
// started again, the front end attaches by itself and shows it authorised.
TEST_F(ServiceFrontEnd, AFrontEndThatLosesThePipeShowsWhyAndAttachesAgain) {
    client_process* front_end = nullptr;
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(attach(30, front_end, main));
    client_process& client = *front_end;

    stop_service();
    EXPECT_TRUE(wait_shown(client, main, shows_error));
    EXPECT_EQ(control_text(main, IDC_BADGE), unavailable);
    const test::captured_run status = command("--status");
    EXPECT_EQ(status.exit_code, 4u) << status.output;
    EXPECT_EQ(status.output.rfind("not-running ", 0), 0u) << status.output;

    ASSERT_TRUE(service_authorised());
    EXPECT_TRUE(wait_shown(client, main, shows_authorised));
    EXPECT_FALSE(client.error_box());
}

// A pipe of the service's name made by another process before the service starts, served by
// the test: it waits for a client, then reads whatever that client sends until it goes.
class fake_pipe {
public:
    fake_pipe()
        : pipe_(CreateNamedPipeW(
              service_pipe_name,
              PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
              // One instance: Wine lets a second creator of the name
              // in, first instance or not, while instances are left.
              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr)),
          event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    explicit operator bool() const { return pipe_ && event_; }

    void listen() {
        DisconnectNamedPipe(pipe_.get());
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        ResetEvent(event_.get());
        connected_ =
            !ConnectNamedPipe(pipe_.get(), &overlapped_) && GetLastError() == ERROR_PIPE_CONNECTED;
    }

    // Whether a client opened the pipe within the time.
    bool opened(DWORD timeout_ms) {
        return connected_ || WaitForSingleObject(event_.get(), timeout_ms) == WAIT_OBJECT_0;
    }

    // The bytes the client wrote before it closed the pipe or the time ran out.
    DWORD bytes_received(DWORD timeout_ms) {
        char buffer[256];
        DWORD total = 0;
        for (;;) {
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            ResetEvent(event_.get());
            DWORD got = 0;
            if (!ReadFile(pipe_.get(), buffer, sizeof buffer, &got, &overlapped_)) {
                if (GetLastError() != ERROR_IO_PENDING)
                    return total; // broken: the client has gone
                if (WaitForSingleObject(event_.get(), timeout_ms) != WAIT_OBJECT_0) {
                    CancelIo(pipe_.get());
                    GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
                    return total;
                }
                if (!GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE) &&
                    GetLastError() != ERROR_MORE_DATA)
                    return total;
            }
            total += got;
        }
    }

private:
    unique_handle pipe_;
    unique_handle event_;
    OVERLAPPED overlapped_{};
    bool connected_ = false;
};

// The fake pipe in place before the service: the command and a front end open it, find that
// its server is not the service, write nothing to it and say why.
TEST_F(ServiceFrontEnd, APipeNotServedByTheServiceIsRefused) {
    ASSERT_NO_FATAL_FAILURE(install(30));
    fake_pipe fake;
    ASSERT_TRUE(fake) << GetLastError();
    fake.listen();
    ASSERT_TRUE(start_service());

    const test::captured_run status = command("--status");
    EXPECT_EQ(status.exit_code, 4u) << status.output;
    EXPECT_EQ(status.output.rfind("not-running ", 0), 0u) << status.output;
    ASSERT_TRUE(fake.opened(10000)) << "the command never opened the pipe";
    EXPECT_EQ(fake.bytes_received(5000), 0u) << "the command wrote to the fake pipe";

    fake.listen();
    client_process& client = start("");
    const HWND main = client.main_window();
    ASSERT_TRUE(main);
    EXPECT_TRUE(wait_shown(client, main, shows_error));
    ASSERT_TRUE(fake.opened(10000)) << "the front end never opened the pipe";
    EXPECT_EQ(fake.bytes_received(5000), 0u) << "the front end wrote to the fake pipe";
    // It tries again every few seconds, and finds the fake again.
    fake.listen();
    EXPECT_TRUE(test::pump_until(
        [&] {
            return control_text(main, IDC_BADGE).find("другой программой") != std::string::npos;
        },
        15000))
        << control_text(main, IDC_BADGE);
    EXPECT_EQ(state_shown(main), shows_error);
}

} // namespace
} // namespace e2e
