// The settings table: for every setting its key, registry value, default, type and place. Each
// name is spelt here once; the environment, the support report and the policy template's check
// all read it from this table.
#pragma once

#include "res/resource.h"

#include <cstddef>

namespace env {

// In the order of the support report.
enum class setting {
    AUTH_SERVER,
    AUTH_PORT,
    AUTH_PROTOCOL,
    AUTH_TYPE,
    AUTH_LOGIN,
    AUTH_PASSWD,
    AUTH_SAVE,
    RECONNECT_PERIOD,
    APP_CAPTION,
    LINK_PERSONAL,
    PROTECT_SETTINGS,
    LOG_LEVEL,
    AuthClient,
};

enum class setting_type { number, text };

enum class setting_place {
    administered, // policy, then the user's own key, then the computer's default, then built-in
    own,          // the user's own key only (the computer's, for the service)
    run,          // the autostart command under the Run key
};

// A text of the string table (followed by a space and a second one when `suffix_id` is set), or
// a literal when `text_id` is 0.
struct setting_default {
    unsigned text_id;
    unsigned suffix_id;
    const char* literal;
};

struct setting_info {
    setting key;
    const char* name; // the registry value's name
    setting_default default_text;
    setting_type type;
    setting_place place;
    bool secret; // the support report shows only whether there is a value
};

constexpr const char* settings_path = "Software\\Auth Client";
constexpr const char* run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The enumerator and its registry value, one name.
#define SETTING(key) setting::key, #key
// clang-format off
inline constexpr setting_info settings_table[] = {
    {SETTING(AUTH_SERVER),      {IDS_DEFAULT_SERVER, 0, ""},     setting_type::text,    setting_place::administered,  false},
    {SETTING(AUTH_PORT),        {IDS_DEFAULT_PORT, 0, ""},       setting_type::number,  setting_place::administered,  false},
    {SETTING(AUTH_PROTOCOL),    {IDS_DEFAULT_PROTOCOL, 0, ""},   setting_type::number,  setting_place::administered,  false},
    {SETTING(AUTH_TYPE),        {IDS_DEFAULT_TYPE, 0, ""},       setting_type::number,  setting_place::administered,  false},
    {SETTING(AUTH_LOGIN),       {0, 0, ""},                      setting_type::text,    setting_place::own,           true},
    {SETTING(AUTH_PASSWD),      {0, 0, ""},                      setting_type::text,    setting_place::own,           true},
    {SETTING(AUTH_SAVE),        {0, 0, "0"},                     setting_type::number,  setting_place::own,           false},
    {SETTING(RECONNECT_PERIOD), {IDS_DEFAULT_PERIOD, 0, ""},     setting_type::number,  setting_place::administered,  false},
    {SETTING(APP_CAPTION),      {IDS_APP_NAME, IDS_VERSION, ""}, setting_type::text,    setting_place::administered,  false},
    {SETTING(LINK_PERSONAL),    {IDS_DEFAULT_LINK, 0, ""},       setting_type::text,    setting_place::administered,  false},
    {SETTING(PROTECT_SETTINGS), {0, 0, "0"},                     setting_type::number,  setting_place::administered,  false},
    {SETTING(LOG_LEVEL),        {0, 0, "0"},                     setting_type::number,  setting_place::administered,  false},
    {SETTING(AuthClient),       {0, 0, ""},                      setting_type::text,    setting_place::run,           false},
};
// clang-format on
#undef SETTING

constexpr std::size_t setting_count = sizeof settings_table / sizeof settings_table[0];

constexpr bool table_in_key_order() {
    for (std::size_t i = 0; i < setting_count; ++i)
        if (settings_table[i].key != static_cast<setting>(i))
            return false;
    return true;
}
static_assert(table_in_key_order(), "the table is looked up by key: one row per key, in order");

constexpr const setting_info& info(setting key) {
    return settings_table[static_cast<std::size_t>(key)];
}

constexpr int protocol_tcp = 6;
constexpr int protocol_udp = 17;
constexpr int type_ip = 1;       // IP address / password
constexpr int type_login = 2;    // login / password
constexpr int type_local_ip = 3; // local IP address / password

} // namespace env
