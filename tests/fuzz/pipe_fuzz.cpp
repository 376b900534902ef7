// Fuzz target: a message from the service's pipe through the reader, the way the service and
// its front ends take it, and through the service's reading of a front end's command. What the
// reader accepts must be exactly what the writer makes of it, and the command read must be the
// message's, nothing more.
#include "app/service_command.h"
#include "auth/pipe_message.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void same_bytes_or_abort(const auth::pipe::message& m, const unsigned char* data,
                         std::size_t size) {
    // Throws (and so aborts) when the reader let through what the writer refuses.
    const std::vector<unsigned char> again = auth::pipe::write_message(m);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
}

bool is_command(auth::pipe::type t) {
    return static_cast<unsigned>(t) >= 1 && static_cast<unsigned>(t) <= 5;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the received size: any read past the end hits the sanitizer's red zone.
    std::unique_ptr<unsigned char[]> received(new unsigned char[size]);
    if (size)
        std::memcpy(received.get(), data, size);

    auth::pipe::message m;
    const bool well_formed =
        auth::pipe::read_message(received.get(), size, m) == auth::pipe::verdict::well_formed;
    if (well_formed)
        same_bytes_or_abort(m, received.get(), size);

    service::command c;
    const bool command = service::read_command(received.get(), size, c);
    if (command != (well_formed && is_command(m.type)))
        std::abort();
    if (command) {
        const auth::pipe::message back =
            c.type == auth::pipe::type::connect
                ? auth::pipe::connect_message(c.login, c.password, c.save)
                : auth::pipe::message{c.type, {}};
        same_bytes_or_abort(back, received.get(), size);
    }
    return 0;
}
