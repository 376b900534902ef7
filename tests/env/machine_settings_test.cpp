// Settings that an administrator sets for the whole computer: a policy wins over the user's
// value, which wins over the computer's default, which wins over the built-in default.
#include "app/report_settings.h"
#include "env/env.h"
#include "env/policy.h"
#include "tests/common/case_name.h"
#include "tests/common/registry_sandbox.h"
#include "tests/common/settings_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using env::value_source;
using test::admin::place;

// One value as an administrator's tool or the program left it: text, or a REG_DWORD number.
struct stored_value {
    // Presence is decided by text alone, so an absent value is a null text whatever number holds.
    const char* text = nullptr; // nullptr: no value
    DWORD number = 0;
    bool is_number = false;
};

// All defaults: text is null, so store_admin and store_user write nothing.
constexpr stored_value none{};
constexpr stored_value text(const char* t) {
    return {t, 0, false};
}
constexpr stored_value number(DWORD n) {
    // The text is set to "" rather than null only so that the store functions do not skip a
    // number.
    return {"", n, true};
}

// One precedence row: what each of policy, user and machine holds for value_name, and the text and
// source that c_env must then report for key.
struct precedence_case {
    const char* name;
    env::setting key;
    const char* value_name;
    stored_value policy, user, machine;
    const char* expected;
    value_source source;
};

void PrintTo(const precedence_case& c, std::ostream* out) {
    *out << c.name;
}

// Writes v to the administrator's place as REG_DWORD or text; an absent value leaves the place
// untouched.
void store_admin(place where, const char* name, const stored_value& v) {
    if (!v.text)
        return;
    if (v.is_number)
        test::admin::set_number(where, name, v.number);
    else
        test::admin::set(where, name, v.text);
}

// Like store_admin, but writes to the user's settings key.
void store_user(const char* name, const stored_value& v) {
    if (!v.text)
        return;
    if (v.is_number)
        test::settings::set_number(name, v.number);
    else
        test::settings::set(name, v.text);
}

class MachineSettings : public ::testing::Test {
protected:
    c_registry_sandbox sandbox_;
};

class Precedence : public MachineSettings, public ::testing::WithParamInterface<precedence_case> {};

TEST_P(Precedence, FirstPresentValueWins) {
    const precedence_case& c = GetParam();
    store_admin(place::policy, c.value_name, c.policy);
    store_user(c.value_name, c.user);
    // Every place is written before c_env is built, so the order of the three stores does not
    // matter.
    store_admin(place::machine, c.value_name, c.machine);

    const env::c_env e(nullptr);
    EXPECT_EQ(e.value(c.key).get_str(), c.expected);
    // get_int must agree with the text: "1812" gives 1812, and the empty policy text gives 0.
    EXPECT_EQ(e.value(c.key).get_int(), std::strtol(c.expected, nullptr, 10));
    // Names are compared instead of enum values so a failure prints readable text.
    EXPECT_EQ(env::source_name(e.source(c.key)), std::string(env::source_name(c.source)));
    // The support report names the key it came from.
    const char* const report[] = {"HKLM\\SOFTWARE\\Policies\\Auth Client (policy)",
                                  "HKCU\\Software\\Auth Client", "HKLM\\SOFTWARE\\Auth Client",
                                  "built-in default"};
    // The array is indexed by value_source's numeric value, so its order must be policy, user,
    // machine, built-in as the enum numbers them.
    EXPECT_EQ(setting_source(e, c.key), report[static_cast<int>(c.source)]);
}

INSTANTIATE_TEST_SUITE_P(
    Places, Precedence,
    ::testing::Values(
        precedence_case{"policy_over_user_and_machine", env::setting::AUTH_SERVER, "AUTH_SERVER",
                        text("policy.test"), text("user.test"), text("machine.test"), "policy.test",
                        value_source::policy},
        precedence_case{"user_over_machine", env::setting::AUTH_SERVER, "AUTH_SERVER", none,
                        text("user.test"), text("machine.test"), "user.test", value_source::user},
        precedence_case{"machine_without_user", env::setting::AUTH_SERVER, "AUTH_SERVER", none,
                        none, text("machine.test"), "machine.test", value_source::machine},
        precedence_case{"built_in_without_any", env::setting::AUTH_SERVER, "AUTH_SERVER", none,
                        none, none, "auth.example.net", value_source::built_in},
        precedence_case{"empty_policy_text_is_a_value", env::setting::LINK_PERSONAL,
                        "LINK_PERSONAL", text(""), text("https://user.test/"), none, "",
                        value_source::policy},
        precedence_case{"policy_number", env::setting::AUTH_PORT, "AUTH_PORT", number(1812),
                        text("9999"), none, "1812", value_source::policy},
        precedence_case{"machine_number", env::setting::AUTH_PROTOCOL, "AUTH_PROTOCOL", none, none,
                        number(17), "17", value_source::machine},
        precedence_case{"user_number_over_machine_text", env::setting::RECONNECT_PERIOD,
                        "RECONNECT_PERIOD", none, number(45), text("300"), "45",
                        value_source::user},
        precedence_case{"policy_lock", env::setting::PROTECT_SETTINGS, "PROTECT_SETTINGS",
                        number(1), text("0"), none, "1", value_source::policy},
        precedence_case{"machine_log_level", env::setting::LOG_LEVEL, "LOG_LEVEL", none, none,
                        text("6"), "6", value_source::machine},
        // Credentials and the user's own choices are never taken from the computer's keys.
        precedence_case{"credentials_are_the_users_only", env::setting::AUTH_LOGIN, "AUTH_LOGIN",
                        text("policy-login"), none, text("machine-login"), "",
                        value_source::built_in},
        precedence_case{"save_choice_is_the_users_only", env::setting::AUTH_SAVE, "AUTH_SAVE",
                        number(1), none, number(1), "0", value_source::built_in}),
    test::case_name());

