/*
 * Asks GetModuleFileNameW for this program's path, doubling the buffer from MAX_PATH until the
 * answer fits; the result is empty on failure.
 */
#include "support/program_path.h"

#include <windows.h>

#include <vector>

std::wstring program_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        // A length equal to the buffer size means the path was cut, so only a shorter length
        // proves the whole path is there.
        if (length < path.size())
            return std::wstring(path.data(), length);
        // Cut short: the system filled the buffer.
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}
