// The worker's rules, one run of events at a time: which failure ends it, the pauses (the
// quick retries, the period, the wait for the network), the stops and the server's refusals.
#include "auth/worker_rules.h"
#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using auth::cause;
using auth::network_wait;
using auth::stop_outcome;
using auth::worker_rules;

// What the worker reports to its rules.
enum class event {
    pause,         // the pass begins; `number`: the period in seconds
    request,       // a request is built
    encrypted,     // ...and answers a challenge
    answer,        // an answer was read; `flag`: it brought a challenge
    ok,            // the server's "OK"
    refusal,       // the server's error `number`
    failure,       // of `why`, `number` ms after the worker started
    resolve,       // the pass asks whether to resolve the name again
    silent_close,  // the TCP server closed without a word
    stop_in_pause, // a stop ended the pause
    // A stop came while an exchange was under way; `decide` words the rules' answer as "leave" or
    // "disconnect", as for a stop in the pause.
    stop_in_exchange,
};

// One event fed to the model together with the words it must produce. Each helper below fills the
// fields its event does not use with 0, false and `cause::network`, so only the fields named in
// the event's comment carry meaning.
struct step {
    event what;
    std::uint64_t number; // the period, the elapsed time or the server's code
    bool flag;            // an answer's challenge
    cause why;
    // "-" stands for no decision: an encrypted answer, an answer that fails nothing, or a pass
    // that need not resolve again.
    const char* expected; // the decision, as `decide` words it
};

// The period goes through `int64_t` before `uint64_t` so that `decide` can cast it back unchanged:
// -5 becomes 2^64-5 here and -5 again in `decide`, which is what the clamping case needs.
step pause(int period_s, const char* expected) {
    return {event::pause, static_cast<std::uint64_t>(static_cast<std::int64_t>(period_s)), false,
            cause::network, expected};
}
step request(const char* expected) {
    return {event::request, 0, false, cause::network, expected};
}
step encrypted() {
    return {event::encrypted, 0, false, cause::network, "-"};
}
// An answer defaults to "-" because most answers neither fail nor end the run; only a count of
// answers without a challenge makes one "fatal" or "error".
step answer(bool challenge, const char* expected = "-") {
    return {event::answer, 0, challenge, cause::network, expected};
}
step ok(const char* expected) {
    return {event::ok, 0, false, cause::network, expected};
}
// The code rides in `number`; `decide` fails a refusal with `cause::server` itself, so `why` is
// not read for this event.
step refusal(unsigned code, const char* expected) {
    return {event::refusal, code, false, cause::server, expected};
}
// `elapsed_ms` goes to both `survives` and `failure`; the network-wait cases use it to end the
// wait after five minutes.
step failure(cause why, std::uint64_t elapsed_ms, const char* expected) {
    return {event::failure, elapsed_ms, false, why, expected};
}
step resolve(const char* expected) {
    return {event::resolve, 0, false, cause::network, expected};
}
step silent_close(const char* expected) {
    return {event::silent_close, 0, false, cause::network, expected};
}
step stop_in_pause(const char* expected) {
    return {event::stop_in_pause, 0, false, cause::network, expected};
}
step stop_in_exchange(const char* expected) {
    return {event::stop_in_exchange, 0, false, cause::network, expected};
}

// The first authorization of a run: the request that fetches the challenge, its answer, the
// request that answers it at once, and the server's "OK".
std::vector<step> first_authorization() {
    // The first pause is "at once" because nothing is held yet. `answer(true)` makes the model
    // hold a challenge, so the second pause is "at once" too. The second request answers that
    // challenge, so "OK" counts as an authorization, and the closing `answer(false)` clears the
    // spent challenge.
    return {pause(20, "at once"), request("request"), answer(true),     pause(20, "at once"),
            request("request"),   encrypted(),        ok("authorised"), answer(false)};
}

