#include "env/reg_value.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace env {

namespace {

constexpr DWORD query_buffer_size = 4096;

// A text value up to its first zero byte, never beyond the bytes the query returned.
std::string text_up_to_zero(const char* data, std::size_t size) {
    const void* zero = std::memchr(data, '\0', size);
    return std::string(data, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data)
                                  : size);
}

// A number as administrators' tools write it (REG_DWORD): its decimal text, as if typed.
std::string dword_text(const char* data) {
    DWORD number = 0;
    std::memcpy(&number, data, sizeof number);
    return std::to_string(number);
}

// The value's text, or nothing when the key (closed or not opened) lacks it or holds any
// other kind of data, which is no setting the program could have written or read.
std::optional<std::string> query_text(HKEY key, const std::string& name) {
    if (!key)
        return std::nullopt;
    char buffer[query_buffer_size];
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_SZ)
        return text_up_to_zero(buffer, size < sizeof buffer ? size : sizeof buffer);
    if (type == REG_DWORD && size == sizeof(DWORD))
        return dword_text(buffer);
    return std::nullopt;
}

} // namespace

unique_reg_key create_key(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    return unique_reg_key(RegCreateKeyA(root, path.c_str(), &key) == ERROR_SUCCESS ? key : nullptr);
}

unique_reg_key open_machine_key(const std::string& path) {
    HKEY key = nullptr;
    return unique_reg_key(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0,
                                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS
                              ? key
                              : nullptr);
}

std::optional<std::string> machine_value(const std::string& path, const std::string& name) {
    try {
        return query_text(open_machine_key(path).get(), name);
    } catch (...) {
        return std::nullopt;
    }
}

const char* source_name(value_source source) {
    switch (source) {
    case value_source::policy:
        return "policy";
    case value_source::user:
        return "user";
    case value_source::machine:
        return "machine";
    case value_source::built_in:
        break;
    }
    return "default";
}

c_reg_value::c_reg_value(HKEY root, const std::string& path, const std::string& name,
                         const std::string& default_text)
    : root_(root), path_(path), name_(name), default_(default_text) {}

c_reg_value::c_reg_value(HKEY root, const std::string& path, const std::string& name,
                         const std::string& default_text, const machine_keys& machine)
    : root_(root), path_(path), name_(name), default_(default_text), administered_(true),
      machine_(machine) {}

// The first of: the policy, the user's value, the computer's default, the default text.
c_reg_value::reading c_reg_value::read() const {
    try {
        if (administered_) {
            if (auto text = machine_value(machine_.policy_path, name_))
                return {std::move(*text), value_source::policy};
        }
        {
            // The user's key is created by a read, as it always was.
            // A value whose own key is the computer's is the computer's setting.
            if (auto text = query_text(create_key(root_, path_).get(), name_))
                return {std::move(*text),
                        root_ == HKEY_LOCAL_MACHINE ? value_source::machine : value_source::user};
        }
        if (administered_) {
            if (auto text = machine_value(machine_.machine_path, name_))
                return {std::move(*text), value_source::machine};
        }
        return {default_, value_source::built_in};
    } catch (...) {
        return {default_, value_source::built_in};
    }
}

std::string c_reg_value::get_str() const {
    return read().text;
}

value_source c_reg_value::source() const {
    return read().source;
}

int c_reg_value::get_int() const {
    const std::string text = get_str();
    // long long holds every value that matters here on every target; the result is then
    // clamped to 32 bits as a 32-bit strtol would.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void c_reg_value::set(const char* text) const {
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    if (length >= MAXDWORD)
        return;
    const unique_reg_key key = create_key(root_, path_);
    if (!key)
        return;
    RegSetValueExA(key.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(length + 1));
}

void c_reg_value::set(const std::string& text) const {
    set(text.c_str());
}

void c_reg_value::set(int value) const {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    set(text);
}

void c_reg_value::remove() const {
    if (const unique_reg_key key = create_key(root_, path_))
        RegDeleteValueA(key.get(), name_.c_str());
}

} // namespace env
