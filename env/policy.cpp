/*
 * Names the policy and computer-default keys for administered settings and tests the save-password
 * policy; a missing value or text without digits allows saving.
 */
#include "env/policy.h"

#include <cstdlib>

namespace env {

machine_keys administered_keys() {
    return {policy_path, machine_path};
}

bool saving_credentials_forbidden() {
    const std::optional<std::string> text = machine_value(policy_path, disable_save_password);
    return text && std::strtol(text->c_str(), nullptr, 10) != 0;
}

} // namespace env
