// The messages between the service and its front ends over the service's pipe. Each message is
// one pipe message: a header (the payload's length, 4 bytes, and the type, 2 bytes, both little
// endian) and a payload of fields, each a 2-byte little-endian length and that many bytes.
// The reader takes nothing on trust: a message whose length, type, fields or values are not
// exactly what its type allows is refused whole, and the connection that sent it is dropped.
#pragma once

#include "auth/state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace auth::pipe {

constexpr std::size_t header_size = 6;
// Bounds the reader's buffer: the largest payload of any type, with room to spare.
constexpr std::size_t max_payload_size = 16384;
constexpr std::size_t max_message_size = header_size + max_payload_size;
// A server message's header, data and parameters, and a login or a password, are each bounded.
constexpr std::size_t max_text_size = 4096;

enum class type : std::uint16_t {
    // From a front end.
    status = 1,        // no fields: answer with the state
    connect = 2,       // login, password, save (one byte, 0 or 1)
    connect_saved = 3, // no fields: connect with the saved credentials
    disconnect = 4,    // no fields
    renew = 5,         // no fields
    // From the service.
    state = 0x81,          // state (one byte, idle to authorised), failure text
    server_message = 0x82, // header, data, params
    refused = 0x83,        // text for people: the command was not carried out, and why
};

struct message {
    pipe::type type{};
    std::vector<std::string> fields;
};

enum class verdict {
    well_formed,
    short_header,  // fewer bytes than a header
    wrong_length,  // the header's length is not the payload received, or is over the bound
    unknown_type,  // no such type
    broken_fields, // a field runs past the end, or bytes follow the last field
    wrong_fields,  // not the number of fields the type has, or one too long
    wrong_value,   // a one-byte field holds a value its type does not allow
};

// Checks one received message and, when it is well formed, fills `out`. `out` is left as it
// was otherwise.
verdict read_message(const unsigned char* data, std::size_t size, message& out);

// The bytes of `m`. Raises ex::c_exception for a message the reader would refuse, so that what
// is sent is always what is read.
std::vector<unsigned char> write_message(const message& m);

// The messages that carry a number, built and read.
message state_message(client_state state, const std::string& failure_text);
// The state that a valid `state` message carries.
client_state state_of(const message& state);
message connect_message(const std::string& login, const std::string& password, bool save);
message refused_message(const std::string& text);

} // namespace auth::pipe
