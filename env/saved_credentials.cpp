/*
 * Loads the saved login and password at start-up with a logger at the configured level and a
 * protector whose key read_volume_key sets. c_protector::read classifies each value. An old-form
 * value is rewritten in the current form only while AUTH_SAVE is on; an unreadable one is logged
 * by name and returned empty, and the registry is left untouched.
 */
#include "env/saved_credentials.h"

#include "env/env.h"
#include "env/protector.h"
#include "support/logger.h"

namespace env {

namespace {

std::string read_one(const c_env& environment, const c_protector& protector, setting key,
                     bool saving, const c_logger& log) {
    const c_reg_value& value = environment.value(key);
    const char* const name = info(key).name;
    const c_protector::reading r = protector.read(value.get_str().c_str());
    if (r.kind == c_protector::form::unreadable)
        LOG(log, LOG_WARNING,
            name << " cannot be read back here (saved by another user or on another computer, "
                    "or damaged): left empty and kept as it is");
    // If protection fails, the value stays in the old form and is tried again at the next start.
    if (r.kind == c_protector::form::old && saving) {
        if (const std::optional<std::string> current = c_protector::protect_for_user(r.text)) {
            value.set(*current);
            LOG(log, LOG_INFO, name << " rewritten in the current protected form");
        }
    }
    return r.text;
}

} // namespace

saved_credentials read_saved_credentials(const c_env& environment) {
    const c_logger log(environment.value(setting::LOG_LEVEL).get_int(), "zerva_client_%d.%m.%Y.log",
                       "SETTINGS");
    c_protector protector;
    protector.read_volume_key();
    const bool saving = environment.value(setting::AUTH_SAVE).get_int() != 0;
    saved_credentials saved;
    saved.login = read_one(environment, protector, setting::AUTH_LOGIN, saving, log);
    saved.password = read_one(environment, protector, setting::AUTH_PASSWD, saving, log);
    return saved;
}

} // namespace env
