// The client state, the route by which its changes reach the client's audience, and the rule
// that one worker runs at a time.
#pragma once

#include "auth/messages.h"
#include "auth/reporter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace auth {

class c_client_state {
public:
    explicit c_client_state(std::shared_ptr<c_reporter> reporter)
        : reporter_(std::move(reporter)) {}

    // Stores the state; tells the audience only when it changed.
    void set(client_state state);
    // Sets `error` for a failure whose text the user may be shown. The audience hears of it when
    // the state changes, and again when the text does while the state stays `error`.
    void set_error(const std::string& text);
    std::string failure_text() const;
    bool is(client_state state) const { return state_.load() == state; }
    bool is_not(client_state state) const { return state_.load() != state; }
    // Before the first `set`: idle.
    client_state get() const { return state_.load().value_or(client_state::idle); }
    void notify_state() const;
    // Keeps a message from the server for the audience and tells it that one waits; the
    // oldest goes when more are waiting than a window would show.
    void post_info(const server_info& info);
    // The messages waiting, oldest first; none are left.
    std::vector<server_info> take_infos();

    // Tells the audience of the failure that ended the worker (nothing once detached).
    void report_failure(const std::string& text) const;

    // The audience is going away while a worker may still run: from now on nothing is sent.
    void detach();
    bool detached() const;

    // One worker at a time. The main thread claims the right to run one, only while the state
    // is idle and no worker holds it; the worker gives it back in its last step, which also
    // stores and reports idle, so no start can slip in between and no late idle can overwrite
    // a newer worker's state.
    bool claim_worker();
    void cancel_claim(); // the claimed worker could not be started
    bool worker_claimed() const;
    void end_worker();

private:
    // Empty until the first `set`, which therefore always reports.
    std::atomic<std::optional<client_state>> state_{};
    // Held by the worker that stores and reports a state, so reports reach the audience in the
    // order the states were stored, also across an ending worker and the next one. The main
    // thread never takes it: a report it handles may start the next worker.
    std::mutex report_;
    mutable std::mutex claim_guard_;
    bool worker_claimed_ = false;
    std::mutex info_guard_;
    std::vector<server_info> infos_;
    mutable std::mutex text_guard_;
    std::string failure_text_;
    const std::shared_ptr<c_reporter> reporter_;
};

} // namespace auth
