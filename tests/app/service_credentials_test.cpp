// The service's login and password: given on standard input, kept for the computer in a key
// that only SYSTEM and Administrators may open, never readable as text in the registry.
#include "app/service_credentials_command.h"
#include "env/dpapi.h"
#include "env/policy.h"
#include "env/protector.h"
#include "env/service_credentials.h"
#include "tests/common/captured_run.h"
#include "tests/common/case_name.h"
#include "tests/common/registry_sandbox.h"
#include "tests/common/settings_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using env::saved_credentials;

// Every case saves these first, so a refusal shows up as these credentials left in place.
const saved_credentials before{"old-user", "old-secret"};

// Casts each UTF-16 unit to char; only the first word, the verdict the tests compare, passes
// through it.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the first word is ASCII
}

// The text before the first space, or the whole line when it has none, since npos as a count takes
// the rest.
std::string first_word(const std::wstring& line) {
    return narrow(line.substr(0, line.find(L' ')));
}

// One run of the credentials command: the text on standard input, whether policy forbids saving
// passwords, the expected exit code and first word, and what the store should hold afterwards.
struct command_case {
    const char* name;
    std::string input;
    bool policy_forbids;
    int exit_code;
    const char* word;
    std::optional<saved_credentials> after; // nothing: none kept
};

// The sandbox is a fixture member, so gtest builds and destroys a new one around each case.
class Command : public ::testing::TestWithParam<command_case> {
protected:
    c_registry_sandbox registry; // HKLM too
};

TEST_P(Command, SavesDeletesOrRefuses) {
    const command_case& c = GetParam();
    env::save_service_credentials(before);
    // The policy is set after the first save, so it can only affect the command under test.
    if (c.policy_forbids)
        test::admin::set_number(test::admin::place::policy, env::disable_save_password, 1);

    const remote::outcome outcome = service_command::set_credentials(c.input);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(first_word(outcome.line), c.word);
    // The line must run past the word and its space, so a bare verdict with no reason fails.
    EXPECT_GT(outcome.line.size(), std::string(c.word).size() + 1); // a reason for people

    const std::optional<saved_credentials> kept = env::read_service_credentials();
    // Presence is compared first, and the fields only when both hold credentials, since c.after is
    // then known to have a value.
    ASSERT_EQ(kept.has_value(), c.after.has_value());
    if (kept) {
        EXPECT_EQ(kept->login, c.after->login);
        EXPECT_EQ(kept->password, c.after->password);
    }
}

// Line breaks may be \n or \r\n, and the last one may be missing; spaces inside the password are
// kept. An empty password or no input deletes, even under the policy, while a password without a
// login, or a save under the policy, exits 5 and keeps the old pair.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Command,
    ::testing::Values(
        command_case{"Saves", "user\nsecret\n", false, 0, "saved",
                     saved_credentials{"user", "secret"}},
        command_case{"ConsoleLineBreaks", "user\r\nse cret\r\n", false, 0, "saved",
                     saved_credentials{"user", "se cret"}},
        command_case{"NoFinalBreak", "user\nsecret", false, 0, "saved",
                     saved_credentials{"user", "secret"}},
        command_case{"EmptyPasswordDeletes", "user\n\n", false, 0, "deleted", std::nullopt},
        command_case{"NoInputDeletes", "", false, 0, "deleted", std::nullopt},
        command_case{"PasswordWithoutLogin", "\nsecret\n", false, 5, "refused", before},
        command_case{"PolicyForbidsSaving", "user\nsecret\n", true, 5, "refused", before},
        command_case{"PolicyLetsDelete", "user\n\n", true, 0, "deleted", std::nullopt}),
    test::case_name());

// The key's DACL as the system reports it: whether it is protected, and its entries.
struct dacl_entry {
    std::string sid;
    ACCESS_MASK mask;
    // The ACE type from its header, so a deny entry can be told from an allow entry.
    BYTE type;
};

// Reads the key's DACL with two RegGetKeySecurity calls, the first of which passes no buffer and
// only reports the size needed.
std::vector<dacl_entry> read_dacl(bool& is_protected) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::service_credentials_path, 0,
                            READ_CONTROL | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer.data(), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(buffer.data(), &control, &revision);
    // SE_DACL_PROTECTED being set means entries from the parent key are not inherited into this
    // one.
    is_protected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    std::vector<dacl_entry> entries;
    if (!GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted) || !present || !acl)
        return entries; // no DACL at all would let everybody in
    // Every entry is read through the allowed-ACE layout, which a deny ACE shares in header, mask
    // and SID start; its type is kept so the test can tell the two apart.
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        // The string comes from LocalAlloc and is freed below; LocalFree ignores a null pointer
        // when the conversion failed.
        ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid);
        entries.push_back({sid ? sid : "?", allowed->Mask, allowed->Header.AceType});
        LocalFree(sid);
    }
    return entries;
}

