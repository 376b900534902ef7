// One connection to the service's pipe: opened only when the pipe's server is the running
// service, then whole messages (auth/pipe_message.h) written and read, every wait bounded by a
// stop event. A message that the reader refuses, or one too big, ends the connection.
#pragma once

#include "auth/pipe_message.h"
#include "support/win_handle.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace service_connection {

enum class open_result {
    connected,
    not_running, // the service is not installed or not running
    no_pipe,     // it runs, but its pipe is not there (yet) or busy
    impostor,    // another process serves a pipe of that name: nothing was sent to it
    failed,      // the system refused the connection
};

class c_connection {
public:
    // Connects to the pipe and checks that its server process is the running service before
    // anything is sent; `out` holds the connection when the result is `connected`.
    static open_result open(std::unique_ptr<c_connection>& out);

    ~c_connection(); // a read that is under way is cancelled first
    c_connection(const c_connection&) = delete;
    c_connection& operator=(const c_connection&) = delete;

    // Writes one message; false when the connection broke, `stop` was set or the time ran out.
    bool write(const auth::pipe::message& message, HANDLE stop, DWORD timeout_ms);

    // A read in the background: `begin_read` starts one (false: the connection broke), the
    // event is set once it has completed, and `end_read` takes its message (false: the
    // connection must go, broken or sent something the reader refuses).
    bool begin_read();
    HANDLE read_event() const { return read_event_.get(); }
    bool end_read(auth::pipe::message& out);

    enum class got { message, stopped, timed_out, broken };
    // A read that waits for its message, for `stop` or for the time-out.
    got read(auth::pipe::message& out, HANDLE stop, DWORD timeout_ms);

private:
    explicit c_connection(unique_handle pipe);

    unique_handle pipe_;
    unique_handle read_event_;
    unique_handle write_event_;
    OVERLAPPED read_{};
    bool reading_ = false;
    std::vector<unsigned char> buffer_;
};

} // namespace service_connection
