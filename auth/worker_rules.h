// The worker's decisions without its I/O: which failure ends it, which pause comes next, what a
// stop means in each phase, how the server's refusals are taken. The worker reports what
// happened and does what these rules say; time comes in as a number, no clock is read here.
#pragma once

#include <cstdint>

namespace auth {

// What a first exchange that fails for a network reason does (a refusal by the server ends the
// worker whatever the choice).
enum class network_wait {
    none,     // a connect by hand: the failure ends the worker
    at_logon, // tried again (2, 4, 8, 16, then every 30 s, at once on an address change) for
              // 5 minutes, after which the last failure ends the worker
    forever,  // the service's: tried again the same way without end
};

// What made an exchange fail, for the rule of what the worker survives.
enum class cause {
    network, // the name, a connect, a send, no answer: the network may come up later
    socket,  // a socket of our own could not be made: fatal in any state, unless at logon
    server,  // the server answered, and what it said is the failure
};

// The pause before the next exchange.
struct pause_step {
    bool at_once = false;              // no pause at all
    std::uint32_t ms = 0;              // otherwise, how long
    std::uint32_t network_retry_s = 0; // not 0: a try of the wait for the network, in seconds
};

// What a stop that the worker noticed leads to.
enum class stop_outcome {
    leave,      // nothing (more) to disconnect: the worker ends
    disconnect, // the disconnect request goes out, its exchange bound by its own deadlines
};

class worker_rules {
public:
    static constexpr std::uint32_t quick_retry_ms = 500;
    static constexpr int max_quick_retries = 3;
    // Waiting for the network: the pauses between tries (the last one repeats), and how long
    // it goes on at logon before the last failure is shown after all.
    static constexpr std::uint32_t network_retry_s[] = {2, 4, 8, 16, 30};
    static constexpr std::uint64_t network_wait_ms = 5 * 60 * 1000;
    // The longest pause: one more would be a wait without end.
    static constexpr std::uint32_t max_pause_ms = 0xFFFFFFFE;
    // The server's refusal of an encrypted random that answers no challenge it holds.
    static constexpr unsigned wrong_password_code = 1001;
    // A first connect whose answers bring no challenge this many times in a row has failed.
    static constexpr int max_answers_without_challenge = 3;

    explicit worker_rules(network_wait wait) : wait_(wait) {}

    // The pause before an exchange. `holds_challenge`: a challenge waits to be answered;
    // `in_error`: the client shows `error`; `period_s`: the reconnect period as set.
    pause_step next_pause(bool holds_challenge, bool in_error, int period_s);
    // A stop ended the pause, or gave up the exchange under way (whose answer may have gone
    // out all the same).
    stop_outcome stop_in_pause();
    stop_outcome stop_in_exchange();

    // A request is built; true when it is the disconnect request.
    bool request_begins(bool holds_challenge);
    // The request carries the answer to a challenge.
    void encrypted_random_sent() { encrypted_sent_ = true; }
    // Once after every survived failure: the server may have moved.
    bool resolve_again();
    // The request answered a challenge, which is spent now.
    bool answered_challenge() const { return !unanswered_; }
    // A TCP server that closes without a word fails the exchange only while its answer
    // matters: before the first success, and for the disconnect request.
    bool silent_close_fails() const { return !succeeded_ || disconnect_requested_; }

    // An answer was read; true when it makes the run of answers without a challenge that
    // fails a first connect.
    bool answer_read(bool got_challenge);
    // The server's refusal `code`; true when it only means that the disconnect request answered
    // the challenge before the one of an abandoned exchange: the request goes out once more.
    bool resends_disconnect(unsigned code);
    // The server's "OK"; true when it authorises (it answered a challenge).
    bool accepted();
    // Whether a failure of `why`, `elapsed_ms` after the worker started, leaves it running.
    bool survives(cause why, std::uint64_t elapsed_ms) const;
    // A failure; false when it ends the worker.
    bool failure(cause why, std::uint64_t elapsed_ms);

private:
    stop_outcome notice_stop();

    const network_wait wait_;
    bool at_once_ = true;     // the next pass starts without a pause
    bool unanswered_ = false; // the last request answered no challenge
    bool encrypted_sent_ = false;
    bool disconnect_requested_ = false;
    bool abandoned_ = false; // an exchange was given up for the stop; its answer may have gone out
    int quick_retries_ = 0;
    bool succeeded_ = false;           // an answered challenge was accepted in this run
    bool waiting_for_network_ = false; // a network failure before any success
    bool network_retry_ = false;       // the next pause is a try of the wait for the network
    unsigned network_retries_ = 0;
    bool resolve_again_ = false;
    int answers_without_challenge_ = 0;
};

} // namespace auth
