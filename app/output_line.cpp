#include "app/output_line.h"

#include "support/wide_text.h"
#include "support/win_handle.h"

namespace {

bool write_console(HANDLE console, const std::wstring& text) {
    DWORD written = 0;
    return WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr) != FALSE;
}

bool write_bytes(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
               FALSE &&
           written == bytes.size();
}

// The console of the program that started this one, for a start from cmd.exe without
// redirection: such a window program gets no standard handles at all.
bool write_parent_console(const std::wstring& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    bool done = false;
    if (const unique_handle console{CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr)})
        done = write_console(console.get(), text);
    FreeConsole();
    return done;
}

} // namespace

void write_output_line(const std::wstring& line) noexcept {
    try {
        const std::wstring text = line + L"\r\n";
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out && out != INVALID_HANDLE_VALUE) {
            if (GetFileType(out) == FILE_TYPE_CHAR) {
                // An inherited console handle (the companion's): a window program may only
                // write to it once it is attached to that console.
                if (write_console(out, text) || write_parent_console(text))
                    return;
            }
            if (write_bytes(out, to_utf8(text)))
                return;
        }
        write_parent_console(text);
    } catch (...) {
        // Nowhere to write: the exit code still tells.
    }
}

void release_standard_handles() noexcept {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const unique_handle handle(GetStdHandle(which));
        SetStdHandle(which, nullptr);
    }
}
