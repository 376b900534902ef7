// The service's reading of a front end's command, and who may give which command.
#include "app/service_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using auth::pipe::type;

struct rule_case {
    type command;
    bool admin;
    bool protect;
    bool permitted;
};

class Permission : public ::testing::TestWithParam<rule_case> {};

TEST_P(Permission, Rule) {
    const rule_case& c = GetParam();
    EXPECT_EQ(service::permitted(c.command, c.admin, c.protect), c.permitted);
}

// With the settings protected, a user who is no administrator may still see the state, connect
// with what the service has saved and renew; not give other credentials nor disconnect.
INSTANTIATE_TEST_SUITE_P(Service, Permission,
                         ::testing::Values(rule_case{type::status, false, true, true},
                                           rule_case{type::connect_saved, false, true, true},
                                           rule_case{type::renew, false, true, true},
                                           rule_case{type::connect, false, true, false},
                                           rule_case{type::disconnect, false, true, false},
                                           rule_case{type::connect, true, true, true},
                                           rule_case{type::disconnect, true, true, true},
                                           rule_case{type::connect, false, false, true},
                                           rule_case{type::disconnect, false, false, true}));

TEST(ServiceCommand, ConnectCarriesItsFields) {
    for (const bool save : {false, true}) {
        const std::vector<unsigned char> bytes =
            auth::pipe::write_message(auth::pipe::connect_message("user", "secret", save));
        service::command c;
        ASSERT_TRUE(service::read_command(bytes.data(), bytes.size(), c));
        EXPECT_EQ(c.type, type::connect);
        EXPECT_EQ(c.login, "user");
        EXPECT_EQ(c.password, "secret");
        EXPECT_EQ(c.save, save);
    }
}

// What the service itself sends, or a message the reader refuses, is no command; the command
// that was there stays.
TEST(ServiceCommand, OnlyFrontEndCommandsAreRead) {
    const std::vector<std::vector<unsigned char>> refused = {
        auth::pipe::write_message(auth::pipe::state_message(auth::client_state::authorised, "")),
        auth::pipe::write_message({type::server_message, {"h", "d", "p"}}),
        auth::pipe::write_message(auth::pipe::refused_message("no")),
        {2, 0, 0, 0, 1, 0, 0}, // a status with a length that is not its payload's
    };
    for (const auto& bytes : refused) {
        service::command c{type::renew, "kept", "", false};
        EXPECT_FALSE(service::read_command(bytes.data(), bytes.size(), c));
        EXPECT_EQ(c.type, type::renew);
        EXPECT_EQ(c.login, "kept");
    }
    for (const type t : {type::status, type::connect_saved, type::disconnect, type::renew}) {
        const std::vector<unsigned char> bytes = auth::pipe::write_message({t, {}});
        service::command c;
        ASSERT_TRUE(service::read_command(bytes.data(), bytes.size(), c));
        EXPECT_EQ(c.type, t);
    }
}

} // namespace
