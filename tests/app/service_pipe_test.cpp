// The service's pipe, end to end under Wine: front ends attaching, the state pushed to them,
// their commands, the server's messages kept for later ones, the pipe's DACL, a name that
// another process holds, and the service's state after each kind of refusal.
#include "app/service.h"
#include "app/service_pipe.h"
#include "auth/messages.h"
#include "env/service_credentials.h"
#include "tests/app/pipe_client.h"
#include "tests/app/service_fixture.h"

#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using auth::pipe::type;

constexpr int wait_ms = 30000;

std::string own_user() {
    char user[256] = {};
    DWORD size = sizeof user;
    GetUserNameA(user, &size);
    return user;
}

class ServicePipe : public ServiceFixture {
protected:
    ServicePipe() {
        set_machine("RECONNECT_PERIOD", "1"); // renewals come every second
    }

    // Starts the service and attaches a front end that has seen `authorised`.
    std::unique_ptr<test_pipe_client> start_authorised() {
        start();
        auto client = std::make_unique<test_pipe_client>();
        EXPECT_TRUE(client->wait_state(auth::client_state::authorised, wait_ms));
        return client;
    }
};

TEST_F(ServicePipe, FrontEndSeesAuthorisedAndItsLeavingKeepsTheRenewals) {
    start_authorised(); // attaches, sees `authorised` and leaves at once
    // The first two requests authorised; the front end left within the renewal period. Three
    // renewals follow, none a disconnect request.
    int renewals = 0;
    while (renewals < 3) {
        const std::optional<std::string> r = server->next_request(wait_ms);
        ASSERT_TRUE(r) << "the renewals stopped";
        EXPECT_FALSE(test_auth_server::bool_field(*r, "disconnect")) << *r;
        if (test_auth_server::int_field(*r, "seq") > 2) {
            EXPECT_TRUE(test_auth_server::bool_field(*r, "verified")) << *r;
            ++renewals;
        }
    }
    // Its attaching and its leaving are logged with the user's name.
    const std::string log = log_text();
    const std::string user = "\\" + own_user() + ")";
    const std::size_t attached = log.find("Front end 1 attached (process ");
    ASSERT_NE(attached, std::string::npos) << log;
    const std::string line = log.substr(attached, log.find('\n', attached) - attached);
    EXPECT_NE(line.find(user), std::string::npos) << line;
    EXPECT_NE(log.find(user + " left"), std::string::npos) << log;
}

TEST_F(ServicePipe, DisconnectOverThePipeSendsTheDisconnectRequestAndStaysIdle) {
    const auto client = start_authorised();
    ASSERT_TRUE(client->send({type::disconnect, {}}));
    const auto answer = client->next(wait_ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, type::state);
    EXPECT_TRUE(request_with("disconnect", 10));
    EXPECT_TRUE(client->wait_state(auth::client_state::idle, wait_ms));
    // No automatic start again.
    EXPECT_FALSE(server->next_request(3000));
    ASSERT_TRUE(client->send({type::status, {}}));
    const auto status = client->wait_type(type::state, wait_ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(state_of(*status), auth::client_state::idle);

    // The command is logged with the caller's name.
    const std::string user = own_user();
    const std::string log = log_text();
    EXPECT_NE(log.find(std::string("\\") + user + "): disconnect"), std::string::npos) << log;
}

// Other credentials while authorised: the running worker disconnects first, then the new login
// is authorised; the same credentials again change nothing.
TEST_F(ServicePipe, ConnectWithOtherCredentialsDisconnectsFirst) {
    server->command("account other:pw");
    const auto client = start_authorised();
    ASSERT_TRUE(client->send(auth::pipe::connect_message("user", "secret", false)));
    ASSERT_TRUE(client->wait_type(type::state, wait_ms));
    ASSERT_TRUE(client->send(auth::pipe::connect_message("other", "pw", false)));
    for (;;) {
        const std::string r = request();
        ASSERT_NE(r, "{}");
        EXPECT_EQ(test_auth_server::field(r, "login"), "user") << "before the disconnect";
        if (test_auth_server::bool_field(r, "disconnect"))
            break;
    }
    const std::string first = request();
    EXPECT_EQ(test_auth_server::field(first, "login"), "other");
    const std::string second = request();
    EXPECT_EQ(test_auth_server::field(second, "login"), "other");
    EXPECT_TRUE(test_auth_server::bool_field(second, "verified"));
    EXPECT_TRUE(client->wait_state(auth::client_state::authorised, wait_ms));
}

// "renew" renews at once, not at the end of the period.
TEST_F(ServicePipe, RenewOverThePipeRenewsAtOnce) {
    set_machine("RECONNECT_PERIOD", "120");
    const auto client = start_authorised();
    request();
    request();
    ASSERT_TRUE(client->send({type::renew, {}}));
    ASSERT_TRUE(client->wait_type(type::state, wait_ms));
    const std::optional<std::string> renewal = server->next_request(20000);
    ASSERT_TRUE(renewal) << "no renewal within 20 s of a 120 s period";
    EXPECT_TRUE(test_auth_server::bool_field(*renewal, "verified"));
}

TEST_F(ServicePipe, ServerMessageReachesEveryFrontEndAndIsKeptForLaterOnes) {
    const auto first = start_authorised();
    test_pipe_client second;
    ASSERT_TRUE(second.wait_state(auth::client_state::authorised, wait_ms)) << second.error();

    server->command("info Head|Data|Params");
    for (test_pipe_client* c : {first.get(), &second}) {
        const auto m = c->wait_type(type::server_message, wait_ms);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->fields, (std::vector<std::string>{"Head", "Data", "Params"}));
    }

    test_pipe_client third;
    const auto state = third.next(wait_ms);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->type, type::state);
    const auto kept = third.next(wait_ms);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->type, type::server_message);
    EXPECT_EQ(kept->fields, (std::vector<std::string>{"Head", "Data", "Params"}));
}

