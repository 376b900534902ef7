// What the main window drives to keep the computer's access open: a worker of its own (the
// per-user program) or the service's, through its pipe. Both report to the window alike
// (WM_CLIENT_STATE, WM_SERVER_INFO, an error box), so the window does not tell them apart.
#pragma once

#include "auth/messages.h"

#include <string>
#include <vector>

class c_logger;

namespace auth {

class c_access {
public:
    virtual ~c_access() = default;

    // Connects with the login and password that the environment holds. `at_logon`: the
    // start-up's connect, which waits for the network; `save`: the user asked for them to be
    // kept where the one who connects keeps them (the per-user window keeps its own).
    virtual void connect(bool at_logon, bool save) = 0;
    // "Отключить": the disconnect request goes out. Waits at most `milliseconds` (0: no wait).
    virtual void stop(int milliseconds) = 0;
    // The window goes away (its close, the end of the session): whatever must end with it ends
    // within `milliseconds`.
    virtual void leave(int milliseconds) = 0;

    virtual client_state state() const = 0;
    // What the user is told of the failure that set `error` last.
    virtual std::string failure_text() const = 0;

    // The server's messages that wait for the main window, oldest first (see WM_SERVER_INFO).
    virtual std::vector<server_info> take_server_messages() = 0;
    // Hands the main window a message as a server message arrives: kept, then WM_SERVER_INFO.
    virtual void post_server_message(const server_info& message) = 0;

    // The computer woke from sleep: a running worker renews now.
    virtual void resumed() = 0;

    // The environment is about to be destroyed: from now on nothing reaches the window.
    virtual void release_environment() = 0;

    // The program's one logger.
    virtual const c_logger& logger() const = 0;
};

} // namespace auth
