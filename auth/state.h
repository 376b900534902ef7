// The client's states, as the window message and the service's pipe carry them.
#pragma once

namespace auth {

// The values are those on the pipe (one byte) and in the window message's lParam: they never
// change.
enum class client_state : unsigned char {
    idle = 0,       // no worker runs
    busy = 1,       // first authorization or disconnect exchange; every failure is fatal
    error = 2,      // an exchange after a success failed; the worker keeps retrying
    authorised = 3, // the server accepted the encrypted random message
};

} // namespace auth
