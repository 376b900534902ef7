// Fuzz target: a message from the service's pipe through the reader, the way the service and
// its front ends take it. What the reader accepts must be exactly what the writer makes of it.
#include "auth/pipe_message.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the received size: any read past the end hits the sanitizer's red zone.
    std::unique_ptr<unsigned char[]> received(new unsigned char[size]);
    if (size)
        std::memcpy(received.get(), data, size);

    auth::pipe::message m;
    if (auth::pipe::read_message(received.get(), size, m) != auth::pipe::verdict::well_formed)
        return 0;
    // Throws (and so aborts) when the reader let through what the writer refuses.
    const std::vector<unsigned char> again = auth::pipe::write_message(m);
    if (again.size() != size || std::memcmp(again.data(), received.get(), size) != 0)
        std::abort();
    return 0;
}
