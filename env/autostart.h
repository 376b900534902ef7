// The autostart command under the current user's Run key, in UTF-16 throughout: a program
// folder named with characters outside the ANSI code page (a profile's) must survive.
#pragma once

#include <optional>
#include <string>

namespace env::autostart {

// The quoted full path of the running program, then " --tray --connect".
std::wstring command();
// The value "AuthClient"; nothing when it, or the key, is missing or is no text.
std::optional<std::wstring> read();
void write(const std::wstring& command);
void remove();

} // namespace env::autostart
