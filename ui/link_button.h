// A link that the keyboard reaches: an owner-drawn button drawn as underlined text in the
// link colour. It takes the focus by Tab and shows it, sends BN_CLICKED to its parent for a
// click, Enter or Space, and shows the hand cursor. Its mnemonic works as a button's does.
#pragma once

#include <windows.h>

// Takes over `button` (a BS_OWNERDRAW button) until it is destroyed.
void make_link_button(HWND button);

// Draws the link for its parent's WM_DRAWITEM.
void draw_link_button(const DRAWITEMSTRUCT& item);
