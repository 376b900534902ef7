// Whether this process acts as an administrator of the computer: its token holds the
// Administrators group enabled (elevated, where the system splits the token).
#pragma once

namespace env {

bool is_administrator();

} // namespace env