TEST_F(ServicePipe, MalformedMessageDropsOnlyThatFrontEnd) {
    const auto good = start_authorised();
    struct bad_case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> oversized = auth::pipe::write_message({type::status, {}});
    oversized.resize(auth::pipe::max_message_size + 1);
    const bad_case cases[] = {
        {"not a message", {1, 2, 3}},
        {"a message of the service's", auth::pipe::write_message(auth::pipe::refused_message("x"))},
        {"over the bound", oversized},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_pipe_client bad;
        ASSERT_TRUE(bad.next(wait_ms)); // its state
        bad.send_bytes(c.bytes);
        EXPECT_FALSE(bad.wait_type(type::state, wait_ms));
        EXPECT_TRUE(bad.closed());
    }
    ASSERT_TRUE(good->send({type::status, {}}));
    const auto status = good->wait_type(type::state, wait_ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(state_of(*status), auth::client_state::authorised);
}

TEST_F(ServicePipe, ConnectWithoutSavedCredentialsIsRefusedAndConnectSavesThem) {
    env::delete_service_credentials();
    start();
    test_pipe_client client;
    const auto first = client.next(wait_ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(state_of(*first), auth::client_state::idle);

    ASSERT_TRUE(client.send({type::connect_saved, {}}));
    const auto refused = client.next(wait_ms);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type, type::refused);

    ASSERT_TRUE(client.send(auth::pipe::connect_message("user", "secret", true)));
    EXPECT_TRUE(client.wait_state(auth::client_state::authorised, wait_ms));
    const auto saved = env::read_service_credentials();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->login, "user");
    EXPECT_EQ(saved->password, "secret");
    EXPECT_EQ(log_text().find("secret"), std::string::npos);
}

TEST_F(ServicePipe, AdministratorMayDisconnectWhenSettingsAreProtected) {
    set_machine("PROTECT_SETTINGS", "1");
    const auto client = start_authorised();
    ASSERT_TRUE(client->send({type::disconnect, {}}));
    const auto answer = client->next(wait_ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, type::state); // not `refused`: the test's user is an administrator
    EXPECT_TRUE(request_with("disconnect", 10));
}

// The DACL as the pipe's client reads it back.
TEST_F(ServicePipe, PipeGrantsSystemAndAdministratorsAllAndInteractiveUsersReadWrite) {
    start();
    test_pipe_client client;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client.handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    ASSERT_TRUE(dacl);

    struct expected_ace {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
        bool seen;
    } expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS, false},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, false},
        {WinInteractiveSid, (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE,
         false},
    };
    ASSERT_EQ(dacl->AceCount, 3u);
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &raw));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        EXPECT_FALSE(IsWellKnownSid(sid, WinWorldSid));
        bool known = false;
        for (expected_ace& e : expected)
            if (IsWellKnownSid(sid, e.sid)) {
                known = true;
                e.seen = true;
                EXPECT_EQ(ace->Mask, e.mask) << "ACE " << i;
            }
        EXPECT_TRUE(known) << "ACE " << i;
    }
    for (const expected_ace& e : expected)
        EXPECT_TRUE(e.seen) << e.sid;
    EXPECT_EQ(expected[2].mask & FILE_CREATE_PIPE_INSTANCE, 0u);
}

