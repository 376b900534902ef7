// The worker under a faulty or hostile network: a stop is answered inside an exchange, answers
// without a challenge are paced, only the server's datagrams count.
#include "tests/auth/client_fixture.h"
#include "tests/common/case_name.h"

#include "support/system_error.h"

#include <winsock2.h>

namespace test {
namespace {

struct stop_case {
    const char* name;
    int protocol;
    const char* fault;
    bool reaches_server;        // the disconnect request gets through
    long long within_ms = 2500; // from the stop to the disconnect request
};

void PrintTo(const stop_case& c, std::ostream* out) {
    *out << c.name;
}

// "Отключить" while a renewal is stuck in the network: the disconnect request goes out at once,
// not once the stuck step has run out.
class StopInsideAnExchange : public logged_client_fixture,
                             public ::testing::WithParamInterface<stop_case> {};

TEST_P(StopInsideAnExchange, SendsTheDisconnectRequestAtOnce) {
    const stop_case& c = GetParam();
    serve();
    configure(c.protocol, env::type_login, 1);
    set(env::setting::LOG_LEVEL, "5"); // the log tells when a connect has begun
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    request();
    request();
    const int connects = log_count("Connecting to auth server");
    server->command(std::string("fault ") + c.fault);
    if (c.reaches_server)
        request(); // the renewal has reached the server, which keeps it waiting
    else
        ASSERT_TRUE(
            pump_until([&] { return log_count("Connecting to auth server") > connects; }, 10000));

    const auto stopped = clock_type::now();
    const std::size_t from = recorder.states().size();
    client->stop(0);
    if (c.reaches_server) {
        const std::string last = request();
        const long long to_request = ms_since(stopped);
        EXPECT_TRUE(json_bool(last, "disconnect")) << last;
        EXPECT_LT(to_request, c.within_ms) << "the stuck step was waited out";
        ASSERT_TRUE(recorder.wait_state(idle, from));
        EXPECT_LT(ms_since(stopped), 4000);
        EXPECT_EQ(recorder.states(), (states{idle, busy, authorised, busy, authorised, idle}));
        std::printf("stop(0) to the disconnect request %lld ms, to idle %lld ms\n", to_request,
                    ms_since(stopped));
    } else {
        // The disconnect exchange's own connect runs to its deadline and fails, with its box.
        EXPECT_EQ(take_error_box(20000),
                  std::optional<std::string>("Сервер авторизации (TCP) недоступен.\n" +
                                             system_error_text(WSAETIMEDOUT)));
        const long long to_box = ms_since(stopped);
        EXPECT_GT(to_box, 4000) << "the disconnect's connect did not run to its deadline";
        EXPECT_LT(to_box, 8500) << "the stuck connect was waited out first";
        EXPECT_TRUE(recorder.wait_state(idle, from));
        EXPECT_GT(log_count("<- Request to disconnect"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StopInsideAnExchange,
    ::testing::Values(stop_case{"HeldAnswer", env::protocol_tcp, "hold 1", true},
                      stop_case{"DrippedAnswer", env::protocol_tcp, "drip 1 1000 1", true},
                      stop_case{"SilentUdp", env::protocol_udp, "drop 1", true},
                      // Back to back: the server's datagrams that cannot be an answer, and
                      // forged answers from another port.
                      // The exchange's own deadline would end it too, some seconds later.
                      stop_case{"FloodedUdp", env::protocol_udp, "flood 20000 1", true, 1000},
                      stop_case{"DroppedSyn", env::protocol_tcp, "unreachable", false}),
    case_name());

class Faults : public logged_client_fixture {
protected:
    // Authorised over UDP and renewing every second; returns once the server has recorded the
    // renewal that `fault` meets.
    void renewal_meets(const std::string& fault) {
        serve();
        configure(env::protocol_udp, env::type_login, 1);
        connect();
        ASSERT_TRUE(recorder.wait_state(authorised));
        request();
        request();
        server->command("fault " + fault);
        request();
    }
};

// The window closes while the server is unreachable: the close's wait of 5000 ms bounds the
// exit, the destructor adds no wait of its own, and the disconnect was attempted.
TEST_F(Faults, CloseWhileUnreachableEndsWithinTheWait) {
    serve();
    configure(env::protocol_tcp, env::type_login, 1);
    set(env::setting::LOG_LEVEL, "5");
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    const int connects = log_count("Connecting to auth server");
    server->command("fault unreachable");
    ASSERT_TRUE(
        pump_until([&] { return log_count("Connecting to auth server") > connects; }, 10000));

    environment->main_window = nullptr;
    const auto closing = clock_type::now();
    client->stop(5000);
    client.reset();
    const long long took = ms_since(closing);
    EXPECT_GE(took, 4500) << "the disconnect's connect cannot have ended yet";
    EXPECT_LT(took, 6500);
    EXPECT_EQ(log_count("<- Request to disconnect"), 1);
    // The worker ends by itself once its disconnect exchange has run out. (Its box shows only
    // if that happened before the client was gone; the process would be ending by then.)
    EXPECT_TRUE(pump_until([&] { return log_count("Error ! ") == 1; }, 10000));
    take_error_box(500);
}

// "Отключить" while a renewal's answer is on its way: the server has given a challenge that the
// worker never reads (the answer comes after the exchange was given up) and refuses the
// disconnect request, which answers the one before. The refusal brings the newest challenge;
// the disconnect request goes out again with it, and the worker ends without "Неверный пароль".
TEST_F(Faults, StopBeforeALateAnswerStillDisconnects) {
    ASSERT_NO_FATAL_FAILURE(renewal_meets("delay 300 1")); // answered 300 ms after its record
    client->stop(0);
    // The worker gives the renewal up and waits for this thread to take its `busy` before it
    // sends the disconnect request; this thread takes it once the late answer has gone out.
    // The server's delay is a time, not an event: there is nothing else to wait for.
    Sleep(800);
    ASSERT_TRUE(pump_until(
        [&] { return recorder.last_state() == idle || find_error_box(0) != nullptr; }, 15000));
    EXPECT_EQ(take_error_box(0), std::nullopt);
    const std::string refused = request(), accepted = request();
    EXPECT_TRUE(json_bool(refused, "disconnect") && !json_bool(refused, "verified")) << refused;
    EXPECT_TRUE(json_bool(accepted, "disconnect") && json_bool(accepted, "verified")) << accepted;
    EXPECT_FALSE(server->next_request(300)) << "one disconnect request too many";
}

// A server whose answers carry no challenge keeps a first connect from ever ending: after three
// such answers in a row, paced like failures, it fails with its box.
class NoChallenge : public client_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(NoChallenge, EndsAFirstConnectAfterThreeAnswers) {
    serve({"--account", "user:secret", "--fault", "norandom"});
    configure(GetParam(), env::type_login, 20);
    connect();
    EXPECT_EQ(take_error_box(),
              std::optional<std::string>("Сервер авторизации не прислал случайное сообщение."));
    ASSERT_TRUE(recorder.wait_state(idle, 1));
    EXPECT_EQ(recorder.states(), (states{idle, busy, idle}));
    std::vector<long long> times;
    while (const auto r = server->next_request(1000))
        times.push_back(json_int(*r, "t_ms"));
    ASSERT_EQ(times.size(), 3u);
    for (int gap = 1; gap <= 2; ++gap)
        EXPECT_GE(times[gap] - times[gap - 1], 400) << "answered back to back " << gap;
}

INSTANTIATE_TEST_SUITE_P(Transports, NoChallenge,
                         ::testing::Values(env::protocol_udp, env::protocol_tcp),
                         [](const auto& info) {
                             return std::string(info.param == env::protocol_udp ? "Udp" : "Tcp");
                         });

// Before every real answer the server's own address sends datagrams that cannot be an answer
// (2 bytes; a wrong magic word around a challenge and a refusal): each is dropped and the wait
// goes on, so no exchange is lost and no request answers a superseded challenge.
TEST_F(Faults, DatagramsThatCannotBeAnAnswerCostNoExchange) {
    serve({"--account", "user:secret", "--fault", "junk"});
    configure(env::protocol_udp, env::type_login, 1);
    set(env::setting::LOG_LEVEL, "5");
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    request(); // the challenge's
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(json_bool(request(), "verified")) << "exchange " << i;
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));
    EXPECT_EQ(find_error_box(0), nullptr);
    client->stop(0);
    ASSERT_TRUE(recorder.wait_state(idle, 3));
    // One line for each exchange, not one for each datagram.
    EXPECT_GE(log_count("Datagrams dropped: 0 late, 0 from strangers, 2 that cannot be an answer"),
              4);
    EXPECT_EQ(log_count("Datagrams dropped"), log_count("Sending auth packet"));
}

// A flood that outlasts the answer's time: the exchange fails at its deadline, and the next one
// recovers.
TEST_F(Faults, AFloodDoesNotHoldAnExchangePastItsTime) {
    ASSERT_NO_FATAL_FAILURE(renewal_meets("flood 15000 1"));
    const auto flooded = clock_type::now();
    ASSERT_TRUE(recorder.wait_state(error, 3, 20000));
    const long long to_error = ms_since(flooded);
    EXPECT_GT(to_error, 4000) << "the answer's time was cut short";
    EXPECT_LT(to_error, 10000) << "the flood held the exchange past its time";
    EXPECT_TRUE(recorder.wait_state(authorised, 4, 20000));
    EXPECT_EQ(find_error_box(0), nullptr);
}

// A datagram from another port is not the server's answer, whatever it says: no message
// window, no false "Неверный пароль", no challenge of the stranger's choosing.
class Stranger : public client_fixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(Stranger, ChangesNothing) {
    serve({"--account", "user:secret", "--fault", std::string("stranger:") + GetParam() + ":2"});
    configure(env::protocol_udp, env::type_login, 20);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    request();
    EXPECT_TRUE(json_bool(request(), "verified"));
    pump_for(300);
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));
    EXPECT_TRUE(recorder.infos().empty());
    EXPECT_EQ(find_error_box(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Forgeries, Stranger, ::testing::Values("info", "error", "random"),
                         [](const auto& info) { return std::string(info.param); });

// Destroying the client a moment after start, whatever the worker has reached by then (still
// resolving, just busy, inside its first exchange): the worker is told, and ends.
TEST_F(Faults, DestroyRightAfterStartAlwaysEndsTheWorker) {
    serve();
    configure(env::protocol_udp, env::type_login, 20);
    for (const DWORD delay : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
        const int threads = thread_count();
        connect();
        Sleep(delay); // the sweep itself, not a wait for an event
        environment->main_window = nullptr;
        client.reset();
        EXPECT_TRUE(pump_until([&] { return thread_count() <= threads; }, 15000))
            << "the worker started " << delay << " ms before the destructor goes on";
        environment->main_window = recorder.window();
    }
    EXPECT_EQ(find_error_box(0), nullptr);
}

// A start made the moment the last worker gives way: its state is never overwritten by the
// ending worker.
TEST_F(Faults, StartAsTheLastWorkerEndsKeepsTheNewState) {
    serve();
    configure(env::protocol_udp, env::type_login, 20);
    for (int spin : {0, 100, 10000}) {
        set(env::setting::AUTH_SERVER, "nonexistent.invalid");
        connect();
        const HWND box = find_error_box();
        ASSERT_TRUE(box);
        set(env::setting::AUTH_SERVER, "127.0.0.1");
        const std::size_t from = recorder.states().size();
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        for (volatile int i = 0; i < spin; ++i) {
        }
        ASSERT_TRUE(pump_until(
            [&] {
                client->start(); // refused until the failed worker has ended
                return client->state() != idle;
            },
            10000));
        ASSERT_TRUE(recorder.wait_state(authorised, from));
        EXPECT_EQ(recorder.states(from), (states{busy, authorised})) << "spin " << spin;
        EXPECT_EQ(client->state(), authorised);
        client->stop(0);
        ASSERT_TRUE(recorder.wait_state(idle, from));
        while (server->next_request(300))
            ;
    }
}

} // namespace
} // namespace test
