// One registry-backed setting: read at every use with a fresh key handle, written at once.
// Nothing here reports an error or throws.
#pragma once

#include "support/win_handle.h"

#include <optional>
#include <string>

namespace env {

// Where a read found its text.
enum class value_source {
    policy,   // HKLM\SOFTWARE\Policies\...: enforced by the administrator
    user,     // the user's own value, where the program writes
    machine,  // HKLM\SOFTWARE\...: the computer's default
    built_in, // none of them: the default text
};

// Name of a source as the diagnostics and the tests print it: "policy", "user", "machine",
// "default".
const char* source_name(value_source source);

// The machine-wide keys that an administrator sets: read before (policy) and after (machine
// default) the user's own key. Both lie under HKEY_LOCAL_MACHINE, in its 64-bit view.
struct machine_keys {
    std::string policy_path;
    std::string machine_path;
};

// The key under `root`, created when it is missing; null when it cannot be opened.
unique_reg_key create_key(HKEY root, const std::string& path);
// A machine-wide key, opened for reading only: a user may not create it, and a 32-bit build
// must see the same 64-bit view as the 64-bit program and the administrator's tools. Null when
// it is missing or may not be read.
unique_reg_key open_machine_key(const std::string& path);

// A value of a machine-wide key (64-bit view, read only): REG_SZ or REG_DWORD as for a
// setting; nothing when it is missing or of another kind.
std::optional<std::string> machine_value(const std::string& path, const std::string& name);

class c_reg_value {
public:
    c_reg_value(HKEY root, const std::string& path, const std::string& name,
                const std::string& default_text);
    // A setting that an administrator may enforce or give a default for the whole computer.
    c_reg_value(HKEY root, const std::string& path, const std::string& name,
                const std::string& default_text, const machine_keys& machine);

    // A REG_SZ value's text up to its first zero byte, a REG_DWORD value's decimal digits; the
    // default when the key or value cannot be read or holds any other kind of data.
    std::string get_str() const;
    int get_int() const; // get_str as strtol base 10, clamped to 32 bits; no digits gives 0
    void set(const char* text) const;
    void set(const std::string& text) const;
    void set(int value) const; // "%d"
    void remove() const;

    const std::string& name() const { return name_; } // the registry value's name

    // Which of the places the text that get_str returns now comes from.
    value_source source() const;
    // Whether a policy enforces the value: what `set` writes is then not what is read.
    bool enforced() const { return source() == value_source::policy; }

private:
    struct reading {
        std::string text;
        value_source source;
    };
    reading read() const;

    HKEY root_;
    std::string path_;
    std::string name_;
    std::string default_;
    bool administered_ = false;
    machine_keys machine_;
};

} // namespace env
