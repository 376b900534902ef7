// What any user may learn of the service from the service control manager, and the one change
// to it that the main window offers an administrator: whether it starts with the system.
#pragma once

#include <windows.h>

#include <optional>

namespace service_manager {

// Whether the service is installed on this computer.
bool installed();

// The process id of the running service; 0 when it is not running or not installed.
DWORD running_process();

// Whether the service starts with the system; nothing when that cannot be read.
std::optional<bool> starts_automatically();

// Sets the start type (automatic or on demand); false when the caller may not change it.
bool set_starts_automatically(bool automatic);

} // namespace service_manager
