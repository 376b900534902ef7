// The main window's pictures as a screen reader and a high-contrast theme need them. A bitmap
// static's own text is its resource number, which is what MSAA and UI Automation would read;
// these controls answer WM_GETTEXT with what the picture shows instead, tell a screen reader
// when that changes, and in a high-contrast theme draw plain shapes and the text in the
// theme's colours.
#pragma once

#include "auth/state.h"
#include "ui/high_contrast.h"

#include <windows.h>

#include <optional>
#include <string>

// Gives the bitmap static `control` the accessible name `name` and the plain `look` for high
// contrast. A changed name raises EVENT_OBJECT_NAMECHANGE on the control. The first call takes
// the control over until it is destroyed.
void set_picture_meaning(HWND control, const std::wstring& name, plain_look look);

// The string that names the state picture for client state `state`; `before` is the state
// shown until now (busy after a running state is the disconnect).
UINT state_text(auth::client_state state, std::optional<auth::client_state> before);

// Names the state picture `picture` for client `state` (string table of `instance`), and the
// warning badge `badge` with `failure` (ANSI code page), what went wrong, in the error state.
void describe_state(HWND picture, HWND badge, HINSTANCE instance, auth::client_state state,
                    const std::string& failure);
