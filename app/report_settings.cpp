#include "app/report_settings.h"

#include "env/env.h"
#include "env/policy.h"

namespace {

struct setting_place {
    int key;
    const char* name;
    bool secret; // the value never appears, only whether there is one
};

const char* const settings_path = "Software\\Auth Client";
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const setting_place places[] = {
    {env::AUTH_SERVER, "AUTH_SERVER", false},
    {env::AUTH_PORT, "AUTH_PORT", false},
    {env::AUTH_PROTOCOL, "AUTH_PROTOCOL", false},
    {env::AUTH_TYPE, "AUTH_TYPE", false},
    {env::AUTH_LOGIN, "AUTH_LOGIN", true},
    {env::AUTH_PASSWD, "AUTH_PASSWD", true},
    {env::AUTH_SAVE, "AUTH_SAVE", false},
    {env::RECONNECT_PERIOD, "RECONNECT_PERIOD", false},
    {env::APP_CAPTION, "APP_CAPTION", false},
    {env::LINK_PERSONAL, "LINK_PERSONAL", false},
    {env::PROTECT_SETTINGS, "PROTECT_SETTINGS", false},
    {env::LOG_LEVEL, "LOG_LEVEL", false},
    {env::AuthClient, "AuthClient", false},
};

} // namespace

std::string setting_source(const env::c_env& environment, int key) {
    switch (environment.source(key)) {
    case env::value_source::policy:
        return std::string("HKLM\\") + env::policy_path + " (policy)";
    case env::value_source::user:
        return std::string("HKCU\\") + (key == env::AuthClient ? run_path : settings_path);
    case env::value_source::machine:
        return std::string("HKLM\\") + env::machine_path;
    case env::value_source::built_in:
        break;
    }
    return "built-in default";
}

std::vector<setting_row> report_settings(const env::c_env& environment) {
    std::vector<setting_row> rows;
    for (const setting_place& place : places) {
        const std::string value = environment.value(place.key).get_str();
        rows.push_back({place.name,
                        place.secret ? (value.empty() ? "(empty)" : "(saved, not shown)") : value,
                        setting_source(environment, place.key)});
    }
    return rows;
}