// What the worker keeps beside the rules and hands them: the challenge it holds and whether the
// client shows `error`.
class worker_model {
public:
    // The model starts holding no challenge and showing no error, as a worker that has not run.
    explicit worker_model(network_wait wait) : rules_(wait) {}

    // Turns one step into the words the case expects, keeping the two flags the worker keeps
    // beside its rules so that later pauses and requests see them.
    std::string decide(const step& s) {
        switch (s.what) {
        case event::pause:
            // The period is cast back through `int64_t` to undo the widening in `pause()`, so a
            // negative period reaches `next_pause` as itself.
            return words(rules_.next_pause(holds_challenge_, in_error_,
                                           static_cast<int>(static_cast<std::int64_t>(s.number))));
        case event::request:
            // `request_begins` tells whether this request is the disconnect; an ordinary request
            // leaves both flags as they are.
            if (!rules_.request_begins(holds_challenge_))
                return "request";
            in_error_ = false; // the disconnect request shows `busy`
            return "disconnect";
        case event::encrypted:
            rules_.encrypted_random_sent();
            return "-";
        case event::answer: {
            // Asked before the new flag is merged: when this exchange answered the held challenge,
            // that challenge is spent and must be dropped first, or the next pause would come "at
            // once" again. A challenge in this very answer is then held anew.
            if (rules_.answered_challenge())
                holds_challenge_ = false;
            holds_challenge_ |= s.flag;
            // A true `answer_read` turns the answer into a network failure at 0 ms. In the cases,
            // the third answer in a row without a challenge does this: "fatal" before the first
            // success, "error" once the network is waited for.
            return rules_.answer_read(s.flag) ? fail(cause::network, 0) : "-";
        }
        case event::ok:
            // "OK" counts only after a request that answered a challenge; otherwise it is "not
            // authorised", and the error flag is left alone.
            if (!rules_.accepted())
                return "not authorised";
            in_error_ = false;
            return "authorised";
        case event::refusal:
            // True only for the case where a disconnect follows an abandoned exchange and the
            // server refuses it with 1001: it goes out once more. A second refusal, another code,
            // or a disconnect after a stop in the pause goes on to `fail`.
            if (rules_.resends_disconnect(static_cast<unsigned>(s.number)))
                return "sent again";
            return fail(cause::server, 0);
        case event::failure:
            return fail(s.why, s.number);
        case event::resolve:
            // In the cases the first pass after a failure asks to resolve the name again and the
            // next pass does not.
            return rules_.resolve_again() ? "resolve" : "-";
        case event::silent_close:
            // A silent close is "fatal" before the first success and during the disconnect, but
            // only "ignored" in a later ordinary exchange.
            return rules_.silent_close_fails() ? fail(cause::network, 0) : "ignored";
        case event::stop_in_pause:
            return words(rules_.stop_in_pause());
        case event::stop_in_exchange:
            return words(rules_.stop_in_exchange());
        }
        return "?";
    }

private:
    // Both rules are asked about the same failure, `survives` first, and must agree. A
    // disagreement comes back as its own string, so the step's assertion shows which step broke
    // it.
    std::string fail(cause why, std::uint64_t elapsed_ms) {
        const bool survives = rules_.survives(why, elapsed_ms);
        if (rules_.failure(why, elapsed_ms) != survives)
            return "survives() and failure() disagree";
        if (!survives)
            return "fatal";
        // Raised so that the next `next_pause` knows the client shows `error`; it is lowered again
        // by an accepted "OK" or by the disconnect request.
        in_error_ = true;
        return "error";
    }

    // `at_once` wins over everything. A network retry is written in seconds and must equal its
    // milliseconds, so 2 s needs 2000 ms. Anything else is the plain length, for example "20000
    // ms" for a period of 20 s.
    static std::string words(const auth::pause_step& p) {
        if (p.at_once)
            return "at once";
        if (p.network_retry_s != 0) {
            if (p.ms != p.network_retry_s * 1000)
                return "a network retry of another length than its seconds";
            return "network " + std::to_string(p.network_retry_s) + " s";
        }
        return std::to_string(p.ms) + " ms";
    }

