/*
 * Tests c_env against a registry sandbox: the built-in default of every setting, which registry
 * value each setting reads, writes and deletes, how saved credentials are stored, and how
 * LOG_LEVEL text becomes a logger threshold. Every test builds its own c_env with a null argument
 * and relies on the sandbox starting with no settings stored, so a test sees only what it writes
 * itself. Stored bytes are checked through the raw helpers, which read the registry apart from
 * c_env, so a test can compare exactly what reached it, including the null that ends REG_SZ text.
 */
#include "authclient_version.h"
#include "env/env.h"
#include "env/protector.h"
#include "support/logger.h"
#include "tests/common/case_name.h"
#include "tests/common/registry_sandbox.h"
#include "tests/env/raw_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace env;

// Key paths for the raw helpers: as the binding cases list, AuthClient lives under run_path and
// every other setting under settings_path.
const char* const settings_path = "Software\\Auth Client";
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Every test in this file uses this fixture, so each one starts with the code-page check and gets
// its own registry sandbox for its lifetime.
class Env : public ::testing::Test {
protected:
    void SetUp() override {
        // Russian texts of the string table reach the program in the ANSI code page.
        ASSERT_EQ(GetACP(), 1251u) << "run under a Russian locale (LANG=ru_RU.UTF-8)";
    }
    c_registry_sandbox sandbox_;
};

// One default row: name labels the case, and text is what get_str must return for key when nothing
// is stored.
struct default_case {
    const char* name;
    setting key;
    const char* text;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const default_case& c, std::ostream* out) {
    *out << c.name;
}

class EnvDefault : public Env, public ::testing::WithParamInterface<default_case> {};

