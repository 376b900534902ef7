/*
 * Reads and writes the program's settings key and its Run value in whatever HKEY_CURRENT_USER
 * currently resolves to. It also produces and reads the protected forms of secrets through
 * env::c_protector. Each write opens its key afresh through a short-lived writable_key, which
 * creates the key when it is missing, so no handle outlives the call. A failed open or write
 * throws std::runtime_error, while removals ignore failure.
 */
#include "tests/common/settings_registry.h"

#include "env/protector.h"

#include <stdexcept>

namespace test {

namespace {

const char* const settings_path = "Software\\Auth Client";
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const run_value = "AuthClient";

// A key of the current user's registry, opened (and created) for writing.
class writable_key {
public:
    explicit writable_key(const char* path) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error(std::string("cannot open HKCU\\") + path);
    }
    ~writable_key() { RegCloseKey(key_); }
    writable_key(const writable_key&) = delete;
    writable_key& operator=(const writable_key&) = delete;

    void set(const char* name, DWORD type, const void* data, DWORD size) const {
        if (RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size) !=
            ERROR_SUCCESS)
            throw std::runtime_error(std::string("cannot write ") + name);
    }
    // The size counts the terminating NUL, so "2" is stored as 2 bytes.
    void set(const char* name, const std::string& value) const {
        set(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
    }
    // A missing value is not an error here; the result is ignored.
    void remove(const char* name) const { RegDeleteValueA(key_, name); }

private:
    HKEY key_ = nullptr;
};

std::optional<std::string> text_value(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // The buffer starts zeroed and one byte is held back, so a stored string lacking its NUL still
    // ends in one. A value longer than 4095 bytes fails the query and gives nothing, as does any
    // type other than REG_SZ, such as a REG_DWORD written by set_number.
    char data[4096] = {};
    DWORD size = sizeof data - 1;
    DWORD type = REG_NONE;
    const LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::string(data);
}

} // namespace

namespace settings {

void set(const char* name, const std::string& value) {
    writable_key(settings_path).set(name, value);
}

void set_number(const char* name, DWORD value) {
    writable_key(settings_path).set(name, REG_DWORD, &value, sizeof value);
}

std::optional<std::string> get(const char* name) {
    return text_value(settings_path, name);
}

void remove(const char* name) {
    writable_key(settings_path).remove(name);
}

// AUTH_PORT is stored as text: port 8080 becomes the REG_SZ "8080".
void point_at(unsigned short port) {
    set("AUTH_SERVER", "127.0.0.1");
    set("AUTH_PORT", std::to_string(port));
    set("AUTH_TYPE", "2");
}

void save_credentials(const std::string& login, const std::string& password) {
    set("AUTH_LOGIN", protect(login));
    set("AUTH_PASSWD", protect(password));
    set("AUTH_SAVE", "1");
}

// Deleting the tree and then the key removes the settings entirely. Both results are ignored, so
// clearing settings that never existed does not throw, but opening Run for the removal throws if
// that key cannot be created.
void clear() {
    RegDeleteTreeA(HKEY_CURRENT_USER, settings_path);
    RegDeleteKeyA(HKEY_CURRENT_USER, settings_path);
    writable_key(run_path).remove(run_value);
}

} // namespace settings

std::optional<std::string> autostart() {
    return text_value(run_path, run_value);
}

void set_autostart(const std::string& command) {
    writable_key(run_path).set(run_value, command);
}

// Turns the protector's empty result into an exception, so a caller always gets a stored form.
std::string protect(const std::string& text) {
    const std::optional<std::string> stored = env::c_protector::protect_for_user(text);
    if (!stored)
        throw std::runtime_error("the system refused to protect a text");
    return *stored;
}

std::string protect_old(const std::string& text) {
    env::c_protector protector;
    // The volume key has to be read before protect, which uses it.
    protector.read_volume_key();
    return protector.protect(text.c_str());
}

std::optional<std::string> unprotect(const std::string& stored) {
    // Any reading whose form is not the current one gives nothing.
    const env::c_protector::reading r = env::c_protector().read(stored.c_str());
    if (r.kind != env::c_protector::form::current)
        return std::nullopt;
    return r.text;
}

} // namespace test
