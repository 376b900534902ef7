#include "env/env.h"

#include "env/policy.h"
#include "env/protector.h"
#include "res/resource.h"
#include "support/string_table.h"

namespace env {

namespace {

const char* const settings_path = "Software\\Auth Client";
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

c_env::c_env(HWND main_window, scope whose)
    : instance(GetModuleHandleA(nullptr)), main_window(main_window) {
    const HKEY root = whose == scope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const char* const own_path = whose == scope::machine ? machine_path : settings_path;
    auto add = [this, root, own_path](int key, const char* path, const char* name,
                                      const std::string& default_text) {
        settings_.emplace(
            key, c_reg_value(root, path == settings_path ? own_path : path, name, default_text));
    };
    // Settings that an administrator may enforce or give a computer-wide default.
    auto administer = [this, root, own_path](int key, const char* name,
                                             const std::string& default_text) {
        settings_.emplace(key,
                          c_reg_value(root, own_path, name, default_text, administered_keys()));
    };
    administer(AUTH_SERVER, "AUTH_SERVER", load_text(instance, IDS_DEFAULT_SERVER));
    administer(AUTH_PORT, "AUTH_PORT", load_text(instance, IDS_DEFAULT_PORT));
    administer(AUTH_PROTOCOL, "AUTH_PROTOCOL", load_text(instance, IDS_DEFAULT_PROTOCOL));
    administer(AUTH_TYPE, "AUTH_TYPE", load_text(instance, IDS_DEFAULT_TYPE));
    add(AUTH_PASSWD, settings_path, "AUTH_PASSWD", "");
    add(AUTH_LOGIN, settings_path, "AUTH_LOGIN", "");
    add(AUTH_SAVE, settings_path, "AUTH_SAVE", "0");
    administer(RECONNECT_PERIOD, "RECONNECT_PERIOD", load_text(instance, IDS_DEFAULT_PERIOD));
    administer(APP_CAPTION, "APP_CAPTION",
               load_text(instance, IDS_APP_NAME) + " " + load_text(instance, IDS_VERSION));
    add(AuthClient, run_path, "AuthClient", "");
    administer(LINK_PERSONAL, "LINK_PERSONAL", load_text(instance, IDS_DEFAULT_LINK));
    administer(PROTECT_SETTINGS, "PROTECT_SETTINGS", "0");
    administer(LOG_LEVEL, "LOG_LEVEL", "0");
}

const c_reg_value& c_env::value(int key) const {
    return settings_.at(key);
}

void c_env::save_credentials(bool save) {
    save = save && !saving_credentials_forbidden(); // a policy may forbid it at any time
    value(AUTH_SAVE).set(save ? 1 : 0);
    if (!save) {
        // Written empty rather than deleted.
        value(AUTH_LOGIN).set("");
        value(AUTH_PASSWD).set("");
        return;
    }
    // An empty current login or password keeps what was stored before, and so does a text the
    // system would not protect: never a weaker form instead.
    if (!login.empty())
        if (const auto stored = c_protector::protect_for_user(login))
            value(AUTH_LOGIN).set(*stored);
    if (!password.empty())
        if (const auto stored = c_protector::protect_for_user(password))
            value(AUTH_PASSWD).set(*stored);
}

} // namespace env
