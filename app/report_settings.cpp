#include "app/report_settings.h"

#include "env/env.h"

#include <windows.h>

namespace {

struct setting_place {
    int key;
    const char* name;
    const char* path; // under HKEY_CURRENT_USER
    bool secret;      // the value never appears, only whether there is one
};

const char* const settings_path = "Software\\Auth Client";
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const setting_place places[] = {
    {env::AUTH_SERVER, "AUTH_SERVER", settings_path, false},
    {env::AUTH_PORT, "AUTH_PORT", settings_path, false},
    {env::AUTH_PROTOCOL, "AUTH_PROTOCOL", settings_path, false},
    {env::AUTH_TYPE, "AUTH_TYPE", settings_path, false},
    {env::AUTH_LOGIN, "AUTH_LOGIN", settings_path, true},
    {env::AUTH_PASSWD, "AUTH_PASSWD", settings_path, true},
    {env::AUTH_SAVE, "AUTH_SAVE", settings_path, false},
    {env::RECONNECT_PERIOD, "RECONNECT_PERIOD", settings_path, false},
    {env::APP_CAPTION, "APP_CAPTION", settings_path, false},
    {env::LINK_PERSONAL, "LINK_PERSONAL", settings_path, false},
    {env::PROTECT_SETTINGS, "PROTECT_SETTINGS", settings_path, false},
    {env::LOG_LEVEL, "LOG_LEVEL", settings_path, false},
    {env::AuthClient, "AuthClient", run_path, false},
};

const setting_place* place_of(int key) {
    for (const setting_place& place : places)
        if (place.key == key)
            return &place;
    return nullptr;
}

bool value_present(HKEY root, const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool present =
        RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

} // namespace

std::string setting_source(const env::c_env&, int key) {
    const setting_place* place = place_of(key);
    if (place && value_present(HKEY_CURRENT_USER, place->path, place->name))
        return std::string("HKCU\\") + place->path;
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
