/*
 * Opens the personal account link with the shell only when it checks out as an http or https
 * address; anything else is logged as a warning and dropped. The opener is a swappable function
 * pointer, ShellExecuteA by default, that replace_link_opener exchanges.
 */
#include "ui/personal_link.h"

#include "support/logger.h"

#include <shellapi.h>

#include <cctype>

namespace {

void shell_open(HWND owner, const char* link) {
    ShellExecuteA(owner, "open", link, nullptr, nullptr, SW_SHOWNORMAL);
}

link_opener opener = shell_open;

bool starts_with_scheme(const std::string& link, const std::string& scheme) {
    if (link.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i])
            return false;
    return true;
}

} // namespace

bool is_web_link(const std::string& link) {
    std::size_t host;
    if (starts_with_scheme(link, "https://"))
        host = 8;
    else if (starts_with_scheme(link, "http://"))
        host = 7;
    else
        return false;
    if (host >= link.size() || link[host] == '/' || link[host] == '?' || link[host] == '#')
        return false;
    for (const char c : link) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes up to 0x20 cover the space and the control characters; bytes from 0x80 pass.
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void open_personal_link(HWND owner, const std::string& link, const c_logger& log) {
    if (!is_web_link(link)) {
        LOG(log, LOG_WARNING,
            "LINK_PERSONAL is not an http or https address, not opened: " << link);
        return;
    }
    opener(owner, link.c_str());
}

link_opener replace_link_opener(link_opener replacement) {
    const link_opener previous = opener;
    opener = replacement;
    return previous;
}
