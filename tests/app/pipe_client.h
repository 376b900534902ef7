// The test's end of the service's pipe: opens \\.\pipe\AuthClient as a front end does, sends
// commands and reads what the service sends, every wait bounded.
#pragma once

#include "auth/pipe_message.h"
#include "support/win_handle.h"

#include <windows.h>

#include <optional>
#include <vector>

class test_pipe_client {
public:
    // Opens the pipe, waiting up to `timeout_ms` for the service to serve it; throws
    // std::runtime_error when it does not.
    explicit test_pipe_client(int timeout_ms = 30000);
    ~test_pipe_client();
    test_pipe_client(const test_pipe_client&) = delete;
    test_pipe_client& operator=(const test_pipe_client&) = delete;

    HANDLE handle() const { return pipe_.get(); }

    // One pipe message of exactly these bytes; false when the pipe is gone.
    bool send_bytes(const std::vector<unsigned char>& bytes);
    bool send(const auth::pipe::message& m) { return send_bytes(auth::pipe::write_message(m)); }

    // The next message, or nothing within the time or once the pipe is gone (see `closed`).
    // A message that the reader refuses throws.
    std::optional<auth::pipe::message> next(int timeout_ms);
    // Reads until a `state` message with this state comes; the messages passed on the way are
    // kept in `passed`.
    std::optional<auth::pipe::message> wait_state(auth::client_state state, int timeout_ms);
    // Reads until a message of this type comes.
    std::optional<auth::pipe::message> wait_type(auth::pipe::type t, int timeout_ms);

    bool closed() const { return closed_; }
    DWORD error() const { return error_; } // why it closed
    std::vector<auth::pipe::message> passed;

private:
    unique_handle pipe_;
    unique_handle event_;
    bool closed_ = false;
    DWORD error_ = 0;
};

using auth::pipe::state_of;