// A key that already exists before the first save, to show that save_service_credentials replaces
// an earlier DACL instead of keeping it.
struct key_case {
    const char* name;
    const char* earlier_dacl; // a key made before with this DACL; null: none
};

class Key : public ::testing::TestWithParam<key_case> {
protected:
    c_registry_sandbox registry;
};

TEST_P(Key, OnlySystemAndAdministratorsMayOpenIt) {
    // Creates the key itself with the case's descriptor, which is the state the save that follows
    // must replace.
    if (const char* sddl = GetParam().earlier_dacl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                         &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, env::service_credentials_path, 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, &attributes, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        LocalFree(descriptor);
    }
    env::save_service_credentials({"user", "secret"});

    bool is_protected = false;
    const std::vector<dacl_entry> entries = read_dacl(is_protected);
    EXPECT_TRUE(is_protected) << "the parent's entries must not be inherited";
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sid, "S-1-5-18");     // SYSTEM
    EXPECT_EQ(entries[1].sid, "S-1-5-32-544"); // Administrators
    for (const dacl_entry& e : entries) {
        EXPECT_EQ(e.type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(e.mask, static_cast<ACCESS_MASK>(KEY_ALL_ACCESS));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, Key,
                         ::testing::Values(key_case{"New", nullptr},
                                           key_case{"EveryoneBefore", "D:(A;;KA;;;WD)"},
                                           key_case{"InheritedBefore", "D:AI"}),
                         test::case_name());

// Returns a value's raw bytes whatever its type, sized by a first query with no buffer; the result
// is empty when the key cannot be opened.
std::string raw_value(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::service_credentials_path, 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
    std::string bytes(size, '\0');
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&bytes[0]), &size);
    RegCloseKey(key);
    return bytes;
}

// Searches the stored bytes for both the plain password and the form c_protector makes of it with
// the volume key; neither may be found.
TEST(ServiceCredentials, RegistryHoldsNeitherThePasswordNorItsOldForm) {
    c_registry_sandbox registry;
    const std::string password = "pass-word-7";
    env::save_service_credentials({"user", password});
    env::c_protector old_form;
    old_form.read_volume_key();
    for (const char* name : {"AUTH_LOGIN", "AUTH_PASSWD"}) {
        const std::string stored = raw_value(name);
        EXPECT_FALSE(stored.empty()) << name;
        EXPECT_EQ(stored.find(password), std::string::npos) << name;
        EXPECT_EQ(stored.find(old_form.protect(password.c_str())), std::string::npos) << name;
    }
    // A blob of the user's scope put in its place does not read as the service's.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::service_credentials_path, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    // Protected for the current user rather than the computer, so read_service_credentials must
    // reject it as if nothing were stored.
    const std::optional<std::string> user_blob =
        env::dpapi::protect(password, env::dpapi::scope::user);
    ASSERT_TRUE(user_blob);
    EXPECT_EQ(RegSetValueExA(key, "AUTH_PASSWD", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(user_blob->data()),
                             static_cast<DWORD>(user_blob->size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(env::read_service_credentials());
}

// The program itself, with the lines on a real standard input, writing the computer's own key.
class Program : public ::testing::Test {
protected:
    // The program writes the computer's real key rather than a sandbox, so each test removes it
    // afterwards.
    ~Program() override { env::delete_service_credentials(); }

    test::captured_run run(const std::string& input) {
        // Runs the built program with --service-credentials and a 30 s limit, with `input` on its
        // standard input.
        return test::run_captured(AUTHCLIENT_EXE_PATH, "--service-credentials", 30000, "", input);
    }
};

TEST_F(Program, TakesTheLinesFromStandardInput) {
    const test::captured_run saved = run("user\nsecret-42\n");
    ASSERT_TRUE(saved.exit_code);
    EXPECT_EQ(*saved.exit_code, 0u);
    // rfind at position 0 checks that the output starts with "saved ", and the next check makes
    // sure the password is never echoed.
    EXPECT_EQ(saved.output.rfind("saved ", 0), 0u) << saved.output;
    EXPECT_EQ(saved.output.find("secret-42"), std::string::npos);
    const std::optional<saved_credentials> kept = env::read_service_credentials();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->login, "user");
    EXPECT_EQ(kept->password, "secret-42");

    // The second run, with an empty password, removes what the first one saved.
    const test::captured_run deleted = run("user\n\n");
    ASSERT_TRUE(deleted.exit_code);
    EXPECT_EQ(*deleted.exit_code, 0u);
    EXPECT_EQ(deleted.output.rfind("deleted ", 0), 0u) << deleted.output;
    EXPECT_FALSE(env::read_service_credentials());
}

} // namespace
