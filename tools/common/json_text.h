// JSON strings for the lines that the reference server and the benchmarks write. Every byte
// outside printable ASCII becomes \u00XX, so any bytes (a login that is not UTF-8, say) give
// valid JSON and can be read back byte for byte.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace json {

inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string quoted_or_null(const std::optional<std::string>& s) {
    return s ? quoted(*s) : std::string("null");
}

inline const char* boolean(bool b) {
    return b ? "true" : "false";
}

} // namespace json
