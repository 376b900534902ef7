/*
 * Carries out the shared pieces declared alongside: errors become std::runtime_error through fail,
 * Winsock is started and stopped around a run, and settings are written before the external
 * program starts. client_run builds the client on an environment holding the account. Its waits
 * pump this thread's messages until the recorder shows a state. records and pass_reader take
 * server requests the same way, dispatching messages between polls so the client's notifications
 * keep flowing. Failures carry the text of any open error box.
 */
#include "bench/client_run.h"

#include "tests/common/process.h"
#include "tests/common/process_windows.h"
#include "tests/common/settings_registry.h"

#include <winsock2.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace bench {

const char* const login = "user";
const char* const password = "secret";

void fail(const std::string& what) {
    throw std::runtime_error(what);
}

bool contains(const std::string& json, const char* text) {
    return json.find(text) != std::string::npos;
}

std::string protocol_name(int protocol) {
    // Any value other than env::protocol_udp is named "tcp".
    return protocol == env::protocol_udp ? "udp" : "tcp";
}

int protocol_of(const std::string& name) {
    if (name == "udp")
        return env::protocol_udp;
    if (name == "tcp")
        return env::protocol_tcp;
    // Matching is exact, so "UDP" also throws; fail never returns, so no value follows.
    fail("protocol must be udp or tcp");
}

winsock::winsock() {
    WSADATA data;
    // A nonzero result throws from the constructor, so the destructor never runs and WSACleanup is
    // called only after a successful start.
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0)
        fail("WSAStartup failed");
}

winsock::~winsock() {
    WSACleanup();
}

namespace {

std::string prepare_program(const test_auth_server& server) {
    // Clearing first keeps settings from an earlier run out of the program's view.
    test::settings::clear();
    test::settings::point_at(server.port());
    test::settings::set("AUTH_PROTOCOL", std::to_string(env::protocol_udp));
    test::settings::save_credentials(login, password);
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    return temp;
}

} // namespace

// folder relies on server being declared before it, so the server exists and has its port when
// prepare_program runs.
program_served::program_served()
    : folder(prepare_program(server)), program(test::windows_path(AUTHCLIENT_EXE_PATH)),
      floor(test::windows_path(FLOOR_BENCH_PATH)) {}

client_run::client_run() {
    environment.login = login;
    environment.password = password;
    client = std::make_unique<auth::c_client>(environment);
}

client_run::~client_run() {
    // The mark taken before stop means only an idle reported after it ends the wait of up to 30 s.
    if (client->state() != auth::client_state::idle) {
        const std::size_t mark = recorder.events().size();
        client->stop(0);
        pump_until([&] { return recorder.find(auth::client_state::idle, mark).has_value(); },
                   30000);
    }
    environment.main_window = nullptr;
    client.reset();
}

std::size_t client_run::wait(auth::client_state state, std::size_t from, DWORD timeout_ms) {
    std::optional<std::size_t> found;
    if (!pump_until(
            [&] {
                found = recorder.find(state, from);
                return found.has_value();
            },
            timeout_ms))
        fail("the client did not report state " + std::to_string(static_cast<int>(state)) +
             open_error_box_note());
    return *found;
}

std::vector<std::string> records(test_auth_server& server, std::size_t count, int timeout_ms,
                                 int quiet_ms) {
    std::vector<std::string> out;
    // Times are in microseconds: timeout_ms 15000 puts the deadline 15e6 after now.
    const double deadline = now_us() + timeout_ms * 1000.0;
    double last = now_us();
    for (;;) {
        if (auto r = server.next_request(2)) {
            out.push_back(std::move(*r));
            last = now_us();
            if (count && out.size() == count)
                return out;
            continue;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        const double now = now_us();
        // With count 0, returns once no record came for quiet_ms, e.g. 300 ms is 300000 us since
        // the last one.
        if (now > deadline || (!count && now - last > quiet_ms * 1000.0))
            return out;
    }
}

std::string pass_reader::next(int seen) {
    for (;;) {
        auto r = server_.next_request(5);
        const double now = now_us();
        if (r) {
            // The first gap is measured from construction, later ones between records.
            longest_gap_us_ = std::max(longest_gap_us_, now - last_us_);
            last_us_ = now;
            return std::move(*r);
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        // 20e6 us is the 20 s hang limit since the last record.
        if (now - last_us_ > 20e6)
            fail("hang: no request for 20 s after pass " + std::to_string(seen) +
                 open_error_box_note());
    }
}

std::string open_error_box_note() {
    const HWND box = test::find_error_box(0);
    return box ? " (error box: " + utf8_of_ansi(test::error_box_text(box)) + ")" : "";
}

} // namespace bench
