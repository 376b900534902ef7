// The worker's cycle against the reference server: exchanges, pauses, failures, fatal errors.
#include "tests/auth/client_fixture.h"
#include "tests/common/case_name.h"

#include "auth/packet.h"
#include "authclient_version.h"
#include "support/system_error.h"

#include <winsock2.h>

namespace test {
namespace {

// Test parameter: the transport's protocol constant, plus the name that `PrintTo` shows in failure
// output.
struct transport {
    int protocol;
    const char* name;
};

// Prints only the transport's name, so gtest's messages for this parameter read UDP or TCP instead
// of a byte dump of the struct.
void PrintTo(const transport& t, std::ostream* out) {
    *out << t.name;
}

// Every `TEST_P` of this fixture runs once for each transport listed in the instantiation at the
// end of the suite.
class Exchange : public client_fixture, public ::testing::WithParamInterface<transport> {};

// The third argument to `configure` is the renewal period in seconds: the renewal tests set 1 and
// 3 and expect gaps of at least 900 and 2900 ms. Here it is 20, so only the first two exchanges
// happen within the test.
TEST_P(Exchange, FirstAuthorizationAnswersTheChallenge) {
    serve();
    configure(GetParam().protocol, env::type_login, 20);
    connect();
    // Waiting for authorised before reading the history means both exchanges of the first
    // authorization are over and no state change can still be on its way.
    ASSERT_TRUE(recorder.wait_state(authorised));
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));

    // The first request has no challenge to answer yet. It carries three chunks and no
    // verification. The second adds chunk 2 with the answer, and the server records it as
    // verified.
    const std::string first = request();
    EXPECT_EQ(json_ints(first, "chunks"), (std::vector<int>{7, 13, 1}));
    EXPECT_EQ(json_str(first, "login"), "user");
    // magic, login "user", the program's version, random request, end marker
    const std::string version = "WIN-" AUTHCLIENT_VERSION;
    test_bytes expected{0x44, 0x4C, 5, 0, 7, 'u', 's', 'e', 'r'};
    // The bytes after the login depend on the version string's length, so they are computed from
    // `AUTHCLIENT_VERSION` rather than written out. The expectation then follows whatever version
    // the build carries.
    expected.insert(expected.end(), {static_cast<unsigned char>(version.size() + 1), 0, 13});
    expected.insert(expected.end(), version.begin(), version.end());
    expected.insert(expected.end(), {1, 0, 1, 0, 0});
    // `hex_field` turns the server's hex record of the raw bytes it received back into bytes, so
    // the whole first request is compared byte for byte.
    EXPECT_EQ(test_auth_server::hex_field(first, "hex"), expected);
    const std::string second = request();
    EXPECT_EQ(json_ints(second, "chunks"), (std::vector<int>{7, 13, 1, 2}));
    EXPECT_TRUE(json_bool(second, "verified"));
    EXPECT_FALSE(json_bool(second, "disconnect"));
}

// With a period of 1 second, each renewal must come at least 900 ms after the one before. That
// leaves 100 ms for timer and scheduling slack.
TEST_P(Exchange, RenewsEveryPeriod) {
    serve();
    configure(GetParam().protocol, env::type_login, 1);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    // The first request only fetches the challenge. The timestamp of the second, the first
    // verified one, starts the measurement.
    request();
    long long previous = json_int(request(), "t_ms");
    for (int renewal = 0; renewal < 2; ++renewal) {
        const std::string r = request();
        EXPECT_TRUE(json_bool(r, "verified"));
        EXPECT_GE(json_int(r, "t_ms") - previous, 900) << "renewed before the period was over";
        previous = json_int(r, "t_ms");
    }
    // Renewals that succeed must not pass through busy or error: the history still ends at the
    // first authorised.
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));
}

// A period of 0 renews back to back. Twelve verified exchanges in a row with an unchanged history
// show that no renewal failed or went through another state.
TEST_P(Exchange, PeriodZeroRenewsWithoutPause) {
    serve();
    configure(GetParam().protocol, env::type_login, 0);
    connect();
    // There is no `wait_state` first: `request` waits for the next record on its own.
    request();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(json_bool(request(), "verified"));
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));
}

TEST_P(Exchange, StopSendsTheDisconnectRequest) {
    serve();
    configure(GetParam().protocol, env::type_login, 20);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    request();
    request();
    // `stop` must send one last exchange marked as a disconnect before the worker goes idle.
    client->stop(0);
    ASSERT_TRUE(recorder.wait_state(idle, 1));
    // busy for the disconnect exchange, authorised by its answer, idle at the end
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised, busy, authorised, idle}));
    const std::string last = request();
    EXPECT_TRUE(json_bool(last, "disconnect"));
    EXPECT_TRUE(json_bool(last, "verified"));
    // Waiting 300 ms and finding no record shows that the client stopped talking once the
    // disconnect was answered.
    EXPECT_FALSE(server->next_request(300).has_value()) << "a request after the disconnect";
}

