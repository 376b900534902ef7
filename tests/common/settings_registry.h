// The program's settings and its autostart value as they stand in HKEY_CURRENT_USER (the
// scratch key's, while a registry override is active), read and written as an installer, an
// administrator or an earlier run would have left them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace test {

namespace settings {
void set(const char* name, const std::string& value);
// As `reg add /t REG_DWORD` writes a number.
void set_number(const char* name, DWORD value);
// A text value; nothing when it, or the key, is missing or of another type.
std::optional<std::string> get(const char* name);
void remove(const char* name);
// The server at 127.0.0.1:port, with login and password (AUTH_TYPE 2).
void point_at(unsigned short port);
// The login and password in the current protected form, and AUTH_SAVE 1.
void save_credentials(const std::string& login, const std::string& password);
// Removes "Software\Auth Client" and the autostart value.
void clear();
} // namespace settings

std::optional<std::string> autostart();
void set_autostart(const std::string& command);

// The current stored form of `text`, for the user who runs the test; throws when the system
// refuses.
std::string protect(const std::string& text);
// The old form (XOR with this machine's volume key), as earlier versions stored it.
std::string protect_old(const std::string& text);
// The text of a value in the current form; nothing for any other value.
std::optional<std::string> unprotect(const std::string& stored);

} // namespace test
