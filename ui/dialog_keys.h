// The keyboard of the program's modeless windows: Tab, Esc, Enter and the mnemonics work in
// whichever of them a message is for.
#pragma once

#include <windows.h>

// The window whose dialog keys handle a message for `target`: the dialog (the main window or a
// server message window) that `target` belongs to, else `main_window`.
HWND dialog_for(HWND target, HWND main_window);
