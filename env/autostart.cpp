#include "env/autostart.h"

#include "support/program_path.h"
#include "support/win_handle.h"

#include <vector>

namespace env::autostart {

namespace {

const wchar_t* const run_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const value_name = L"AuthClient";

// The Run key, opened (or created) for one operation and closed with it; null when it cannot be.
unique_reg_key open_run_key(REGSAM access) {
    HKEY key = nullptr;
    return unique_reg_key(RegCreateKeyExW(HKEY_CURRENT_USER, run_path, 0, nullptr, 0, access,
                                          nullptr, &key, nullptr) == ERROR_SUCCESS
                              ? key
                              : nullptr);
}

} // namespace

std::wstring command() {
    // Quoted, so that Windows never tries a shorter path at a blank first.
    return L"\"" + program_path() + L"\" --tray --connect";
}

std::optional<std::wstring> read() {
    const unique_reg_key key = open_run_key(KEY_QUERY_VALUE);
    if (!key)
        return std::nullopt;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), value_name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), value_name, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.back() = L'\0'; // a value stored without its terminator
    return std::wstring(data.data());
}

void write(const std::wstring& text) {
    if (const unique_reg_key key = open_run_key(KEY_SET_VALUE))
        RegSetValueExW(key.get(), value_name, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void remove() {
    if (const unique_reg_key key = open_run_key(KEY_SET_VALUE))
        RegDeleteValueW(key.get(), value_name);
}

} // namespace env::autostart
