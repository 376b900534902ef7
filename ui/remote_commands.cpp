/*
 * Answers command requests that another program sends to the main window as WM_COPYDATA.
 * answer_remote_command checks the tag and the empty payload, carry_out acts as the window's own
 * buttons would, and send_line returns one UTF-16 line to a window of the reply class. The
 * file-scope values are shared: `accepting` stays false until accept_remote_commands is called, so
 * any earlier request returns 0. note_client_state records when the state last changed, and
 * details_line prints that time after the "since" word.
 */
#include "ui/remote_commands.h"

#include "app/status_answer.h"

#include "app/application.h"
#include "app/remote_command.h"
#include "auth/access.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/wide_text.h"

#include <optional>

namespace {

// Set only by accept_remote_commands and never cleared here; while it is false every request
// returns 0 and no line is sent.
bool accepting = false;
std::optional<auth::client_state> noted_state; // none before the first report
// Local time of the last change of noted_state; it is printed only while the client is not idle.
SYSTEMTIME noted_since{};

std::wstring from_ansi(const std::string& text) {
    return to_wide(text, CP_ACP);
}

// What the user is told of a failure, on one line.
std::wstring failure_text() {
    return one_line(app->client ? app->client->failure_text() : std::string());
}

auth::client_state client_state() {
    return app && app->client ? app->client->state() : auth::client_state::idle;
}

bool closing() {
    return !app->environment || !app->environment->main_window.load();
}

std::wstring since_text() {
    wchar_t text[32];
    // Two-digit fields and a four-digit year make 19 characters plus the terminator, well inside
    // the 32-character buffer.
    wsprintfW(text, L"%02u.%02u.%04u %02u:%02u:%02u", noted_since.wDay, noted_since.wMonth,
              noted_since.wYear, noted_since.wHour, noted_since.wMinute, noted_since.wSecond);
    return text;
}

// Both error and authorised count as running, so disconnect and renew are allowed in either and
// refused in idle and busy.
bool running(auth::client_state state) {
    return state == auth::client_state::error || state == auth::client_state::authorised;
}

struct answer {
    int exit_code;
    std::wstring line;
};

answer refused(UINT reason) {
    return {exit_refused, L"refused " + remote::wide_text(reason)};
}

answer carry_out(HWND window, remote_command command) {
    // The state is read once, so every check in a case sees the same value.
    const auth::client_state state = client_state();
    switch (command) {
    case remote_command::status:
        return {status_exit_code(state), state_line()};
    case remote_command::connect: {
        if (state != auth::client_state::idle)
            return refused(IDS_ALREADY_RUNNING);
        // Only the length of the password field is read, never its text.
        if (GetWindowTextLengthA(GetDlgItem(window, IDC_PASSWORD)) == 0)
            return refused(IDS_NO_PASSWORD);
        // As a click on "Подключить", with the fields as they are.
        const HWND button = GetDlgItem(window, IDC_CONNECT);
        // SendMessageA runs the button's handler before it returns, so the reply line is built
        // after the click has been handled.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return {exit_done, details_line(L"done")};
    }
    case remote_command::disconnect:
        if (!running(state)) // "Отключить" is disabled then
            return refused(IDS_NOT_CONNECTED);
        app->client->stop(0);
        return {exit_done, details_line(L"done")};
    case remote_command::renew:
        if (!running(state))
            return refused(IDS_NOT_CONNECTED);
        app->client->resumed();
        return {exit_done, details_line(L"done")};
    case remote_command::exit:
        // As "Выход": the close saves the choices; it runs once this answer is on its way.
        PostMessageA(window, WM_CLOSE, 0, 0);
        return {exit_done, L"done"};
    case remote_command::none:
        break;
    }
    return refused(IDS_NOT_CONNECTED);
}

// Only our own reply window gets the line: a request cannot make us send text to any window.
bool is_reply_window(HWND window) {
    wchar_t name[64] = {};
    return window && IsWindow(window) && GetClassNameW(window, name, 64) &&
           lstrcmpW(name, remote::reply_window_class) == 0;
}

void send_line(HWND window, HWND reply_to, std::wstring line) {
    if (!is_reply_window(reply_to))
        return;
    // The limit is in bytes and is halved to UTF-16 units; for example, 1000 bytes would allow 500
    // characters, and the rest of the line is dropped.
    const size_t most = remote::max_reply_bytes / sizeof(wchar_t);
    if (line.size() > most)
        line.resize(most);
    // No terminator is sent: cbData counts only the characters, so the receiver has to use the
    // length.
    COPYDATASTRUCT reply{remote::reply_tag, static_cast<DWORD>(line.size() * sizeof(wchar_t)),
                         const_cast<wchar_t*>(line.data())};
    DWORD_PTR ignored = 0;
    // WM_COPYDATA takes the sender as WPARAM; SMTO_ABORTIFHUNG and the 2000 ms limit keep a hung
    // reply window from stalling this one, and the result is not looked at.
    SendMessageTimeoutW(reply_to, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                        reinterpret_cast<LPARAM>(&reply), SMTO_ABORTIFHUNG, 2000, &ignored);
}

} // namespace

void accept_remote_commands() {
    accepting = true;
}

void note_client_state(auth::client_state state) {
    // Only a change restarts the clock, so repeated reports of the same state keep the first time;
    // the empty optional makes the first report count.
    if (state != noted_state) {
        noted_state = state;
        GetLocalTime(&noted_since);
    }
}

std::wstring details_line(const wchar_t* word) {
    // This dereferences app->environment; answer_remote_command calls closing() before carry_out,
    // which refuses when it is missing.
    const env::c_env& environment = *app->environment;
    const int protocol = environment.value(env::setting::AUTH_PROTOCOL).get_int();
    std::wstring line = std::wstring(word) + L" " + remote::wide_text(IDS_SERVER_WORD) + L" " +
                        from_ansi(environment.value(env::setting::AUTH_SERVER).get_str()) + L":" +
                        from_ansi(environment.value(env::setting::AUTH_PORT).get_str()) + L", " +
                        (protocol == env::protocol_udp ? L"UDP" : L"TCP");
    const auth::client_state state = client_state();
    if (state != auth::client_state::idle)
        line += L", " + remote::wide_text(IDS_SINCE_WORD) + L" " + since_text();
    // In error the reason, as the tray tip gives it; otherwise the last failure, if any.
    const std::wstring why = failure_text();
    // For example, with the failure "timeout", the error state ends with ": timeout", while idle
    // after a failure ends with "; " + the last-failure word + ": timeout".
    if (state == auth::client_state::error && !why.empty())
        line += L": " + why;
    else if (!why.empty())
        line += L"; " + remote::wide_text(IDS_LAST_FAILURE) + L": " + why;
    return line;
}

std::wstring state_line() {
    return details_line(state_word(client_state()));
}

LRESULT answer_remote_command(HWND window, HWND reply_to, const COPYDATASTRUCT* data) {
    // Another program's input: the tag, a known command and no payload, or nothing is done.
    if (!data || (data->dwData & ~ULONG_PTR{0xFF}) != remote::request_tag || data->cbData != 0)
        return 0;
    const auto command = static_cast<remote_command>(data->dwData & 0xFF);
    // Values outside status..exit are dropped here, so none never reaches carry_out.
    if (!accepting || command < remote_command::status || command > remote_command::exit)
        return 0;
    // While closing, every command is refused, status included.
    answer result = closing() ? refused(IDS_CLOSING) : carry_out(window, command);
    send_line(window, reply_to, result.line);
    return remote::answered | result.exit_code;
}
