// The settings of a program that runs for the whole computer: the computer's key and the
// policies, never a user's key, and changes written where they are read.
#include "env/env.h"
#include "env/policy.h"
#include "res/resource.h"
#include "support/string_table.h"
#include "tests/common/case_name.h"
#include "tests/common/registry_sandbox.h"
#include "tests/common/settings_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using env::value_source;
using test::admin::place;

// One placement of AUTH_SERVER: a null field stores nothing there, and a null expected means the
// built-in default.
struct machine_case {
    const char* name;
    const char* policy;  // null: none
    const char* user;    // null: none
    const char* machine; // null: none
    const char* expected;
    value_source source;
};

class MachineScope : public ::testing::TestWithParam<machine_case> {
protected:
    // Each parameter gets a fresh sandbox, so values stored for one case do not reach the next.
    c_registry_sandbox registry;
};

TEST_P(MachineScope, ReadsNoUserValue) {
    const machine_case& c = GetParam();
    if (c.policy)
        test::admin::set(place::policy, "AUTH_SERVER", c.policy);
    if (c.user)
        test::settings::set("AUTH_SERVER", c.user);
    if (c.machine)
        test::admin::set(place::machine, "AUTH_SERVER", c.machine);

    // The machine scope is passed explicitly, so reads skip the user's key; the UserOnly case
    // shows a user value alone still yields the built-in default.
    const env::c_env machine(nullptr, env::c_env::scope::machine);
    const env::c_reg_value& server = machine.value(env::setting::AUTH_SERVER);
    // No value anywhere of the computer's: the built-in default.
    const std::string built_in = load_text(GetModuleHandleA(nullptr), IDS_DEFAULT_SERVER);
    EXPECT_EQ(server.get_str(), c.expected ? c.expected : built_in);
    // source() must name where the value was found as well as its text, e.g. policy for
    // PolicyOverMachine even with all three places set.
    EXPECT_EQ(server.source(), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Places, MachineScope,
    ::testing::Values(
        machine_case{"Machine", nullptr, nullptr, "m.example", "m.example", value_source::machine},
        machine_case{"UserOnly", nullptr, "u.example", nullptr, nullptr, value_source::built_in},
        machine_case{"UserAndMachine", nullptr, "u.example", "m.example", "m.example",
                     value_source::machine},
        machine_case{"PolicyOverMachine", "p.example", "u.example", "m.example", "p.example",
                     value_source::policy}),
    test::case_name());

TEST(MachineScopeWrites, GoToTheComputersKeyNotTheUsers) {
    c_registry_sandbox registry;
    const env::c_env machine(nullptr, env::c_env::scope::machine);
    // In the machine scope, set writes to machine_path, the same key that the machine scope reads
    // from.
    machine.value(env::setting::AUTH_PORT).set(8001);
    EXPECT_EQ(env::machine_value(env::machine_path, "AUTH_PORT"),
              std::optional<std::string>("8001"));
    // The user's key must hold no AUTH_PORT at all, not even a copy.
    EXPECT_FALSE(test::settings::get("AUTH_PORT"));
    // Reading back 8001 shows the written value is the one this scope reads.
    EXPECT_EQ(machine.value(env::setting::AUTH_PORT).get_int(), 8001);
}

} // namespace
