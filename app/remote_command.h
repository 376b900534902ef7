// A command start speaks to the running copy of this logon session: WM_COPYDATA to its main
// window (found by its class) names the command; the window answers with the exit code and
// sends the line for people back to a message-only window of the command start.
#pragma once

#include "app/command_line.h"

#include <windows.h>

#include <optional>
#include <string>

namespace remote {

// dwData of a request: the tag with the command in its low byte; nothing else is accepted.
constexpr ULONG_PTR request_tag = 0x41430100;
// dwData of the reply that carries the line (UTF-16, no terminating zero).
constexpr ULONG_PTR reply_tag = 0x41430200;
// The window's answer: this flag with the exit code in the low byte. A window that does not
// know the request answers 0, which is not mistaken for "authorised".
constexpr LRESULT answered = 0x4100;
constexpr DWORD max_reply_bytes = 4096;
constexpr const wchar_t* reply_window_class = L"AuthClientReply-{5C0E2B7A-22D1-4E59-9A52}";
constexpr DWORD command_timeout_ms = 10000;

struct outcome {
    int exit_code;
    std::wstring line; // the first word for scripts, then the details
};

// Whether a copy holds the single-instance mutex of this logon session.
bool copy_running();

// Hands `command` to the running copy and waits for its answer, at most `timeout_ms` in all.
// Nothing when no copy runs.
std::optional<outcome> hand_over(remote_command command,
                                 DWORD timeout_ms = command_timeout_ms) noexcept;

// The line when nobody answered: "not-running ..." or "timeout ...".
std::wstring not_running_line();
std::wstring not_delivered_line();

// A string table entry as UTF-16; empty when there is none.
std::wstring wide_text(UINT id);

} // namespace remote
