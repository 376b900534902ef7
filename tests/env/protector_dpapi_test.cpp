// The stored forms as the system reads them back: DPAPI for this user, the old form under this
// computer's key, and what neither can turn back.
#include "env/dpapi.h"
#include "env/protector.h"
#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>

namespace {

using env::c_protector;
using form = c_protector::form;

std::string base64(const std::string& bytes) {
    return c_protector::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), 0);
}

// A blob made straight with the system, with an entropy of its own choosing (none: nullptr).
std::string system_blob(const std::string& data, const char* entropy) {
    DATA_BLOB in{static_cast<DWORD>(data.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB extra{entropy ? static_cast<DWORD>(std::strlen(entropy)) : 0,
                    reinterpret_cast<BYTE*>(const_cast<char*>(entropy))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"", entropy ? &extra : nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

c_protector this_computer() {
    c_protector p;
    p.read_volume_key();
    return p;
}

std::string current_form(const std::string& text) {
    return c_protector::protect_for_user(text).value_or("(refused)");
}

struct reading_case {
    const char* name;
    std::string (*stored)();
    form kind;
    const char* text;
};

const reading_case reading_cases[] = {
    {"current_form", [] { return current_form("Пароль 1"); }, form::current, "Пароль 1"},
    {"current_form_of_an_empty_text", [] { return current_form(""); }, form::current, ""},
    {"old_form", [] { return this_computer().protect("Пароль 1"); }, form::old, "Пароль 1"},
    {"old_form_without_padding",
     [] {
         std::string s = this_computer().protect("abc"); // 8 characters ending in "=="
         return s.substr(0, s.find('='));
     },
     form::old, "abc"},
    {"old_form_of_another_key",
     [] {
         c_protector elsewhere = this_computer();
         elsewhere.key ^= 0x5A3C9E17; // a serial number differs in every byte
         return elsewhere.protect("Пароль 1");
     },
     form::unreadable, ""},
    {"old_form_of_a_text_with_a_control_character",
     [] { return this_computer().protect("line\nbreak"); }, form::unreadable, ""},
    {"blob_without_entropy",
     [] { return base64(system_blob(std::string("Пароль 1", 9), nullptr)); }, form::unreadable, ""},
    {"blob_of_another_program",
     [] { return base64(system_blob(std::string("Пароль 1", 9), "another program")); },
     form::unreadable, ""},
    {"blob_of_the_computer_scope",
     [] {
         return base64(env::dpapi::protect(std::string("Пароль 1", 9), env::dpapi::scope::machine)
                           .value_or(""));
     },
     form::unreadable, ""},
    {"damaged_blob",
     [] {
         std::string blob =
             env::dpapi::protect(std::string("Пароль 1", 9), env::dpapi::scope::user).value_or("");
         blob.back() ^= 0x01; // where the blob ends: its signature
         return base64(blob);
     },
     form::unreadable, ""},
    {"blob_of_a_text_without_its_zero_byte",
     [] { return base64(env::dpapi::protect("Пароль 1", env::dpapi::scope::user).value_or("")); },
     form::unreadable, ""},
    // Decodes to equal bytes: whatever the key, no text ends in the only zero byte.
    {"garbage", [] { return std::string("////////"); }, form::unreadable, ""},
    {"empty", [] { return std::string(); }, form::empty, ""},
};

class StoredForm : public ::testing::TestWithParam<reading_case> {};

TEST_P(StoredForm, ReadsBackAsExpected) {
    const std::string stored = GetParam().stored();
    const c_protector::reading r = this_computer().read(stored.c_str());
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(GetParam().kind)) << stored;
    EXPECT_EQ(r.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredForm, ::testing::ValuesIn(reading_cases), test::case_name());

// The current form is Base64 on one line, and a fresh blob each time: equal passwords do not
// show as equal values.
TEST(CurrentForm, IsOneLineOfBase64AndNeverTheSameTwice) {
    const std::string first = current_form("secret"), second = current_form("secret");
    ASSERT_NE(first, "(refused)");
    EXPECT_EQ(first.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(first.size() % 4, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(c_protector().read(second.c_str()).text, "secret");
}

} // namespace
