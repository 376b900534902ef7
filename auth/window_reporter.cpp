/*
 * Turns the worker's reports into messages to the environment's main window: states and waiting
 * server messages go by SendMessageA, and failures appear as an error box. Every path reads the
 * environment pointer through main_window or detached, so after detach nothing is sent or shown.
 */
#include "auth/window_reporter.h"

#include "auth/messages.h"
#include "env/env.h"

namespace auth {

void c_window_reporter::state_changed(client_state state) {
    send(WM_CLIENT_STATE, state_lparam(state));
}

void c_window_reporter::server_message_waiting() {
    send(WM_SERVER_INFO, 0);
}

void c_window_reporter::failed(const std::string& text) {
    // A client that is gone has nobody to tell.
    if (!detached())
        MessageBoxA(main_window(), text.c_str(), "Ошибка", MB_ICONERROR);
}

void c_window_reporter::detach() {
    std::lock_guard<std::mutex> lock(env_guard_);
    env_ = nullptr;
}

bool c_window_reporter::detached() const {
    std::lock_guard<std::mutex> lock(env_guard_);
    return env_ == nullptr;
}

HWND c_window_reporter::main_window() const {
    std::lock_guard<std::mutex> lock(env_guard_);
    return env_ ? env_->main_window.load() : nullptr;
}

void c_window_reporter::send(UINT message, LPARAM lparam) const {
    // A null handle, after detach or while the environment holds no window, drops the message.
    if (const HWND window = main_window())
        SendMessageA(window, message, 0, lparam);
}

} // namespace auth
