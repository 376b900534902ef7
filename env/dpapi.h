// Secrets that only their owner can turn back: DPAPI (crypt32), with an entropy of the program's
// own. crypt32 is no KnownDLL, so it is loaded from the system folder at first use.
#pragma once

#include <optional>
#include <string>

namespace env::dpapi {

// Whose secret: the logon of the user who runs the program, or (for a program that runs with no
// user, a service) the computer. The scope is part of the entropy as well, so a blob of one
// scope never reads back as the other.
enum class scope { user, machine };

// The blob of `data`; nothing when the system refuses or crypt32 cannot be loaded.
std::optional<std::string> protect(const std::string& data, scope whose);
// The data of a blob made by `protect` with the same scope, for this user on this computer;
// nothing for anything else (another user's, computer's, scope's or program's blob, a damaged
// one, bytes that are no blob at all). Only the system can tell: the blob is never parsed.
std::optional<std::string> unprotect(const std::string& blob, scope whose);

} // namespace env::dpapi
