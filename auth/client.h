// The authorization client: starts and stops the worker that keeps the subscriber authorised.
#pragma once

#include "auth/access.h"
#include "auth/client_state.h"
#include "auth/exception.h"
#include "auth/messages.h"
#include "auth/worker_rules.h"
#include "support/win_handle.h"

#include <windows.h>

#include <memory>
#include <vector>

class c_logger;

namespace env {
class c_env;
}

namespace auth {

class c_reporter;
struct worker_context;

class c_client final : public c_access {
public:
    // Reports to the main window that the environment holds.
    explicit c_client(const env::c_env& environment);
    // Reports to `reporter` instead.
    c_client(const env::c_env& environment, std::shared_ptr<c_reporter> reporter);
    // How long the destructor waits for a running worker's goodbye, and again for a worker that
    // was only just started.
    static constexpr int destroy_wait_ms = 5000;
    ~c_client() override;
    c_client(const c_client&) = delete;
    c_client& operator=(const c_client&) = delete;

    // Starts the worker when the client is idle and no earlier worker is still running; false
    // when it did not start.
    bool start(network_wait wait = network_wait::none);
    // The per-user program's form: a connect at logon waits for the network.
    bool start(bool at_logon) {
        return start(at_logon ? network_wait::at_logon : network_wait::none);
    }
    // Asks a running worker to stop; waits for it at most `milliseconds` (0: no wait). The waits
    // of one stop share that bound: a later stop with a wait (the destructor after the close)
    // waits only for what is left of the first.
    void stop(int milliseconds) override;
    // The window keeps the credentials in the user's key itself: `save` is its business.
    void connect(bool at_logon, bool) override { start(at_logon); }
    // The worker ends with the window: the disconnect request goes out.
    void leave(int milliseconds) override { stop(milliseconds); }

    client_state state() const override;
    // What the user is told of the failure that set `error` last.
    std::string failure_text() const override;
    // The server's error code when the last worker ended on its refusal (at the first attempt,
    // or of the disconnect request); 0 when it ended otherwise or still runs.
    unsigned refusal_code() const;

    // The server's messages that wait for the main window, oldest first (see WM_SERVER_INFO).
    std::vector<server_info> take_server_messages() override;
    // Hands the main window a message as the worker does: kept here, then WM_SERVER_INFO.
    void post_server_message(const server_info& message) override;

    // The program's one logger.
    const c_logger& logger() const override;

    // The computer woke from sleep, or its IPv4 addresses changed: a running worker renews now.
    void resumed() override;
    void network_changed();

    // The environment is about to be destroyed while a worker may still run: from now on the
    // worker sends nothing (it keeps its own copies of what it reads).
    void release_environment() override;

    // The worker's thread procedure; its argument is the context it shares with the client.
    static DWORD WINAPI auth_proc(LPVOID context);

private:
    void wait_for_worker(int milliseconds);

    // Held by the client and by each worker, so a worker that outlives the client (blocked in
    // its error box, say) never touches freed memory.
    std::shared_ptr<worker_context> shared_;
    unique_handle thread_;
    ULONGLONG stop_deadline_ = 0; // when the waits for the current worker run out; 0: none yet
    const env::c_env& env_;
};

} // namespace auth
