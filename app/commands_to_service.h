// The command starts of the service mode: "--status", "--connect", "--disconnect" and "--renew"
// go straight to the service over its pipe from the command's own process, so that they work
// with no front end running (a scheduled task, a remote shell). The exit codes and the first
// words of the lines are those of the commands to a running copy.
#pragma once

#include "app/remote_command.h"

#include <optional>

namespace commands_to_service {

// Carries out `command` at the service when the service is installed; nothing when it is not
// (or for "--exit", which ends the front end), and the command goes to a running copy as
// before.
std::optional<remote::outcome> carry_out(remote_command command,
                                         DWORD timeout_ms = remote::command_timeout_ms) noexcept;

} // namespace commands_to_service