// The period is 3 s and the server refuses four passes with error 1003. After each of the first
// three refusals the client retries quickly, between 450 and 2500 ms later. After the fourth
// refusal it falls back to the full period, so the gap is 2900 ms or more.
TEST_P(Exchange, RecoversAfterFailuresWithQuickRetriesThenThePeriod) {
    serve();
    configure(GetParam().protocol, env::type_login, 3);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    request();
    request();
    server->command("fault error 1003 4");
    std::vector<long long> times;
    // The 20-second wait covers the full-period pause before the fifth request, on top of the
    // quick retries.
    for (int i = 0; i < 5; ++i) // the four refused passes and the one that succeeds again
        times.push_back(json_int(request(20000), "t_ms"));
    ASSERT_TRUE(recorder.wait_state(authorised, 3));
    // The four refusals put the worker into error once, not once per refusal; the pass that
    // succeeds again returns it to authorised.
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised, error, authorised}));
    for (int gap = 1; gap <= 3; ++gap) {
        EXPECT_GE(times[gap] - times[gap - 1], 450) << "quick retry " << gap;
        EXPECT_LT(times[gap] - times[gap - 1], 2500) << "quick retry " << gap;
    }
    EXPECT_GE(times[4] - times[3], 2900) << "the fourth pause is the full period";
}

// The fault lasts for one answer, and the period of 1 s brings the next renewal soon after. The
// long waits cover the client's wait for an answer that never comes. A failure after a success
// only sets error: no message box is left open.
TEST_P(Exchange, SilentServerAfterSuccessIsAnErrorNotAFatalOne) {
    serve();
    configure(GetParam().protocol, env::type_login, 1);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    // Over TCP a server that closes without a word changes nothing; one that keeps the
    // connection open and says nothing has failed.
    server->command(GetParam().protocol == env::protocol_udp ? "fault drop 1" : "fault hold 1");
    ASSERT_TRUE(recorder.wait_state(error, 2, 30000));
    ASSERT_TRUE(recorder.wait_state(authorised, 3, 30000));
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised, error, authorised}));
    EXPECT_EQ(find_error_box(0), nullptr);
}

// The account's password differs from the one `connect` sends, so the first verified exchange is
// refused. In a first authorization that is fatal: a box, and back to idle without ever reaching
// authorised.
TEST_P(Exchange, WrongPasswordAtFirstIsFatal) {
    serve({"--account", "user:other"});
    configure(GetParam().protocol, env::type_login, 20);
    connect();
    EXPECT_EQ(take_error_box(), std::optional<std::string>("Неверный пароль"));
    ASSERT_TRUE(recorder.wait_state(idle, 1));
    EXPECT_EQ(recorder.states(), (states{idle, busy, idle}));
}

// A message given before the first exchange must reach the window exactly once. Its three parts,
// split at `|`, arrive unchanged, including non-ASCII bytes.
TEST_P(Exchange, ServerInfoReachesTheWindowOnce) {
    serve();
    // Not ASCII: through the control connection, not the command line.
    server->command(u8"info Внимание|Баланс: 10 руб.|icon=2;x=1");
    configure(GetParam().protocol, env::type_login, 20);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    // The recorder only sees info after the window's messages are pumped, so the test pumps until
    // one arrives or 5 s pass.
    pump_until([&] { return !recorder.infos().empty(); }, 5000);
    ASSERT_EQ(recorder.infos().size(), 1u);
    EXPECT_EQ(recorder.infos()[0].header, u8"Внимание");
    EXPECT_EQ(recorder.infos()[0].data, u8"Баланс: 10 руб.");
    EXPECT_EQ(recorder.infos()[0].params, "icon=2;x=1");
}

// A message that lacks a field shows it empty, not the one of the message before.
TEST_P(Exchange, EachServerMessageStartsWithEmptyFields) {
    serve();
    configure(GetParam().protocol, env::type_login, 1);
    // The message is queued before `connect`, so it rides on the first answer the client reads.
    server->command("info Works|Tonight|icon=1");
    connect();
    ASSERT_TRUE(pump_until([&] { return recorder.infos().size() == 1; }, 10000));
    // An empty header and empty params must replace the earlier "Works" and "icon=1", not leave
    // them in place.
    server->command("info |Only data|");
    ASSERT_TRUE(pump_until([&] { return recorder.infos().size() == 2; }, 10000));
    EXPECT_EQ(recorder.infos()[1].header, "");
    EXPECT_EQ(recorder.infos()[1].data, "Only data");
    EXPECT_EQ(recorder.infos()[1].params, "");
}

