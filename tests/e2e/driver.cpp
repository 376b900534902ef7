/*
 * Helpers that let the tests drive another process's windows without hanging. Every message to
 * that process goes through `send`, which gives up after 10 s, and every wait polls through
 * `test::pump_until` with a deadline. `main_window` and `wait_record` poll until something
 * appears, `click` and `end_session` replay what a user or the system would send, and
 * `coloured_globe_pixels` reads the painted screen.
 */
#include "tests/e2e/driver.h"

#include "tests/common/auth_server.h"
#include "tests/common/message_pump.h"

#include <algorithm>

#ifndef AUTHCLIENT_EXE_PATH
#error "AUTHCLIENT_EXE_PATH must name the AuthClient.exe under test"
#endif

namespace e2e {

namespace {

// A message to a window of another process that cannot hang the test.
LRESULT send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    // A hung target, a timeout and a window that really answered 0 all come back as 0, so callers
    // cannot tell them apart.
    if (!SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 10000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

std::string window_text(HWND window) {
    char text[2048] = {};
    send(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    // The buffer starts zeroed, so a failed send gives an empty string.
    return text;
}

} // namespace

std::string program_path() {
    return test::windows_path(AUTHCLIENT_EXE_PATH);
}

HWND client_process::main_window(DWORD timeout_ms) const {
    HWND found = nullptr;
    test::pump_until(
        [&] {
            found = test::window_of(id(), MAIN_WINDOW_CLASS);
            // Stops as soon as the process has ended, so a copy that quits at start does not cost
            // the whole timeout.
            return found != nullptr || !running();
        },
        timeout_ms);
    return found;
}

bool checked(HWND main, int id) {
    // A missing control or a timed-out send reads as unchecked.
    return send(GetDlgItem(main, id), BM_GETCHECK) == BST_CHECKED;
}

std::string control_text(HWND main, int id) {
    return window_text(GetDlgItem(main, id));
}

void click(HWND main, int id) {
    // As a user clicks: on the window in front. A button of a window in the back is activated by
    // its own press, loses the mouse capture to that activation, and the click is lost.
    SetForegroundWindow(main);
    test::pump_until([&] { return GetForegroundWindow() == main; }, 5000);
    send(GetDlgItem(main, id), BM_CLICK);
}

LRESULT end_session(HWND main, bool ending) {
    const LRESULT answer = send(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    // WM_ENDSESSION goes out only after the query has been answered, as the system does it.
    send(main, WM_ENDSESSION, ending, ENDSESSION_LOGOFF);
    return answer;
}

std::optional<int> coloured_globe_pixels(HWND main) {
    RECT r;
    if (!GetWindowRect(GetDlgItem(main, IDC_PICTURE), &r))
        return std::nullopt;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 3 || height <= 0)
        return std::nullopt;
    // Another program's window (a message box of a test running beside this one) may cover it.
    const int left = r.left + width * 2 / 3;
    // The four corners of that third and its centre; any probe whose root window is another window
    // means the area is covered.
    for (const POINT p :
         {POINT{left, r.top}, POINT{r.right - 1, r.top}, POINT{left, r.bottom - 1},
          POINT{r.right - 1, r.bottom - 1}, POINT{(left + r.right) / 2, (r.top + r.bottom) / 2}})
        if (GetAncestor(WindowFromPoint(p), GA_ROOT) != main)
            return std::nullopt;

    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row y start at byte y * width * 4.
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::optional<int> count;
    if (bitmap && bits) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
            // Makes sure the blit has reached the DIB memory before the bytes are read.
            GdiFlush();
            const auto* pixels = static_cast<const unsigned char*>(bits);
            int coloured = 0;
            for (int y = 0; y < height; ++y)
                for (int x = width * 2 / 3; x < width; ++x) {
                    // Each 32-bit pixel is blue, green, red, then an ignored byte.
                    const unsigned char* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
                    const int high = std::max({p[0], p[1], p[2]});
                    const int low = std::min({p[0], p[1], p[2]});
                    // Counts a pixel when its strongest and weakest channels differ by more than
                    // 60: grey (128,128,128) gives 0, while (200,120,40) gives 160 and counts.
                    coloured += high - low > 60;
                }
            count = coloured;
        }
        // The original bitmap goes back into the DC before this one is deleted.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return count;
}

std::optional<std::string> wait_record(test_auth_server& server, std::vector<std::string>& seen,
                                       const std::function<bool(const std::string&)>& match,
                                       DWORD timeout_ms, const std::function<void()>& meanwhile) {
    std::optional<std::string> found;
    test::pump_until(
        [&] {
            if (meanwhile)
                meanwhile();
            // A zero wait only takes what has already arrived; records after a match stay on the
            // server for the next call.
            while (auto record = server.next_request(0)) {
                seen.push_back(*record);
                if (match(*record)) {
                    found = record;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    // Empty on timeout; `seen` keeps every record taken either way.
    return found;
}

} // namespace e2e
