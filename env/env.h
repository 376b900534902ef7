// The environment shared by the user interface and the client: handles, the current
// credentials and the registry-backed settings table.
#pragma once

#include "env/reg_value.h"
#include "env/settings.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace env {

static_assert(std::atomic<HWND>::is_always_lock_free,
              "the worker reads the main window's handle without a lock");

class c_env {
public:
    // Whose settings: the user's own over the computer's defaults (the per-user program), or the
    // computer's alone (the service, which runs for no user and reads no HKEY_CURRENT_USER;
    // what it writes goes to the computer's key).
    enum class scope { user, machine };

    explicit c_env(HWND main_window, scope whose = scope::user);
    c_env(const c_env&) = delete;
    c_env& operator=(const c_env&) = delete;

    HINSTANCE instance;
    std::atomic<HWND> main_window; // read by the worker; cleared by the main window at close
    HMENU tray_menu = nullptr;
    std::string login;    // as typed at the last connect (ANSI code page)
    std::string password; // plain, as typed at the last connect

    const c_reg_value& value(setting key) const;
    // Where the setting's value comes from now: a policy, the user, the computer's default or
    // the built-in default.
    value_source source(setting key) const { return value(key).source(); }

    // AUTH_SAVE, and the protected login and password, or empty texts when `save` is false.
    void save_credentials(bool save);

private:
    std::vector<c_reg_value> settings_; // in the order of the settings table
};

// The built-in default of `key`, as the string table of `instance` spells it.
std::string default_text(HINSTANCE instance, setting key);

} // namespace env
