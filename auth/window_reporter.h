// The per-user program's audience: the main window that the environment holds.
#pragma once

#include "auth/reporter.h"

#include <windows.h>

#include <mutex>

namespace env {
class c_env;
}

namespace auth {

class c_window_reporter final : public c_reporter {
public:
    explicit c_window_reporter(const env::c_env* environment) : env_(environment) {}

    // WM_CLIENT_STATE with the state in lParam.
    void state_changed(client_state state) override;
    // WM_SERVER_INFO with nothing in it: the window takes the messages from the client.
    void server_message_waiting() override;
    // An error box owned by the main window.
    void failed(const std::string& text) override;
    void detach() override;
    bool detached() const override;

private:
    HWND main_window() const;
    void send(UINT message, LPARAM lparam) const;

    // Guards only the pointer, never a send: the handle is copied and the lock let go, since
    // the window's thread may be detaching at that very moment.
    mutable std::mutex env_guard_;
    const env::c_env* env_;
};

} // namespace auth
