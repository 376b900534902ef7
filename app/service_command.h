// What a front end asks of the service over its pipe, and who may ask it. Portable: the pipe's
// bytes come in already received, the caller's rights already known.
#pragma once

#include "auth/pipe_message.h"

#include <cstddef>
#include <string>

namespace service {

struct command {
    auth::pipe::type type{}; // status, connect, connect_saved, disconnect or renew
    std::string login;       // connect only, as the front end holds it (ANSI code page)
    std::string password;    // connect only
    bool save = false;       // connect only: keep them for the next starts too
};

// One received pipe message, which must be a well-formed command of a front end (a message the
// service itself sends is none). False otherwise: the front end that sent it is dropped. `out`
// is left as it was then.
bool read_command(const unsigned char* data, std::size_t size, command& out);

// Whether a caller may give `type`: with the computer's settings protected, only an
// administrator may give the service other credentials or disconnect the computer.
bool permitted(auth::pipe::type type, bool caller_is_admin, bool settings_protected);

// The command's word, for the log.
const char* command_word(auth::pipe::type type);

} // namespace service
