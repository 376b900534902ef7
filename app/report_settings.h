// The settings section of the support report: each setting's value and where it came from.
// Where a value comes from is decided in one place, setting_source, so that further sources
// (machine-wide settings, policies) are added there.
#pragma once

#include <string>
#include <vector>

namespace env {
class c_env;
}

struct setting_row {
    std::string name;   // the registry value name
    std::string value;  // what the program uses, or only whether it is set, for secrets
    std::string source; // "built-in default", "HKCU\..."
};

// Where the setting `key` (env/settings.h) of `environment` came from.
std::string setting_source(const env::c_env& environment, int key);

std::vector<setting_row> report_settings(const env::c_env& environment);