    // Any outcome other than `leave` is written "disconnect".
    static std::string words(stop_outcome o) {
        return o == stop_outcome::leave ? "leave" : "disconnect";
    }

    worker_rules rules_;
    // Set by an answer that brings a challenge; cleared once a request has answered it.
    bool holds_challenge_ = false;
    bool in_error_ = false;
};

// `before` and `steps` run through one model, so the steps that set a case up are checked as
// strictly as the case itself.
struct rules_case {
    const char* name;
    network_wait wait;
    std::vector<step> before; // the steps that lead to the case, checked too
    std::vector<step> steps;
};

// Lets googletest print a failing parameter by its case name.
void PrintTo(const rules_case& c, std::ostream* out) {
    *out << c.name;
}

class WorkerRules : public ::testing::TestWithParam<rules_case> {};

// Each case gets a fresh model, so no flag or count leaks from one case into another.
TEST_P(WorkerRules, DecideEachStep) {
    const rules_case& c = GetParam();
    worker_model model(c.wait);
    std::vector<step> all = c.before;
    all.insert(all.end(), c.steps.begin(), c.steps.end());
    // `ASSERT_EQ` stops at the first wrong decision, since every later step would depend on it.
    // The index counts from the start of `before`.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(model.decide(all[i]), all[i].expected) << "step " << i;
}

