// The machine-wide places an administrator sets the program up in: policies, which the user
// cannot override, and the computer's defaults, which the user's own values override.
#pragma once

#include "env/reg_value.h"

namespace env {

// Under HKEY_LOCAL_MACHINE, 64-bit view.
constexpr const char* policy_path = "SOFTWARE\\Policies\\Auth Client";
constexpr const char* machine_path = "SOFTWARE\\Auth Client";

// A policy value with no setting of its own: non-zero forbids keeping the login and password.
constexpr const char* disable_save_password = "DISABLE_SAVE_PASSWORD";

machine_keys administered_keys();

// Whether a policy forbids keeping the login and password on this computer. Everything that
// would store them asks this first.
bool saving_credentials_forbidden();

} // namespace env
