// A link that the keyboard reaches: an owner-drawn button drawn as underlined text in the
// link colour. It takes the focus by Tab and shows it, sends BN_CLICKED to its parent for a
// click, Enter or Space, and shows the hand cursor. Its mnemonic works as a button's does.
#pragma once

#include <windows.h>

// Takes over `button` (a BS_OWNERDRAW button) until it is destroyed.
void make_link_button(HWND button);

// Draws the link for its parent's WM_DRAWITEM.
void draw_link_button(const DRAWITEMSTRUCT& item);

// Opens `address` with the system's default handler, owned by `owner`: the one place where
// the program hands a link to the system.
void open_link(HWND owner, const char* address);

// Puts `opener` in place of the system's handler (null: the system's again); returns the one
// before. For tests, which must not start a browser.
using link_opener = void (*)(HWND owner, const char* address);
link_opener set_link_opener(link_opener opener);