// A run that authorised, then lost the server.
std::vector<step> authorised_then(std::vector<step> more) {
    // Starts from the first authorization, so `more` runs with the client already authorised.
    std::vector<step> all = first_authorization();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// 300000 ms. In the at-logon wait a failure at 299999 ms still gives "error", and one at exactly
// 300000 ms is "fatal".
constexpr std::uint64_t five_minutes_ms = 5 * 60 * 1000;

// The cases fall into groups: the period and authorization, failures before the first success,
// failures after it, stops, and refusals. In the network-wait cases the retries grow 2, 4, 8 and
// 16 s and then stay at 30 s. After a success, three quick retries of 500 ms come first, and then
// the period of 20000 ms.
INSTANTIATE_TEST_SUITE_P(
    Worker, WorkerRules,
    ::testing::Values(
        rules_case{"AnsweredChallengeAuthorisesThenThePeriod",
                   network_wait::none,
                   first_authorization(),
                   {pause(20, "20000 ms"), request("request"), answer(true), pause(20, "at once"),
                    request("request"), encrypted(), ok("authorised"), answer(false),
                    pause(20, "20000 ms")}},
        rules_case{"OkWithoutAnsweredChallengeIsNoAuthorization",
                   network_wait::none,
                   {},
                   {pause(20, "at once"), request("request"), ok("not authorised"), answer(false),
                    pause(20, "500 ms")}},
        rules_case{"PeriodIsClampedToWhatAWaitTakes",
                   network_wait::none,
                   first_authorization(),
                   {pause(-5, "0 ms"), pause(0, "0 ms"), pause(INT_MAX, "4294967294 ms")}},

        // Failures before the first success.
        rules_case{"ByHandAFirstNetworkFailureIsFatal",
                   network_wait::none,
                   {pause(20, "at once"), request("request")},
                   {failure(cause::network, 0, "fatal")}},
        rules_case{"ByHandAFirstSocketFailureIsFatal",
                   network_wait::none,
                   {pause(20, "at once"), request("request")},
                   {failure(cause::socket, 0, "fatal")}},
        rules_case{"ByHandASilentCloseBeforeSuccessIsFatal",
                   network_wait::none,
                   {pause(20, "at once"), request("request")},
                   {silent_close("fatal")}},
        rules_case{"AtLogonTheNetworkIsWaitedFor2481630ThenEvery30s",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request")},
                   {failure(cause::network, 0, "error"), pause(20, "network 2 s"),
                    resolve("resolve"), resolve("-"), request("request"),
                    failure(cause::socket, 2000, "error"), pause(20, "network 4 s"),
                    failure(cause::network, 6000, "error"), pause(20, "network 8 s"),
                    failure(cause::network, 14000, "error"), pause(20, "network 16 s"),
                    failure(cause::network, 30000, "error"), pause(20, "network 30 s"),
                    failure(cause::network, 60000, "error"), pause(20, "network 30 s")}},
        rules_case{"AtLogonTheWaitEndsAfterFiveMinutes",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request")},
                   {failure(cause::network, five_minutes_ms - 1, "error"), pause(20, "network 2 s"),
                    request("request"), failure(cause::network, five_minutes_ms, "fatal")}},
        rules_case{"AtLogonTheServersRefusalIsFatalAtOnce",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request"), failure(cause::network, 0, "error"),
                    pause(20, "network 2 s"), request("request")},
                   {refusal(1001, "fatal")}},
        rules_case{"TheServiceWaitsForTheNetworkWithoutEnd",
                   network_wait::forever,
                   {pause(20, "at once"), request("request")},
                   {failure(cause::network, 100 * five_minutes_ms, "error"),
                    pause(20, "network 2 s"), request("request"),
                    failure(cause::socket, 1000 * five_minutes_ms, "error"),
                    pause(20, "network 4 s"), request("request"), refusal(1006, "fatal")}},
        rules_case{"TheServiceWaitsUntilAuthorisedThenPacesByThePeriod",
                   network_wait::forever,
                   {pause(20, "at once"), request("request"), failure(cause::network, 0, "error")},
                   {pause(20, "network 2 s"), request("request"), answer(true),
                    pause(20, "at once"), request("request"), encrypted(), ok("authorised"),
                    answer(false), pause(20, "20000 ms")}},
        rules_case{"ThreeAnswersWithoutAChallengeFailAFirstConnect",
                   network_wait::none,
                   {pause(20, "at once"), request("request")},
                   {answer(false), pause(20, "500 ms"), request("request"), answer(false),
                    pause(20, "500 ms"), request("request"), answer(false, "fatal")}},
        rules_case{"AChallengeRestartsTheCountOfAnswersWithoutOne",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request")},
                   {answer(false), pause(20, "500 ms"), request("request"), answer(false),
                    pause(20, "500 ms"), request("request"), answer(true), pause(20, "at once"),
                    request("request"), answer(false), pause(20, "20000 ms"), request("request"),
                    answer(false), pause(20, "500 ms"), request("request"), answer(false, "error"),
                    pause(20, "network 2 s")}},
        rules_case{"TheDisconnectsAnswerWithoutAChallengeIsNoneOfTheRun",
                   network_wait::none,
                   {pause(20, "at once"), request("request"), answer(false), pause(20, "500 ms"),
                    request("request"), answer(false)},
                   {stop_in_exchange("disconnect"), pause(20, "at once"), request("disconnect"),
                    answer(false)}},

        // Failures after a success: `error`, three quick retries, then the period.
        rules_case{"AfterSuccessFailuresRetryQuicklyThreeTimesThenByThePeriod",
                   network_wait::none,
                   first_authorization(),
                   {pause(20, "20000 ms"), request("request"),
                    failure(cause::network, five_minutes_ms * 2, "error"), pause(20, "500 ms"),
                    resolve("resolve"), request("request"), refusal(1005, "error"),
                    pause(20, "500 ms"), request("request"), silent_close("ignored"), answer(false),
                    pause(20, "500 ms"), pause(20, "20000 ms"), pause(20, "20000 ms")}},
        rules_case{
            "ASuccessGivesBackTheQuickRetries",
            network_wait::none,
            authorised_then({failure(cause::network, 0, "error"), pause(20, "500 ms"),
                             pause(20, "500 ms"), pause(20, "500 ms"), pause(20, "20000 ms"),
                             request("request"), answer(true), pause(20, "at once"),
                             request("request"), encrypted(), ok("authorised"), answer(false)}),
            {pause(20, "20000 ms"), failure(cause::server, 0, "error"), pause(20, "500 ms")}},
        rules_case{"AfterSuccessASocketOfOurOwnThatCannotBeMadeIsFatal",
                   network_wait::forever,
                   first_authorization(),
                   {failure(cause::socket, 0, "fatal")}},
        rules_case{"AfterSuccessTheNetworkIsNotWaitedFor",
                   network_wait::at_logon,
                   first_authorization(),
                   {failure(cause::network, 10 * five_minutes_ms, "error"), pause(20, "500 ms")}},

        // Stops.
        rules_case{"AStopInThePauseSendsTheDisconnectAndASecondOneLeaves",
                   network_wait::none,
                   first_authorization(),
                   {stop_in_pause("disconnect"), request("disconnect"), answer(false),
                    pause(20, "500 ms"), stop_in_pause("leave")}},
        rules_case{"TheDisconnectExchangeSurvivesNothing",
                   network_wait::forever,
                   authorised_then({stop_in_pause("disconnect"), request("disconnect")}),
                   {failure(cause::network, 0, "fatal")}},
        rules_case{"TheDisconnectRequestsSilentCloseIsFatal",
                   network_wait::none,
                   authorised_then({stop_in_pause("disconnect"), request("disconnect")}),
                   {silent_close("fatal")}},
        rules_case{"AStopInsideAnExchangeSendsTheDisconnectAtOnce",
                   network_wait::none,
                   first_authorization(),
                   {pause(20, "20000 ms"), request("request"), stop_in_exchange("disconnect"),
                    pause(20, "at once"), request("disconnect")}},
        rules_case{"AStopWhileWaitingForTheNetworkLeaves",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request"), failure(cause::network, 0, "error")},
                   {stop_in_pause("leave")}},
        rules_case{"AStopInsideAnExchangeWhileWaitingForTheNetworkLeaves",
                   network_wait::forever,
                   {pause(20, "at once"), request("request"), failure(cause::network, 0, "error"),
                    pause(20, "network 2 s"), request("request")},
                   {stop_in_exchange("leave")}},
        rules_case{"AStopBeforeAnyFailureDisconnects",
                   network_wait::at_logon,
                   {pause(20, "at once"), request("request"), answer(true)},
                   {stop_in_exchange("disconnect"), pause(20, "at once"), request("disconnect")}},

        // The server's refusals.
        rules_case{"AFirstRefusalIsFatal",
                   network_wait::forever,
                   {pause(20, "at once"), request("request")},
                   {refusal(1001, "fatal")}},
        rules_case{"ADisconnectRefusedAfterAnAbandonedExchangeGoesOutOnceMore",
                   network_wait::none,
                   authorised_then({pause(20, "20000 ms"), request("request"),
                                    stop_in_exchange("disconnect"), pause(20, "at once"),
                                    request("disconnect")}),
                   {refusal(1001, "sent again"), answer(true), pause(20, "at once"),
                    request("disconnect"), refusal(1001, "fatal")}},
        rules_case{"OnlyTheWrongPasswordRefusalSendsTheDisconnectAgain",
                   network_wait::none,
                   authorised_then({pause(20, "20000 ms"), request("request"),
                                    stop_in_exchange("disconnect"), pause(20, "at once"),
                                    request("disconnect")}),
                   {refusal(1006, "fatal")}},
        rules_case{"ADisconnectRefusedAfterAnAnsweredPauseIsFatal",
                   network_wait::none,
                   authorised_then({stop_in_pause("disconnect"), request("disconnect")}),
                   {refusal(1001, "fatal")}},
        rules_case{"ARefusalOutsideTheDisconnectIsOnlyAnError",
                   network_wait::none,
                   first_authorization(),
                   {pause(20, "20000 ms"), request("request"), refusal(1001, "error"),
                    pause(20, "500 ms")}}),
    test::case_name());

} // namespace
