#include "app/commands_to_service.h"

#include "app/status_answer.h"

#include "app/service_connection.h"
#include "app/service_manager.h"
#include "auth/messages.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/wide_text.h"

namespace commands_to_service {

namespace {

namespace pipe = auth::pipe;
using service_connection::c_connection;

// How long a command waits for a pipe that a service starting up has not opened yet.
constexpr DWORD pipe_wait_ms = 3000;

class c_deadline {
public:
    explicit c_deadline(DWORD milliseconds) : until_(GetTickCount64() + milliseconds) {}
    DWORD left() const {
        const ULONGLONG now = GetTickCount64();
        return now >= until_ ? 0 : static_cast<DWORD>(until_ - now);
    }

private:
    ULONGLONG until_;
};

struct published {
    auth::client_state state = auth::client_state::idle;
    std::string failure_text;
};

// "WORD сервер HOST:PORT, TCP", with the reason in `error`: the server is the computer's.
std::wstring details_line(const wchar_t* word, const published& now) {
    const env::c_env environment(nullptr, env::c_env::scope::machine);
    const int protocol = environment.value(env::setting::AUTH_PROTOCOL).get_int();
    std::wstring line = std::wstring(word) + L" " + remote::wide_text(IDS_SERVER_WORD) + L" " +
                        to_wide(environment.value(env::setting::AUTH_SERVER).get_str(), CP_ACP) +
                        L":" +
                        to_wide(environment.value(env::setting::AUTH_PORT).get_str(), CP_ACP) +
                        L", " + (protocol == env::protocol_udp ? L"UDP" : L"TCP");
    const std::wstring why = one_line(now.failure_text);
    if (now.state == auth::client_state::error && !why.empty())
        line += L": " + why;
    return line;
}

remote::outcome not_running(UINT reason) {
    return {exit_not_running, L"not-running " + remote::wide_text(reason)};
}

remote::outcome not_delivered() {
    return {exit_not_delivered, remote::not_delivered_line()};
}

// The next `state` or `refused` message; the server messages in between are for front ends.
std::optional<pipe::message> next_answer(c_connection& connection, const c_deadline& deadline) {
    for (;;) {
        pipe::message message;
        if (connection.read(message, nullptr, deadline.left()) != c_connection::got::message)
            return std::nullopt;
        if (message.type == pipe::type::state || message.type == pipe::type::refused)
            return message;
    }
}

published read_state(const pipe::message& message) {
    return {pipe::state_of(message), message.fields[1]};
}

// After `connect_saved`: waits for `authorised` or `error`, or `idle` once the worker has been
// busy. The answer itself may still show the state before the start.
remote::outcome connect_outcome(c_connection& connection, published now,
                                const c_deadline& deadline) {
    bool seen_busy = now.state == auth::client_state::busy;
    if (now.state == auth::client_state::authorised)
        return {exit_done, details_line(L"done", now)};
    for (;;) {
        const std::optional<pipe::message> message = next_answer(connection, deadline);
        if (!message) // the time is up: what holds now, as "--status" would say it
            return {status_exit_code(now.state), details_line(state_word(now.state), now)};
        if (message->type != pipe::type::state)
            continue;
        now = read_state(*message);
        if (now.state == auth::client_state::authorised)
            return {exit_done, details_line(L"done", now)};
        if (now.state == auth::client_state::error ||
            (now.state == auth::client_state::idle && seen_busy))
            return {exit_error, details_line(L"error", now)};
        seen_busy = seen_busy || now.state == auth::client_state::busy;
    }
}

pipe::type request_for(remote_command command) {
    switch (command) {
    case remote_command::connect:
        return pipe::type::connect_saved;
    case remote_command::disconnect:
        return pipe::type::disconnect;
    case remote_command::renew:
        return pipe::type::renew;
    default:
        return pipe::type::status;
    }
}

remote::outcome ask(remote_command command, const c_deadline& deadline) {
    std::unique_ptr<c_connection> connection;
    service_connection::open_result result = c_connection::open(connection);
    const c_deadline pipe_deadline(std::min(pipe_wait_ms, deadline.left()));
    while (result == service_connection::open_result::no_pipe && pipe_deadline.left() > 0) {
        Sleep(100); // a service that is starting opens its pipe in a moment
        result = c_connection::open(connection);
    }
    if (result == service_connection::open_result::impostor)
        return not_running(IDS_SERVICE_IMPOSTOR);
    if (result != service_connection::open_result::connected)
        return not_running(IDS_SERVICE_NOT_RUNNING);

    // The service speaks first: its state, then the messages it kept for front ends.
    if (!next_answer(*connection, deadline))
        return not_delivered();
    if (!connection->write({request_for(command), {}}, nullptr, deadline.left()))
        return not_running(IDS_SERVICE_NOT_RUNNING);
    const std::optional<pipe::message> answer = next_answer(*connection, deadline);
    if (!answer)
        return not_delivered();
    if (answer->type == pipe::type::refused)
        return {exit_refused, L"refused " + one_line(answer->fields[0])};
    const published now = read_state(*answer);
    switch (command) {
    case remote_command::status:
        return {status_exit_code(now.state), details_line(state_word(now.state), now)};
    case remote_command::connect:
        return connect_outcome(*connection, now, deadline);
    default:
        return {exit_done, details_line(L"done", now)};
    }
}

} // namespace

std::optional<remote::outcome> carry_out(remote_command command, DWORD timeout_ms) noexcept {
    try {
        if (command == remote_command::none || command == remote_command::exit ||
            !service_manager::installed())
            return std::nullopt;
        return ask(command, c_deadline(timeout_ms));
    } catch (...) {
        return not_delivered();
    }
}

} // namespace commands_to_service
