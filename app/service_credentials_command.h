// "--service-credentials": the login and the password for the service, as two lines on standard
// input, so that they never stand on a command line. An empty password line deletes them.
#pragma once

#include "app/remote_command.h"

#include <string>

namespace service_command {

// The longest input read: a login and a password with room to spare.
constexpr std::size_t max_input_size = 4096;

// Saves or deletes the service's credentials after the checks (an administrator, no policy
// against saving, a login with every password); the line says what happened, its first word for
// scripts ("saved", "deleted", "refused", "failed").
remote::outcome set_credentials(const std::string& input);

// Standard input up to its end or its second line break, at most max_input_size bytes (more
// reads as nothing).
std::string read_standard_input();

} // namespace service_command
