/*
 * Turns a received pipe message into a command the service carries out, decides whether the caller
 * may give it, and names it for the log. It depends only on the message reader, not on the pipe
 * itself.
 */
#include "app/service_command.h"

namespace service {

using auth::pipe::type;

bool read_command(const unsigned char* data, std::size_t size, command& out) {
    auth::pipe::message m;
    if (auth::pipe::read_message(data, size, m) != auth::pipe::verdict::well_formed)
        return false;
    switch (m.type) {
    case type::connect:
        // The reader has checked three fields, the last one byte of 0 or 1.
        out = command{m.type, std::move(m.fields[0]), std::move(m.fields[1]), m.fields[2][0] == 1};
        return true;
    case type::status:
    case type::connect_saved:
    case type::disconnect:
    case type::renew:
        // These commands carry no fields, so login and password stay empty and save is false.
        out = command{m.type, {}, {}, false};
        return true;
    // Messages that the service sends to front ends are never accepted as commands.
    case type::state:
    case type::server_message:
    case type::refused:
        break;
    }
    return false;
}

bool permitted(type t, bool caller_is_admin, bool settings_protected) {
    // A non-administrator with the settings protected may still ask for status, connect_saved or
    // renew, but not connect or disconnect.
    if (caller_is_admin || !settings_protected)
        return true;
    return t != type::connect && t != type::disconnect;
}

const char* command_word(type t) {
    switch (t) {
    case type::status:
        return "status";
    case type::connect:
        return "connect";
    case type::connect_saved:
        return "connect_saved";
    case type::disconnect:
        return "disconnect";
    case type::renew:
        return "renew";
    case type::state:
    case type::server_message:
    case type::refused:
        break;
    }
    return "?";
}

} // namespace service
