#include "env/env.h"

#include "env/policy.h"
#include "env/protector.h"
#include "res/resource.h"
#include "support/string_table.h"

namespace env {

std::string default_text(HINSTANCE instance, setting key) {
    const setting_default& d = info(key).default_text;
    if (d.text_id == 0)
        return d.literal;
    std::string text = load_text(instance, d.text_id);
    if (d.suffix_id != 0)
        text += " " + load_text(instance, d.suffix_id);
    return text;
}

c_env::c_env(HWND main_window, scope whose)
    : instance(GetModuleHandleA(nullptr)), main_window(main_window) {
    const HKEY root = whose == scope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const char* const own_path = whose == scope::machine ? machine_path : settings_path;
    settings_.reserve(setting_count);
    for (const setting_info& s : settings_table) {
        const std::string fallback = default_text(instance, s.key);
        switch (s.place) {
        case setting_place::administered:
            settings_.emplace_back(root, own_path, s.name, fallback, administered_keys());
            break;
        case setting_place::own:
            settings_.emplace_back(root, own_path, s.name, fallback);
            break;
        case setting_place::run:
            settings_.emplace_back(root, run_path, s.name, fallback);
            break;
        }
    }
}

const c_reg_value& c_env::value(setting key) const {
    return settings_.at(static_cast<std::size_t>(key));
}

void c_env::save_credentials(bool save) {
    save = save && !saving_credentials_forbidden(); // a policy may forbid it at any time
    value(setting::AUTH_SAVE).set(save ? 1 : 0);
    if (!save) {
        // Written empty rather than deleted.
        value(setting::AUTH_LOGIN).set("");
        value(setting::AUTH_PASSWD).set("");
        return;
    }
    // An empty current login or password keeps what was stored before, and so does a text the
    // system would not protect: never a weaker form instead.
    if (!login.empty())
        if (const auto stored = c_protector::protect_for_user(login))
            value(setting::AUTH_LOGIN).set(*stored);
    if (!password.empty())
        if (const auto stored = c_protector::protect_for_user(password))
            value(setting::AUTH_PASSWD).set(*stored);
}

} // namespace env