// Data that no administrator's tool writes for a setting is passed over, as in the user's key.
TEST_F(MachineSettings, PolicyOfAnotherKindIsPassedOver) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, env::policy_path, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // sizeof counts the written null and the implied one, 13 bytes, the double-null end that
    // REG_MULTI_SZ data uses.
    const char multi[] = "policy.test\0";
    RegSetValueExA(key, "AUTH_SERVER", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                   sizeof multi);
    RegCloseKey(key);
    // With the policy value passed over, the machine value is the next place that holds one.
    test::admin::set(place::machine, "AUTH_SERVER", "machine.test");

    const env::c_env e(nullptr);
    EXPECT_EQ(e.value(env::setting::AUTH_SERVER).get_str(), "machine.test");
    EXPECT_EQ(e.source(env::setting::AUTH_SERVER), value_source::machine);
}

TEST_F(MachineSettings, WritingAnEnforcedSettingChangesNothingThatIsRead) {
    test::admin::set(place::policy, "AUTH_SERVER", "policy.test");
    const env::c_env e(nullptr);
    EXPECT_TRUE(e.value(env::setting::AUTH_SERVER).enforced());
    // The setting stays enforced, so the written value lands in the user's key but never reaches a
    // read.
    e.value(env::setting::AUTH_SERVER).set("user.test");
    EXPECT_EQ(test::settings::get("AUTH_SERVER"), "user.test") << "writes go to the user's key";
    EXPECT_EQ(e.value(env::setting::AUTH_SERVER).get_str(), "policy.test");
    // Only a setting with a policy value is enforced; AUTH_PORT has none in this test.
    EXPECT_FALSE(e.value(env::setting::AUTH_PORT).enforced());
}

// A change that the administrator makes while the program runs takes effect at the next read.
TEST_F(MachineSettings, PolicyIsReadAtEveryUse) {
    const env::c_env e(nullptr);
    // The user's value is written after c_env is built and is still seen, so c_env keeps no copy
    // taken at construction.
    test::settings::set("AUTH_PORT", "777");
    EXPECT_EQ(e.value(env::setting::AUTH_PORT).get_int(), 777);
    // The policy appears between two reads of the same object and wins at the second one.
    test::admin::set_number(place::policy, "AUTH_PORT", 1812);
    EXPECT_EQ(e.value(env::setting::AUTH_PORT).get_int(), 1812);
}

// A user may not create keys there: reading must never try to.
TEST_F(MachineSettings, ReadingCreatesNoMachineKey) {
    const env::c_env e(nullptr);
    for (const env::setting_info& s : env::settings_table)
        e.value(s.key).get_str();
    // The forbidden-saving check reads the registry too, so it must also leave both machine keys
    // uncreated.
    env::saving_credentials_forbidden();
    for (const char* path : {env::policy_path, env::machine_path}) {
        HKEY key = nullptr;
        // Opening with plain read access fails when the key does not exist, so the expected
        // failure shows neither read created it.
        EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS)
            << path;
        if (key)
            RegCloseKey(key);
    }
}

struct forbidden_case {
    const char* name;
    // The place to store value in; an empty optional stores it in the user's key.
    std::optional<place> where; // nullopt: the user's key
    stored_value value;
    // Whether saving_credentials_forbidden must report true with that value in that place.
    bool forbidden;
};

void PrintTo(const forbidden_case& c, std::ostream* out) {
    *out << c.name;
}

class SavingForbidden : public MachineSettings,
                        public ::testing::WithParamInterface<forbidden_case> {};

TEST_P(SavingForbidden, OnlyANonZeroPolicyForbidsSaving) {
    const forbidden_case& c = GetParam();
    if (c.where)
        store_admin(*c.where, env::disable_save_password, c.value);
    else
        store_user(env::disable_save_password, c.value);
    EXPECT_EQ(env::saving_credentials_forbidden(), c.forbidden);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SavingForbidden,
    ::testing::Values(forbidden_case{"absent", place::policy, none, false},
                      forbidden_case{"policy_number_one", place::policy, number(1), true},
                      forbidden_case{"policy_text_one", place::policy, text("1"), true},
                      forbidden_case{"policy_zero", place::policy, number(0), false},
                      forbidden_case{"machine_default_is_no_policy", place::machine, number(1),
                                     false},
                      forbidden_case{"user_value_forbids_nothing", std::nullopt, text("1"), false}),
    test::case_name());

} // namespace
