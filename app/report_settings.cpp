/*
 * Builds the settings rows of the support report from the settings table, each with the value the
 * environment holds and the registry key, or the built-in default, that it came from.
 */
#include "app/report_settings.h"

#include "env/env.h"
#include "env/policy.h"

std::string setting_source(const env::c_env& environment, env::setting key) {
    switch (environment.source(key)) {
    case env::value_source::policy:
        return std::string("HKLM\\") + env::policy_path + " (policy)";
    case env::value_source::user:
        // A user value lives under one of two keys, chosen by the setting's place in the table.
        return std::string("HKCU\\") + (env::info(key).place == env::setting_place::run
                                            ? env::run_path
                                            : env::settings_path);
    case env::value_source::machine:
        return std::string("HKLM\\") + env::machine_path;
    case env::value_source::built_in:
        break;
    }
    return "built-in default";
}

std::vector<setting_row> report_settings(const env::c_env& environment) {
    std::vector<setting_row> rows;
    for (const env::setting_info& s : env::settings_table) {
        const std::string value = environment.value(s.key).get_str();
        // A secret's value is replaced by a note that says only whether it is empty.
        rows.push_back({s.name,
                        s.secret ? (value.empty() ? "(empty)" : "(saved, not shown)") : value,
                        setting_source(environment, s.key)});
    }
    return rows;
}
