#include "env/dpapi.h"
#include "env/protector.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace env {

namespace {

void wipe(std::string& secret) {
    if (!secret.empty())
        SecureZeroMemory(&secret[0], secret.size());
}

} // namespace

std::optional<std::string> c_protector::protect_for_user(const std::string& text) {
    std::string data = text;
    data.push_back('\0'); // the terminator is part of the protected data, as in the old form
    const std::optional<std::string> blob = dpapi::protect(data, dpapi::scope::user);
    wipe(data);
    if (!blob)
        return std::nullopt;
    return base64_encode(reinterpret_cast<const unsigned char*>(blob->data()), blob->size(), 0);
}

c_protector::reading c_protector::read(const char* stored) const {
    if (!stored || !*stored)
        return {form::empty, std::string()};
    // Only the system can tell a blob: whatever it will not turn back is tried as the old form.
    const std::string blob = base64_decode(stored, std::strlen(stored));
    if (std::optional<std::string> data = dpapi::unprotect(blob, dpapi::scope::user)) {
        std::optional<std::string> text = clean_text(*data);
        wipe(*data);
        if (text)
            return {form::current, std::move(*text)};
        return {form::unreadable, std::string()};
    }
    if (std::optional<std::string> text = unprotect_old(stored))
        return {form::old, std::move(*text)};
    return {form::unreadable, std::string()};
}

} // namespace env
