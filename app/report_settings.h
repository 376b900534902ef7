// The settings section of the support report: each setting's value and where it came from.
#pragma once

#include "env/settings.h"

#include <string>
#include <vector>

namespace env {
class c_env;
}

struct setting_row {
    std::string name;   // the registry value name
    std::string value;  // what the program uses, or only whether it is set, for secrets
    std::string source; // the key the value was read from, or "built-in default"
};

// Where the setting `key` of `environment` came from.
std::string setting_source(const env::c_env& environment, env::setting key);

std::vector<setting_row> report_settings(const env::c_env& environment);
