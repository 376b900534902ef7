/*
 * Stores the service's login and password under a machine-wide key as machine-scope DPAPI blobs in
 * REG_BINARY values. Saving builds a descriptor from service_credentials_dacl, creates the key
 * with it and applies it again before writing any secret. A failure raises an exception carrying
 * the system's error text. Reading uses the 64-bit read-only view and yields nothing unless both
 * values unprotect.
 */
#include "env/service_credentials.h"

#include "env/dpapi.h"
#include "env/reg_value.h"
#include "env/settings.h"
#include "support/exception.h"
#include "support/system_error.h"
#include "support/win_handle.h"

#include <sddl.h>

#include <cstdint>

namespace env {

namespace {

// The same value names as the user's own.
constexpr const char* login_name = info(setting::AUTH_LOGIN).name;
constexpr const char* password_name = info(setting::AUTH_PASSWD).name;

[[noreturn]] void fail(const std::string& what, LONG status) {
    EX_RAISE(ex::c_exception, what + "\n" + system_error_text(static_cast<std::uint32_t>(status)));
}

void set_blob(HKEY key, const char* name, const std::string& text) {
    const std::optional<std::string> blob = dpapi::protect(text, dpapi::scope::machine);
    if (!blob)
        EX_RAISE(ex::c_exception, std::string("Can't protect ") + name + ".");
    const LONG status =
        RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob->data()),
                       static_cast<DWORD>(blob->size()));
    if (status != ERROR_SUCCESS)
        fail(std::string("Can't write ") + name + ".", status);
}

// Queries twice, first for the type and size with no buffer, then into a buffer of that size; a
// value of another type is refused before any allocation.
std::optional<std::string> get_blob(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return std::nullopt;
    std::string blob(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&blob[0]), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Trims the buffer in case the value shrank between the two queries.
    blob.resize(size);
    return dpapi::unprotect(blob, dpapi::scope::machine);
}

} // namespace

void save_service_credentials(const saved_credentials& credentials) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(service_credentials_dacl,
                                                              SDDL_REVISION_1, &raw, nullptr))
        fail("Can't build the key's security descriptor.", static_cast<LONG>(GetLastError()));
    const unique_local<void> descriptor(raw);

    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    HKEY opened = nullptr;
    LONG status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, service_credentials_path, 0, nullptr, 0,
                        KEY_SET_VALUE | WRITE_DAC | KEY_WOW64_64KEY, &attributes, &opened, nullptr);
    if (status != ERROR_SUCCESS)
        fail("Can't create the service's credentials key.", status);
    const unique_reg_key key(opened);
    // A key made earlier, by hand or by an older copy, gets the same DACL before any secret.
    status = RegSetKeySecurity(key.get(),
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               descriptor.get());
    if (status != ERROR_SUCCESS)
        fail("Can't set the service's credentials key's DACL.", status);
    // Writes the login first, so a failure on the password leaves the new login already written.
    set_blob(key.get(), login_name, credentials.login);
    set_blob(key.get(), password_name, credentials.password);
}

void delete_service_credentials() {
    // The 64-bit view is named so that a 32-bit build deletes the same key.
    const LONG status =
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, service_credentials_path, KEY_WOW64_64KEY, 0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("Can't delete the service's credentials key.", status);
}

std::optional<saved_credentials> read_service_credentials() {
    const unique_reg_key key = open_machine_key(service_credentials_path);
    if (!key)
        return std::nullopt;
    std::optional<std::string> login = get_blob(key.get(), login_name);
    std::optional<std::string> password = get_blob(key.get(), password_name);
    // A single readable value never yields a half pair.
    if (!login || !password)
        return std::nullopt;
    return saved_credentials{std::move(*login), std::move(*password)};
}

} // namespace env