TEST_P(EnvDefault, EmptyRegistryGivesTheDefault) {
    // Nothing is stored in the sandbox, so get_str can only come from the setting's built-in
    // default.
    const c_env e(nullptr);
    EXPECT_EQ(e.value(GetParam().key).get_str(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EnvDefault,
    ::testing::Values(
        default_case{"AUTH_SERVER", setting::AUTH_SERVER, "auth.example.net"},
        default_case{"AUTH_PORT", setting::AUTH_PORT, "777"},
        default_case{"AUTH_PROTOCOL", setting::AUTH_PROTOCOL, "6"},
        default_case{"AUTH_TYPE", setting::AUTH_TYPE, "2"},
        default_case{"AUTH_PASSWD", setting::AUTH_PASSWD, ""},
        default_case{"AUTH_LOGIN", setting::AUTH_LOGIN, ""},
        default_case{"AUTH_SAVE", setting::AUTH_SAVE, "0"},
        default_case{"RECONNECT_PERIOD", setting::RECONNECT_PERIOD, "20"},
        default_case{"APP_CAPTION", setting::APP_CAPTION, "Клиент авторизации " AUTHCLIENT_VERSION},
        default_case{"AuthClient", setting::AuthClient, ""},
        default_case{"LINK_PERSONAL", setting::LINK_PERSONAL, "https://my.example.net/"},
        default_case{"PROTECT_SETTINGS", setting::PROTECT_SETTINGS, "0"},
        default_case{"LOG_LEVEL", setting::LOG_LEVEL, "0"}),
    test::case_name());

TEST_F(Env, ReadingCreatesTheSettingsKeyEmpty) {
    // The precondition proves that the key seen later comes from this test's reads and not from
    // the sandbox.
    ASSERT_FALSE(raw::key_exists(settings_path));
    const c_env e(nullptr);
    EXPECT_FALSE(raw::key_exists(settings_path)) << "the constructor reads no registry";
    // Each get_int parses the default text, e.g. "777" gives 777, and this first read is what
    // brings the settings key into existence.
    EXPECT_EQ(e.value(setting::AUTH_PORT).get_int(), 777);
    EXPECT_EQ(e.value(setting::AUTH_PROTOCOL).get_int(), 6);
    EXPECT_EQ(e.value(setting::AUTH_TYPE).get_int(), 2);
    EXPECT_EQ(e.value(setting::RECONNECT_PERIOD).get_int(), 20);
    EXPECT_EQ(e.value(setting::AUTH_SAVE).get_int(), 0);
    EXPECT_EQ(e.value(setting::PROTECT_SETTINGS).get_int(), 0);
    EXPECT_EQ(e.value(setting::LOG_LEVEL).get_int(), 0);
    ASSERT_TRUE(raw::key_exists(settings_path));
    // Both counts reported by raw::counts must be zero: reading defaults may create the key but
    // must store no value in it.
    EXPECT_EQ(raw::counts(settings_path), std::make_pair(DWORD{0}, DWORD{0}));
}

// One binding row: the registry key path and value name where setting key must be stored.
struct binding_case {
    setting key;
    const char* path;
    const char* name;
};

void PrintTo(const binding_case& c, std::ostream* out) {
    *out << c.name;
}

class EnvBinding : public Env, public ::testing::WithParamInterface<binding_case> {};

// Each setting reads and writes its own registry value, and no other.
TEST_P(EnvBinding, SettingIsBoundToItsRegistryValue) {
    const c_env e(nullptr);
    // The length 8 keeps the terminating null as REG_SZ data normally carries it; get_str must
    // return the text without it.
    ASSERT_TRUE(raw::write(GetParam().path, GetParam().name, REG_SZ, std::string("written\0", 8)));
    EXPECT_EQ(e.value(GetParam().key).get_str(), "written");
    // Checking all other settings catches two settings that share one value name, which the single
    // read above would miss.
    for (const setting_info& other : settings_table) {
        if (other.key != GetParam().key) {
            EXPECT_NE(e.value(other.key).get_str(), "written") << other.name;
        }
    }

    // An int passed to set is stored as decimal REG_SZ text with its null, so -42 becomes the 4
    // bytes "-42" plus the null.
    e.value(GetParam().key).set(-42);
    const raw::value v = raw::read(GetParam().path, GetParam().name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, std::string("-42\0", 4));
    // remove deletes the value itself, not just its data, so raw::read then reports it absent.
    e.value(GetParam().key).remove();
    EXPECT_FALSE(raw::read(GetParam().path, GetParam().name).exists);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EnvBinding,
    ::testing::Values(binding_case{setting::AUTH_SERVER, settings_path, "AUTH_SERVER"},
                      binding_case{setting::AUTH_PORT, settings_path, "AUTH_PORT"},
                      binding_case{setting::AUTH_PROTOCOL, settings_path, "AUTH_PROTOCOL"},
                      binding_case{setting::AUTH_TYPE, settings_path, "AUTH_TYPE"},
                      binding_case{setting::AUTH_PASSWD, settings_path, "AUTH_PASSWD"},
                      binding_case{setting::AUTH_LOGIN, settings_path, "AUTH_LOGIN"},
                      binding_case{setting::AUTH_SAVE, settings_path, "AUTH_SAVE"},
                      binding_case{setting::RECONNECT_PERIOD, settings_path, "RECONNECT_PERIOD"},
                      binding_case{setting::APP_CAPTION, settings_path, "APP_CAPTION"},
                      binding_case{setting::AuthClient, run_path, "AuthClient"},
                      binding_case{setting::LINK_PERSONAL, settings_path, "LINK_PERSONAL"},
                      binding_case{setting::PROTECT_SETTINGS, settings_path, "PROTECT_SETTINGS"},
                      binding_case{setting::LOG_LEVEL, settings_path, "LOG_LEVEL"}),
    test::case_name());

TEST_F(Env, AutostartCommandIsStoredAsGivenWithoutQuotes) {
    const c_env e(nullptr);
    // Spaces and Cyrillic letters in the path test that the command is kept byte for byte and not
    // quoted or split.
    const std::string command = "C:\\Program Files\\Клиент\\AuthClient.exe --tray --connect";
    e.value(setting::AuthClient).set(command);
    // The stored data is the command plus exactly one terminating null, with no quotes added
    // around the program path.
    EXPECT_EQ(raw::read(run_path, "AuthClient").data, command + '\0');
    EXPECT_EQ(e.value(setting::AuthClient).get_str(), command);
    e.value(setting::AuthClient).remove();
    // After removal get_str falls back to the AuthClient default, which is the empty text.
    EXPECT_EQ(e.value(setting::AuthClient).get_str(), "");
    e.value(setting::AuthClient).remove(); // deleting an absent value is harmless
    EXPECT_FALSE(raw::read(run_path, "AuthClient").exists);
}

// --- saved credentials ---------------------------------------------------------------------

// The volume key as the system reports it, read apart from c_protector.
c_protector machine_protector() {
    // If GetVolumeInformationA fails, key keeps whatever value a default-constructed c_protector
    // gives it.
    c_protector p;
    DWORD serial = 0;
    if (GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        p.key = serial;
    return p;
}

TEST_F(Env, SavingOffWritesEmptyValues) {
    // Not const, because login and password are fields that save_credentials reads.
    c_env e(nullptr);
    e.login = "user";
    e.password = "secret";
    e.save_credentials(true);
    // Data of one byte would be just the null of an empty text, so this proves a non-empty
    // password was stored before saving is switched off.
    ASSERT_NE(raw::read(settings_path, "AUTH_PASSWD").data.size(), 1u);

    e.save_credentials(false);
    for (const char* name : {"AUTH_LOGIN", "AUTH_PASSWD"}) {
        const raw::value v = raw::read(settings_path, name);
        EXPECT_TRUE(v.exists) << name << " is written empty, not deleted";
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << name;
        // An empty REG_SZ value is one null byte, so both credentials stay present but hold
        // nothing.
        EXPECT_EQ(v.data, std::string(1, '\0')) << name;
    }
    EXPECT_EQ(raw::read(settings_path, "AUTH_SAVE").data, std::string("0\0", 2));
}

TEST_F(Env, SavingOnStoresTheCurrentFormOnly) {
    c_env e(nullptr);
    e.login = "абонент_01";
    e.password = "Пароль 123";
    e.save_credentials(true);
    EXPECT_EQ(raw::read(settings_path, "AUTH_SAVE").data, std::string("1\0", 2));
    for (const auto& [key, text] :
         {std::pair{setting::AUTH_LOGIN, "абонент_01"}, {setting::AUTH_PASSWD, "Пароль 123"}}) {
        const std::string stored = e.value(key).get_str();
        // A default-constructed c_protector, with no volume key read, is enough to read back the
        // current form.
        const c_protector::reading r = c_protector().read(stored.c_str());
        EXPECT_EQ(r.kind, c_protector::form::current) << stored;
        EXPECT_EQ(r.text, text);
        // A nullopt from unprotect_old shows the stored text does not decode under the volume key
        // as the older form would.
        EXPECT_EQ(machine_protector().unprotect_old(stored.c_str()), std::nullopt)
            << "no longer the XOR form";
    }
}

TEST_F(Env, NoPlainCredentialIsEverWritten) {
    c_env e(nullptr);
    e.login = "plainlogin";
    e.password = "plainsecret";
    e.save_credentials(true);
    e.password = "second-secret";
    e.save_credentials(true);
    e.save_credentials(false);
    e.save_credentials(true);
    // Every value's data in the sandbox is gathered, so the check covers values written under any
    // name and not only the credential ones.
    const std::vector<std::string> data = raw::all_data();
    // At least login, password and AUTH_SAVE must have been written for the scan to mean anything.
    ASSERT_GE(data.size(), 3u);
    for (const std::string& d : data)
        for (const char* secret : {"plainlogin", "plainsecret", "second-secret", "secret"})
            EXPECT_EQ(d.find(secret), std::string::npos) << d;
}

TEST_F(Env, EmptyCurrentPasswordKeepsTheStoredOne) {
    c_env e(nullptr);
    e.login = "user";
    e.password = "secret";
    e.save_credentials(true);
    const std::string stored = e.value(setting::AUTH_PASSWD).get_str();
    // AUTH_SAVE is reset by hand so the next save has to write "1" again, which proves the save
    // ran even with no password.
    e.value(setting::AUTH_SAVE).set(0);

    e.password.clear();
    e.save_credentials(true);
    EXPECT_EQ(e.value(setting::AUTH_SAVE).get_str(), "1");
    // The stored password text is compared byte for byte, so it must be kept as it was and not
    // protected again.
    EXPECT_EQ(e.value(setting::AUTH_PASSWD).get_str(), stored);
}

// Under AUTH_TYPE 1 the main window leaves the current login empty, so a save keeps the login
// stored earlier under AUTH_TYPE 2.
TEST_F(Env, LoginStoredUnderLoginTypeSurvivesASaveUnderIpType) {
    // Two c_env objects share the one sandbox, so the second sees what the first saved.
    c_env earlier(nullptr);
    earlier.login = "user";
    earlier.password = "one";
    earlier.save_credentials(true);
    const std::string stored_login = earlier.value(setting::AUTH_LOGIN).get_str();

    c_env e(nullptr);
    // The second object never sets login, which stays empty as the main window leaves it under
    // this type.
    e.value(setting::AUTH_TYPE).set(type_ip);
    e.password = "two";
    e.save_credentials(true);
    EXPECT_EQ(e.value(setting::AUTH_LOGIN).get_str(), stored_login);
    // The password, unlike the empty login, is replaced, and reads back as "two".
    EXPECT_EQ(c_protector().read(e.value(setting::AUTH_PASSWD).get_str().c_str()).text, "two");
}

// LOG_LEVEL as the client hands it to its logger.
TEST_F(Env, LogLevelTextBecomesTheLoggerThreshold) {
    const c_env e(nullptr);
    // get_int reads the leading integer after spaces and ignores what follows: "verbose" and ""
    // give 0, " 5 lines" gives 5, "-3" gives -3.
    const std::pair<const char*, int> cases[] = {{"verbose", 0}, {"", 0},  {" 5 lines", 5},
                                                 {"-3", -3},     {"6", 6}, {"99", 99}};
    for (const auto& c : cases) {
        e.value(setting::LOG_LEVEL).set(c.first);
        // The LOG_LEVEL number is passed straight to the logger as its threshold, with no
        // clamping, as the -3 and 99 cases show.
        const c_logger logger(e.value(setting::LOG_LEVEL).get_int(), "zerva_client_%d.%m.%Y.log",
                              "CLIENT");
        EXPECT_EQ(logger.level(), c.second) << c.first;
        // A level is enabled exactly when it is at most the threshold, for every level from
        // LOG_ERROR through LOG_TRACE.
        for (int level = LOG_ERROR; level <= LOG_TRACE; ++level)
            EXPECT_EQ(logger.enabled(level), level <= c.second) << c.first << " at " << level;
    }
}

} // namespace
