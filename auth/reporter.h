// Where the worker's news goes: its state, the server's messages, the failure that ended it.
// The per-user program reports to its main window; a front end that is not a window may take
// the same news elsewhere, so the worker never names its audience.
#pragma once

#include "auth/state.h"

#include <string>

namespace auth {

class c_reporter {
public:
    virtual ~c_reporter() = default;

    // The client's state changed (or its failure text did, while the state stays `error`).
    virtual void state_changed(client_state state) = 0;
    // A server message has been queued in the client; the audience takes the queue when it can.
    virtual void server_message_waiting() = 0;
    // The worker ended on a failure that nobody retries; `text` is what the user is told.
    virtual void failed(const std::string& text) = 0;
    // The audience is going away while a worker may still run: from now on nothing reaches it.
    virtual void detach() = 0;
    virtual bool detached() const = 0;
};

} // namespace auth