INSTANTIATE_TEST_SUITE_P(Transports, Exchange,
                         ::testing::Values(transport{env::protocol_udp, "UDP"},
                                           transport{env::protocol_tcp, "TCP"}),
                         case_name());

// A broken answer ends a first authorization with a message box, and later only sets error.
struct fault_case {
    // `name` names the test, `fault` is the server's fault spec, and `text` is the exact message
    // box text expected for a first authorization.
    const char* name;
    const char* fault;
    const char* text;
};

// Prints the fault spec, so a failure says which broken answer was used.
void PrintTo(const fault_case& c, std::ostream* out) {
    *out << c.fault;
}

class BadAnswer : public client_fixture, public ::testing::WithParamInterface<fault_case> {};

TEST_P(BadAnswer, AtFirstIsFatal) {
    // On the command line a fault takes its count after a colon; a count of 1 spoils only the
    // first answer. The test runs over UDP, which is why a wrong magic word reads as no answer at
    // all.
    serve({"--account", "user:secret", "--fault", std::string(GetParam().fault) + ":1"});
    configure(env::protocol_udp, env::type_login, 20);
    connect();
    EXPECT_EQ(take_error_box(), std::optional<std::string>(GetParam().text));
    ASSERT_TRUE(recorder.wait_state(idle, 1));
    EXPECT_EQ(recorder.states(), (states{idle, busy, idle}));
}

