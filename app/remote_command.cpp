/*
 * Hands a command to the running copy and turns its answer into an exit code and a line. hand_over
 * polls for the copy's main window while the single-instance mutex shows that a copy exists. It
 * then makes a reply_window whose user data points at a local string and sends WM_COPYDATA
 * carrying the request tag and the command, with the reply window's handle as wParam. While the
 * copy handles that message it may send its line back to reply_proc, which fills the string. The
 * value it returns carries the answered flag and the exit code, and an empty line is replaced by a
 * first word derived from the code.
 */
#include "app/remote_command.h"

#include "app/application.h"
#include "res/resource.h"

#include <vector>

namespace remote {
namespace {

LRESULT CALLBACK reply_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // Null until the constructor has stored the line's address, so a message that arrives
        // before that is answered FALSE.
        auto* line = reinterpret_cast<std::wstring*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Only the one reply, of a sane size and whole characters.
        if (line && data && data->dwData == reply_tag && data->cbData <= max_reply_bytes &&
            data->cbData % sizeof(wchar_t) == 0 && (data->lpData || data->cbData == 0)) {
            // The length is in characters, so 8 bytes give 4 characters; no terminating zero is
            // expected or copied.
            line->assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            return TRUE;
        }
        return FALSE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window that receives the line; gone with the object.
class reply_window {
public:
    explicit reply_window(std::wstring& line) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = reply_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = reply_window_class;
        RegisterClassExW(&window_class); // fails harmlessly when registered already
        window_ = CreateWindowExW(0, reply_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (window_)
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&line));
    }
    ~reply_window() {
        if (window_)
            DestroyWindow(window_);
    }
    reply_window(const reply_window&) = delete;
    reply_window& operator=(const reply_window&) = delete;
    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// Used only when the copy sent no line. For status, any code other than the three named ones reads
// as idle; for every other command, any code but exit_done reads as refused.
const wchar_t* first_word(int exit_code, remote_command command) {
    if (command == remote_command::status) {
        switch (exit_code) {
        case exit_authorised:
            return L"authorised";
        case exit_busy:
            return L"busy";
        case exit_error:
            return L"error";
        default:
            return L"idle";
        }
    }
    return exit_code == exit_done ? L"done" : L"refused";
}

} // namespace

std::wstring wide_text(UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text, which is
    // not zero-terminated, so the returned length bounds the copy.
    const int length =
        LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

bool copy_running() {
    if (const unique_handle mutex{
            OpenMutexA(SYNCHRONIZE, FALSE, c_application::instance_mutex_name)})
        return true;
    return GetLastError() == ERROR_ACCESS_DENIED; // held by a copy with other rights
}

std::wstring not_running_line() {
    return L"not-running " + wide_text(IDS_NOT_RUNNING);
}

std::wstring not_delivered_line() {
    return L"timeout " + wide_text(IDS_NOT_DELIVERED);
}

std::optional<outcome> hand_over(remote_command command, DWORD timeout_ms) noexcept {
    try {
        // One deadline covers both the search for the window and the delivery, so the whole call
        // stays within timeout_ms.
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        const auto left = [&]() -> DWORD {
            const ULONGLONG now = GetTickCount64();
            return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        };
        HWND main = FindWindowA(MAIN_WINDOW_CLASS, nullptr);
        // A copy that is starting holds the mutex a moment before its window exists.
        while (!main) {
            // No mutex means no copy at all, and the caller may then start one itself.
            if (!copy_running())
                return std::nullopt;
            if (left() == 0)
                return outcome{exit_not_delivered, not_delivered_line()};
            Sleep(50);
            main = FindWindowA(MAIN_WINDOW_CLASS, nullptr);
        }

        std::wstring line;
        const reply_window reply(line);
        // The copy reads the command from dwData alone; no data bytes are sent.
        COPYDATASTRUCT request{request_tag | static_cast<ULONG_PTR>(command), 0, nullptr};
        DWORD_PTR result = 0;
        // Not SMTO_BLOCK: the reply arrives while this thread waits here. A copy that is still
        // initialising leaves the request unanswered: asked again until the time is up.
        for (;;) {
            result = 0;
            // At least 1 ms is passed, so each attempt stays bounded even once the deadline has
            // been reached.
            if (!SendMessageTimeoutW(main, WM_COPYDATA, reinterpret_cast<WPARAM>(reply.get()),
                                     reinterpret_cast<LPARAM>(&request), SMTO_ABORTIFHUNG,
                                     left() ? left() : 1, &result))
                return outcome{exit_not_delivered, not_delivered_line()};
            // For a result of 0x4103, say, masking off the low byte leaves 0x4100, which equals
            // answered, and the code is 3. Any other result, 0 included, is retried.
            if ((static_cast<LRESULT>(result) & ~LRESULT{0xFF}) == answered)
                break;
            if (left() == 0)
                return outcome{exit_not_delivered, not_delivered_line()};
            Sleep(50);
        }
        const int code = static_cast<int>(result & 0xFF);
        // A code above exit_refused is not one the copy gives, so it is reported as undelivered.
        if (code > exit_refused)
            return outcome{exit_not_delivered, not_delivered_line()};
        if (line.empty())
            line = first_word(code, command);
        return outcome{code, line};
    } catch (...) {
        return outcome{exit_not_delivered, not_delivered_line()};
    }
}

} // namespace remote