// Another process holds the name when the service starts: the service authorises all the
// same, serves nothing on that name, and takes the name once it is free.
TEST_F(ServicePipe, NameTakenAtStartIsNotServedAndTakenOnceFree) {
    DWORD error = 0;
    unique_handle fake = service::create_pipe_instance(true, error);
    ASSERT_TRUE(fake) << error;
    start();
    EXPECT_TRUE(request_with("verified", 5)); // the worker goes on
    // Only the fake's instance: a client that opens the name reaches the fake.
    {
        unique_handle other(CreateFileW(service_pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(other);
        ULONG server_process = 0;
        ASSERT_TRUE(GetNamedPipeServerProcessId(other.get(), &server_process));
        EXPECT_EQ(server_process, GetCurrentProcessId());
    }
    EXPECT_NE(log_text().find("taken by another process"), std::string::npos) << log_text();

    fake.reset();
    test_pipe_client client; // within its wait, the service retries
    EXPECT_TRUE(client.wait_state(auth::client_state::authorised, wait_ms));
    ULONG server_process = 0;
    ASSERT_TRUE(GetNamedPipeServerProcessId(client.handle(), &server_process));
    EXPECT_NE(server_process, GetCurrentProcessId());
}

// No answer at the service's start: the worker waits for the network (the front end sees
// `error` with the reason) and is authorised once the server answers.
TEST_F(ServicePipe, StartWaitsForTheNetwork) {
    server->command("fault drop");
    start();
    test_pipe_client client;
    const auto waiting = client.wait_state(auth::client_state::error, wait_ms);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->fields[1].rfind("Нет ответа от сервера авторизации.", 0), 0u)
        << waiting->fields[1];
    server->command("fault none");
    EXPECT_TRUE(client.wait_state(auth::client_state::authorised, wait_ms));
    EXPECT_NE(log_text().find("Waiting for the network: retry in 2 s"), std::string::npos);
}

// The service's published state after each kind of refusal at the first attempt.
struct refusal_case {
    const char* name;
    const char* fault;    // the server's fault for the first exchanges, or "" for none
    const char* password; // what the service has saved
    const char* text;     // the reason shown with `error`
    bool retried;         // tried again after the retry period
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

class Refusal : public ServicePipe, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(Refusal, PublishedStateAndRetry) {
    const refusal_case& c = GetParam();
    set_machine("REFUSAL_RETRY", "2");
    env::save_service_credentials({"user", c.password});
    if (*c.fault)
        server->command(std::string("fault ") + c.fault);
    start();
    test_pipe_client client;
    const auto failed = client.wait_state(auth::client_state::error, wait_ms);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->fields[1], c.text);
    const ULONGLONG failed_at = GetTickCount64();
    // Up to the refused one, which the server has seen before the service published it.
    for (bool refused = false; !refused;) {
        const std::optional<std::string> r = server->next_request(wait_ms);
        ASSERT_TRUE(r);
        refused = test_auth_server::field(*r, "answer") != "ok";
    }

    if (c.retried) {
        // The fault covered one exchange: the retry is accepted.
        EXPECT_TRUE(client.wait_state(auth::client_state::authorised, wait_ms));
        EXPECT_GE(GetTickCount64() - failed_at, 1000u); // not at once: after the period
        return;
    }
    // No retry after the period, and the reason stays.
    EXPECT_FALSE(server->next_request(6000));
    ASSERT_TRUE(client.send({type::status, {}}));
    const auto status = client.wait_type(type::state, wait_ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(state_of(*status), auth::client_state::error);
    EXPECT_EQ(status->fields[1], c.text);
    // Other credentials start again.
    ASSERT_TRUE(client.send(auth::pipe::connect_message("user", "secret", false)));
    EXPECT_TRUE(client.wait_state(auth::client_state::authorised, wait_ms));
}

INSTANTIATE_TEST_SUITE_P(
    Service, Refusal,
    ::testing::Values(
        refusal_case{"WrongPassword", "", "wrong", "Неверный пароль", false},
        refusal_case{"NoPayment", "error 1005 1", "secret", "Нет действующего платежа", true},
        refusal_case{"Blocked", "error 1006 1", "secret", "Аккаунт заблокирован", true}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

} // namespace
