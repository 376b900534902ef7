/*
 * Reads and writes the service's pipe messages against one table of shapes, so a type's field
 * count and one-byte field are checked the same way on both sides. read_message checks the header,
 * looks up the shape and splits the payload into fields, and only then runs check_fields.
 * write_message runs the same checks before it builds any bytes. The builders put the fields in
 * the order their readers expect.
 */
#include "auth/pipe_message.h"

#include "auth/exception.h"

namespace auth::pipe {

namespace {

// What each type carries: how many fields, and which of them is one byte no greater than
// `max_byte` (`byte_field` < 0: none).
struct shape {
    std::size_t fields;
    int byte_field;
    unsigned max_byte;
};

// The client states run from idle (0) to authorised (3).
constexpr unsigned max_state = static_cast<unsigned>(client_state::authorised);

bool shape_of(type t, shape& out) {
    switch (t) {
    case type::status:
    case type::connect_saved:
    case type::disconnect:
    case type::renew:
        // Commands with no fields have an empty payload: a status message is just the six header
        // bytes 00 00 00 00 01 00.
        out = {0, -1, 0};
        return true;
    case type::connect:
        // The third field, save, is one byte: 0 or 1.
        out = {3, 2, 1};
        return true;
    case type::state:
        // The first field is the state byte, up to max_state.
        out = {2, 0, max_state};
        return true;
    case type::server_message:
        out = {3, -1, 0};
        return true;
    case type::refused:
        out = {1, -1, 0};
        return true;
    }
    // A type number outside the enum, which the cast in read_message can produce, has no shape.
    return false;
}

unsigned read16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

std::size_t read32(const unsigned char* p) {
    return static_cast<std::size_t>(read16(p)) | static_cast<std::size_t>(read16(p + 2)) << 16;
}

void put16(std::vector<unsigned char>& out, std::size_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

verdict check_fields(const std::vector<std::string>& fields, const shape& s) {
    if (fields.size() != s.fields)
        return verdict::wrong_fields;
    for (const std::string& f : fields)
        if (f.size() > max_text_size)
            return verdict::wrong_fields;
    // byte_field indexes into fields, whose count was just checked.
    if (s.byte_field >= 0) {
        const std::string& f = fields[static_cast<std::size_t>(s.byte_field)];
        if (f.size() != 1)
            return verdict::wrong_fields;
        if (static_cast<unsigned char>(f[0]) > s.max_byte)
            return verdict::wrong_value;
    }
    return verdict::well_formed;
}

} // namespace

verdict read_message(const unsigned char* data, std::size_t size, message& out) {
    if (size < header_size)
        return verdict::short_header;
    const std::size_t length = read32(data);
    // size is at least header_size here, so the subtraction cannot wrap.
    if (length > max_payload_size || length != size - header_size)
        return verdict::wrong_length;
    const type t = static_cast<type>(read16(data + 4));
    shape s{};
    if (!shape_of(t, s))
        return verdict::unknown_type;

    std::vector<std::string> fields;
    const unsigned char* p = data + header_size;
    const unsigned char* const end = p + length;
    // Counted against the type as they are read, so a flood of empty fields stops early.
    while (p != end) {
        if (end - p < 2)
            return verdict::broken_fields;
        const std::size_t n = read16(p);
        p += 2;
        if (static_cast<std::size_t>(end - p) < n)
            return verdict::broken_fields;
        // A field beyond the type's count is refused before it is stored.
        if (fields.size() == s.fields)
            return verdict::wrong_fields;
        fields.emplace_back(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    const verdict v = check_fields(fields, s);
    if (v == verdict::well_formed)
        out = message{t, std::move(fields)};
    return v;
}

std::vector<unsigned char> write_message(const message& m) {
    shape s{};
    if (!shape_of(m.type, s) || check_fields(m.fields, s) != verdict::well_formed)
        EX_RAISE(c_exception, "Malformed pipe message.");
    std::vector<unsigned char> out(header_size);
    for (const std::string& f : m.fields) {
        put16(out, f.size());
        out.insert(out.end(), f.begin(), f.end());
    }
    const std::size_t length = out.size() - header_size;
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
    const auto t = static_cast<unsigned>(m.type);
    out[4] = static_cast<unsigned char>(t & 0xFF);
    out[5] = static_cast<unsigned char>(t >> 8);
    return out;
}

message state_message(client_state state, const std::string& failure_text) {
    return {type::state, {std::string(1, static_cast<char>(state)), failure_text}};
}

client_state state_of(const message& state) {
    // Only for a message that read_message accepted, which guarantees the first field is one byte
    // no greater than max_state.
    return static_cast<client_state>(static_cast<unsigned char>(state.fields[0][0]));
}

message connect_message(const std::string& login, const std::string& password, bool save) {
    // save becomes the byte 1 or 0, the only values the connect shape allows.
    return {type::connect, {login, password, std::string(1, save ? '\1' : '\0')}};
}

message refused_message(const std::string& text) {
    return {type::refused, {text}};
}

} // namespace auth::pipe
