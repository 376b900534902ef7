/*
 * Reads the service's login and password from standard input and saves or deletes them for the
 * service. Each outcome pairs an exit code with one line: a fixed first word for scripts, then a
 * text loaded from the resources.
 */
#include "app/service_credentials_command.h"

#include "env/administrator.h"
#include "env/policy.h"
#include "env/service_credentials.h"
#include "res/resource.h"
#include "support/exception.h"
#include "support/lines.h"
#include "support/secure_wipe.h"

#include <windows.h>

#include <algorithm>

namespace service_command {

namespace {

// Joins the word and the resource text with one space, e.g. "refused " followed by the text of
// IDS_SERVICE_NOT_ADMIN, and pairs the line with the exit code.
remote::outcome line(int code, const wchar_t* word, UINT text) {
    return {code, std::wstring(word) + L" " + remote::wide_text(text)};
}

} // namespace

remote::outcome set_credentials(const std::string& input) {
    if (!env::is_administrator())
        return line(exit_refused, L"refused", IDS_SERVICE_NOT_ADMIN);
    std::size_t at = 0;
    env::saved_credentials credentials;
    // The same position `at` is passed to both calls: the first line is the login, the second the
    // password.
    credentials.login = take_line(input, at);
    credentials.password = take_line(input, at);
    // The destructor runs on every return and on the exception path, so the password is wiped
    // whichever branch is taken.
    struct wiper {
        env::saved_credentials& c;
        ~wiper() {
            if (!c.password.empty())
                secure_wipe(&c.password[0], c.password.size());
        }
    } wipe{credentials};
    try {
        // An empty password deletes before the policy and login checks, so deleting still works
        // under a policy that forbids saving, and with an empty login.
        if (credentials.password.empty()) {
            env::delete_service_credentials();
            return line(exit_done, L"deleted", IDS_SERVICE_CREDENTIALS_DELETED);
        }
        if (env::saving_credentials_forbidden())
            return line(exit_refused, L"refused", IDS_SERVICE_SAVING_FORBIDDEN);
        if (credentials.login.empty())
            return line(exit_refused, L"refused", IDS_SERVICE_NO_LOGIN);
        env::save_service_credentials(credentials);
        return line(exit_done, L"saved", IDS_SERVICE_CREDENTIALS_SAVED);
    } catch (const ex::c_exception&) {
        // The system's reason stays out of the line: it may not leak what was typed, but it
        // says nothing a script can act on either.
        return line(exit_error, L"failed", IDS_SERVICE_CREDENTIALS_FAILED);
    }
}

std::string read_standard_input() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string input;
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return input;
    char buffer[512];
    DWORD got = 0;
    // Stops at the second line break, at end of input or a failed read. With 512-byte reads, the
    // ninth brings the input to 4608 bytes, over 4096, and all of it is wiped and dropped.
    while (std::count(input.begin(), input.end(), '\n') < 2 &&
           ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        input.append(buffer, got);
        if (input.size() > max_input_size) {
            secure_wipe(&input[0], input.size());
            return {};
        }
    }
    // The stack buffer still holds the last chunk read.
    secure_wipe(buffer, sizeof buffer);
    return input;
}

} // namespace service_command
