// The saved login and password as the main window's fields take them at start-up.
#pragma once

#include <string>

namespace env {

class c_env;

struct saved_credentials {
    std::string login;
    std::string password;
};

// Both values read in either stored form. One that cannot be turned back reads as empty and
// stays as it is (a warning in the log, never the value); one in the old form is rewritten at
// once in the current form while AUTH_SAVE is on.
saved_credentials read_saved_credentials(const c_env& environment);

} // namespace env
