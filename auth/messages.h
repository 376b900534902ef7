// What the client tells the main window, and the states it reports.
#pragma once

#include "auth/state.h"

#include <windows.h>

#include <string>

namespace auth {

// lParam: the new client state, as its number (see state_lparam and state_of_lparam).
constexpr UINT WM_CLIENT_STATE = WM_USER + 273;
// lParam: nothing (0). The messages wait in the client, which the window asks for them: any
// program on the desktop can send this message, so it carries nothing the window would follow.
constexpr UINT WM_SERVER_INFO = WM_USER + 274;

constexpr LPARAM state_lparam(client_state state) {
    return static_cast<LPARAM>(state);
}
// Any program on the desktop can send the message: a number that is no state reads as idle.
constexpr client_state state_of_lparam(LPARAM lparam) {
    return lparam >= 0 && lparam <= static_cast<LPARAM>(client_state::authorised)
               ? static_cast<client_state>(lparam)
               : client_state::idle;
}

// A message from the server to the subscriber: three UTF-8 byte strings.
struct server_info {
    std::string header;
    std::string data;
    std::string params;
};

} // namespace auth
