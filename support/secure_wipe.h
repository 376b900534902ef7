// Zeros over a secret (a key, its schedule, a password) that the compiler may not drop as a
// store nobody reads; the portable counterpart of SecureZeroMemory.
#pragma once

#include <cstddef>

inline void secure_wipe(void* data, std::size_t size) {
    volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
    while (size--)
        *byte++ = 0;
}