TEST_P(BadAnswer, AfterSuccessOnlySetsError) {
    serve();
    configure(env::protocol_tcp, env::type_login, 1);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    // Through the control connection the same fault takes its count after a space instead of a
    // colon.
    server->command(std::string("fault ") + GetParam().fault + " 1");
    // Over TCP, the broken renewal answer moves the worker to error. The next renewal then brings
    // it back to authorised, with no box left behind.
    ASSERT_TRUE(recorder.wait_state(error, 2));
    ASSERT_TRUE(recorder.wait_state(authorised, 3));
    EXPECT_EQ(find_error_box(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadAnswer,
    // Over UDP a datagram with a wrong magic word is no answer at all.
    ::testing::Values(fault_case{"WrongMagic", "magic", "Нет ответа от сервера авторизации."},
                      fault_case{"BrokenChunks", "broken", "Ошибка протокола авторизации."},
                      fault_case{"SixtyFiveChunks", "chunks65", "Ошибка протокола авторизации."},
                      fault_case{"UnsupportedType", "type 7",
                                 "Сервер авторизации вернул неподдерживаемый тип данных: ID=7."},
                      fault_case{"UnknownErrorCode", "error 1009",
                                 "Сервер авторизации вернул код ошибки: 1009."},
                      fault_case{"KnownErrorCode", "error 1004", "IP-адрес занят"}),
    case_name());

class Client : public client_fixture {};

// Over TCP; over UDP such a datagram is dropped and the wait for the answer goes on.
TEST_F(Client, ShortAnswersAreIgnored) {
    // Only the first answer is cut to two bytes. The client still ends authorised, with no box and
    // no error in its history.
    serve({"--account", "user:secret", "--fault", "short2:1"});
    configure(env::protocol_tcp, env::type_login, 20);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    EXPECT_EQ(recorder.states(), (states{idle, busy, authorised}));
    EXPECT_EQ(find_error_box(0), nullptr);
}

// An answer that comes after its exchange was given up must not be taken for the next one, or
// every later exchange would read the answer before its own and answer a superseded challenge.
// (The late answer's challenge still supersedes at the server: one refused pass, then the
// client is back in step.)
TEST_F(Client, LateUdpAnswerIsNotTakenForTheNextOne) {
    serve();
    configure(env::protocol_udp, env::type_login, 1);
    connect();
    ASSERT_TRUE(recorder.wait_state(authorised));
    // The answer is held back 6.5 s, past the client's wait of five seconds, so that exchange
    // fails and the late datagram arrives while a later exchange is waiting.
    server->command("fault delay 6500 1");
    ASSERT_TRUE(recorder.wait_state(error, 2, 20000));
    // `next_request(0)` does not wait, so this only drains the records already queued before the
    // test starts counting.
    while (server->next_request(0)) // the exchanges before the late answer
        ;
    int in_step = 0;
    // Any exchange that is not verified resets the run. The loop stops after three verified
    // exchanges in a row, or after 12 passes.
    for (int pass = 0; pass < 12 && in_step < 3; ++pass)
        in_step = json_bool(request(), "verified") ? in_step + 1 : 0;
    EXPECT_EQ(in_step, 3) << "never three verified exchanges in a row after the late answer";
    EXPECT_EQ(recorder.last_state(), authorised);
}

TEST_F(Client, LocalAddressGoesOnlyOverTcp) {
    // The account has an empty login, so the client is known by its address and sends the local IP
    // instead of a login.
    serve({"--account", ":secret"});
    configure(env::protocol_tcp, env::type_local_ip, 20);
    connect("", "secret");
    ASSERT_TRUE(recorder.wait_state(authorised));
    const std::string tcp = request();
    EXPECT_EQ(json_ints(tcp, "chunks"), (std::vector<int>{13, 1, 10}));
    EXPECT_EQ(json_str(tcp, "local_ip"), json_str(tcp, "peer"));
    client->stop(0);
    ASSERT_TRUE(recorder.wait_state(idle, 1));
    // Each wait of 500 ms that brings a record goes on draining. This empties the records of the
    // stop before the UDP run starts counting.
    while (server->next_request(500))
        ;

    set(env::setting::AUTH_PROTOCOL, "17");
    client->start();
    ASSERT_TRUE(recorder.wait_state(authorised, 6));
    const std::string udp = request();
    EXPECT_EQ(json_ints(udp, "chunks"), (std::vector<int>{13, 1}));
    // Over UDP the local address chunk is left out, and the server records it as null.
    EXPECT_TRUE(test_auth_server::is_null(udp, "local_ip"));
}

TEST_F(Client, PortAbove65535UsesItsLow16Bits) {
    serve();
    configure(env::protocol_udp, env::type_login, 20);
    set(env::setting::AUTH_PORT, std::to_string(server->port() + 65536));
    connect();
    EXPECT_TRUE(recorder.wait_state(authorised));
}

struct silence_case {
    const char* name;
    const char* fault;
    bool in_receive; // silent inside the answer: the receive fails, with the system's text
};

void PrintTo(const silence_case& c, std::ostream* out) {
    *out << c.fault;
}

class SilentTcpServer : public client_fixture,
                        public ::testing::WithParamInterface<silence_case> {};

// Five seconds of silence end the wait, before the answer or inside it: the worker never hangs.
TEST_P(SilentTcpServer, AtFirstIsFatal) {
    // `hold` keeps the connection open before any answer. `stall` stops partway through the
    // answer, so the client's receive itself times out.
    serve({"--account", "user:secret", "--fault", GetParam().fault});
    configure(env::protocol_tcp, env::type_login, 20);
    connect();
    std::string expected = "Нет ответа от сервера авторизации.";
    // A silence inside the answer adds a second line with the system's text for `WSAETIMEDOUT` to
    // the usual no-answer message.
    if (GetParam().in_receive)
        expected += "\n" + system_error_text(WSAETIMEDOUT);
    // The 30-second wait covers the client's five seconds of waiting and the time the box takes to
    // appear.
    EXPECT_EQ(take_error_box(30000), std::optional<std::string>(expected));
    EXPECT_TRUE(recorder.wait_state(idle, 1));
}

INSTANTIATE_TEST_SUITE_P(Silences, SilentTcpServer,
                         ::testing::Values(silence_case{"BeforeTheAnswer", "hold:1", false},
                                           silence_case{"InsideTheAnswer", "stall:1", true}),
                         case_name());

struct name_case {
    const char* name;
    const char* server;
};

void PrintTo(const name_case& c, std::ostream* out) {
    *out << c.server;
}

class Unresolvable : public client_fixture, public ::testing::WithParamInterface<name_case> {};

// No server is started: resolving the name fails before anything is sent. The worker never leaves
// idle and sends no state message, so the history holds only its initial idle.
TEST_P(Unresolvable, NameIsFatalWhileStillIdle) {
    configure(env::protocol_udp, env::type_login, 20);
    set(env::setting::AUTH_SERVER, GetParam().server);
    connect();
    EXPECT_EQ(take_error_box(),
              std::optional<std::string>(std::string("Can't resolve server name '") +
                                         GetParam().server + "' into IP address."));
    pump_until([&] { return client->state() == idle; }, 5000);
    EXPECT_EQ(recorder.states(), (states{idle})) << "no state message at all";
}

INSTANTIATE_TEST_SUITE_P(Names, Unresolvable,
                         ::testing::Values(name_case{"UnknownName", "nonexistent.invalid"},
                                           name_case{"NoAddress", "0.0.0.0"}),
                         case_name());

} // namespace
} // namespace test
