/*
 * Turns a Windows error code into the system's message text in the ANSI code page, keeping any
 * line break the system puts at its end; code 0 gives an empty text.
 */
#include "support/system_error.h"

#include "support/win_handle.h"

std::string system_error_text(std::uint32_t code) {
    if (code == 0)
        return std::string();
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    // Owns the buffer the system allocated, so LocalFree runs on every return below, the failing
    // ones included.
    const unique_local<char> owned(buffer);
    if (length == 0 || buffer == nullptr)
        return std::string();
    return std::string(buffer, length);
}
