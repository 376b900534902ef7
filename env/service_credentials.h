// The login and password that the service connects with: kept for the computer, not for a user,
// protected with DPAPI in machine scope, in a key that only SYSTEM and Administrators can open.
#pragma once

#include "env/saved_credentials.h"

#include <optional>

namespace env {

// Under HKEY_LOCAL_MACHINE, 64-bit view; one REG_BINARY blob per value.
constexpr const char* service_credentials_path = "SOFTWARE\\Auth Client\\Service";
// The key's only entries: full control for SYSTEM and Administrators, nothing inherited.
constexpr const char* service_credentials_dacl = "D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

// Creates the key (its DACL set explicitly, also on a key that was already there) and stores
// both values. Raises ex::c_exception when the key cannot be made or written, or the system
// refuses to protect them.
void save_service_credentials(const saved_credentials& credentials);

// Removes the key with both values; a key that is not there is no failure. Raises
// ex::c_exception when it stays.
void delete_service_credentials();

// Both values turned back; nothing when the key or a value is missing or does not read back
// on this computer.
std::optional<saved_credentials> read_service_credentials();

} // namespace env
