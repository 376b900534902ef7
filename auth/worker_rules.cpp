#include "auth/worker_rules.h"

#include <algorithm>
#include <iterator>

namespace auth {

pause_step worker_rules::next_pause(bool holds_challenge, bool in_error, int period_s) {
    pause_step step;
    if (network_retry_) {
        network_retry_ = false;
        at_once_ = false;
        const std::size_t last = std::size(network_retry_s) - 1;
        step.network_retry_s = network_retry_s[std::min<std::size_t>(network_retries_++, last)];
        step.ms = step.network_retry_s * 1000;
        return step;
    }
    if (at_once_) { // the first pass, or the disconnect after a stop inside an exchange
        at_once_ = false;
        step.at_once = true;
        return step;
    }
    if (unanswered_ && holds_challenge) { // a challenge has just come: answer it at once
        step.at_once = true;
        return step;
    }
    // Answers without a challenge are paced like failures, never back to back.
    if ((in_error || unanswered_) && quick_retries_ < max_quick_retries) {
        ++quick_retries_;
        step.ms = quick_retry_ms;
        return step;
    }
    // A period beyond what a wait can take, or below zero, is clamped rather than wrapped.
    const long long period_ms = static_cast<long long>(period_s) * 1000;
    step.ms = static_cast<std::uint32_t>(std::clamp<long long>(period_ms, 0, max_pause_ms));
    return step;
}

stop_outcome worker_rules::stop_in_pause() {
    if (disconnect_requested_)
        return stop_outcome::leave; // the second stop
    return notice_stop();
}

stop_outcome worker_rules::stop_in_exchange() {
    if (notice_stop() == stop_outcome::leave)
        return stop_outcome::leave;
    // The disconnect request goes out at once.
    at_once_ = true;
    abandoned_ = true;
    return stop_outcome::disconnect;
}

stop_outcome worker_rules::notice_stop() {
    // Still waiting for the network, never authorised: nothing to disconnect.
    if (waiting_for_network_)
        return stop_outcome::leave;
    disconnect_requested_ = true;
    return stop_outcome::disconnect;
}

bool worker_rules::request_begins(bool holds_challenge) {
    unanswered_ = !holds_challenge;
    return disconnect_requested_;
}

bool worker_rules::resolve_again() {
    const bool again = resolve_again_;
    resolve_again_ = false;
    return again;
}

bool worker_rules::answer_read(bool got_challenge) {
    if (got_challenge || succeeded_ || disconnect_requested_) {
        answers_without_challenge_ = 0;
        return false;
    }
    if (++answers_without_challenge_ < max_answers_without_challenge)
        return false;
    answers_without_challenge_ = 0;
    return true;
}

// The exchange given up for a stop may have been answered all the same, with a challenge the
// worker never read; the server then refuses the disconnect request, which answers the one
// before. The refusal carries the server's newest challenge: the disconnect request goes out
// once more, at once, answering that one.
bool worker_rules::resends_disconnect(unsigned code) {
    if (code != wrong_password_code || !disconnect_requested_ || !abandoned_)
        return false;
    abandoned_ = false;
    at_once_ = true;
    return true;
}

bool worker_rules::accepted() {
    // Only an answered challenge ends a run of failures; answers without one are still paced.
    if (!encrypted_sent_)
        return false;
    quick_retries_ = 0;
    succeeded_ = true;
    waiting_for_network_ = false;
    network_retry_ = false;
    return true;
}

// The disconnect exchange survives nothing; after a success, everything but a socket of our
// own that cannot be made is survived with `error`; before it, only a connect that waits for
// the network survives network failures (and its own sockets'): at logon for five minutes, in
// the service for ever.
bool worker_rules::survives(cause why, std::uint64_t elapsed_ms) const {
    if (disconnect_requested_)
        return false;
    if (succeeded_)
        return why != cause::socket;
    if (why == cause::server || wait_ == network_wait::none)
        return false;
    return wait_ == network_wait::forever || elapsed_ms < network_wait_ms;
}

bool worker_rules::failure(cause why, std::uint64_t elapsed_ms) {
    if (!survives(why, elapsed_ms))
        return false;
    resolve_again_ = true;
    if (!succeeded_) {
        waiting_for_network_ = true;
        network_retry_ = true;
    }
    return true;
}

} // namespace auth
