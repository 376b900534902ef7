/*
 * Implements c_client_state. Each stored state goes through an atomic exchange, and the reporter
 * hears only of real changes. report_ is held while a state is stored and reported, so reports
 * leave in the order the states were stored. Server messages queue under their own lock, and
 * take_infos hands them over whole. The worker claim is guarded by claim_guard_: claim_worker
 * grants it only on idle, and end_worker clears it and stores idle in one step before reporting.
 */
#include "auth/client_state.h"

#include <utility>

namespace auth {

namespace {

// While the window takes none (it has closed), what waits is bounded.
constexpr std::size_t max_waiting_infos = 8;

} // namespace

void c_client_state::set(client_state state) {
    std::lock_guard<std::mutex> report(report_);
    // The exchange compares against the optional. An empty state (no set yet) never equals, so the
    // first set reports even when it sets idle.
    if (state_.exchange(state) != state)
        reporter_->state_changed(state);
}

void c_client_state::set_error(const std::string& text) {
    std::lock_guard<std::mutex> report(report_);
    bool new_text;
    {
        std::lock_guard<std::mutex> guard(text_guard_);
        new_text = failure_text_ != text;
        failure_text_ = text;
    }
    if (state_.exchange(client_state::error) != client_state::error || new_text)
        reporter_->state_changed(client_state::error);
}

std::string c_client_state::failure_text() const {
    std::lock_guard<std::mutex> guard(text_guard_);
    return failure_text_;
}

void c_client_state::notify_state() const {
    reporter_->state_changed(get());
}

void c_client_state::post_info(const server_info& info) {
    {
        std::lock_guard<std::mutex> guard(info_guard_);
        infos_.push_back(info);
        // A ninth waiting message pushes out the oldest, so at most eight wait.
        if (infos_.size() > max_waiting_infos)
            infos_.erase(infos_.begin());
    }
    // Not under the lock: the audience takes the messages while it handles this.
    reporter_->server_message_waiting();
}

std::vector<server_info> c_client_state::take_infos() {
    std::lock_guard<std::mutex> guard(info_guard_);
    return std::exchange(infos_, {});
}

void c_client_state::report_failure(const std::string& text) const {
    reporter_->failed(text);
}

void c_client_state::detach() {
    reporter_->detach();
}

bool c_client_state::detached() const {
    return reporter_->detached();
}

bool c_client_state::claim_worker() {
    std::lock_guard<std::mutex> claim(claim_guard_);
    if (state_.load() != client_state::idle || worker_claimed_)
        return false;
    worker_claimed_ = true;
    return true;
}

void c_client_state::cancel_claim() {
    std::lock_guard<std::mutex> claim(claim_guard_);
    worker_claimed_ = false;
}

bool c_client_state::worker_claimed() const {
    std::lock_guard<std::mutex> claim(claim_guard_);
    return worker_claimed_;
}

void c_client_state::end_worker() {
    std::lock_guard<std::mutex> report(report_);
    std::optional<client_state> previous;
    {
        std::lock_guard<std::mutex> claim(claim_guard_);
        worker_claimed_ = false;
        // Taken with the claim under one lock, so claim_worker never sees idle while the claim is
        // still held, or a free claim with a stale state.
        previous = state_.exchange(client_state::idle);
    }
    // Reported after the claim is given back: a connect made in answer finds the way free.
    if (previous != client_state::idle)
        reporter_->state_changed(client_state::idle);
}

} // namespace auth
