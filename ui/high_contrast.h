// High-contrast themes: whether one is on, and the main window's state picture drawn in the
// theme's colours (plain shapes and the state as text) instead of the coloured bitmap.
#pragma once

#include <windows.h>

#include <string>

// SPI_GETHIGHCONTRAST's HCF_HIGHCONTRASTON, asked anew at each call.
bool high_contrast();

// Puts `query` in place of the system's answer (null: the system's again); returns the one
// before. For tests: Wine cannot switch the setting.
using high_contrast_query = bool (*)();
high_contrast_query set_high_contrast_query(high_contrast_query query);

// What a picture stands for, by shape: the link between the computer and the globe whole or
// broken, or the warning sign.
enum class plain_look { connected, disconnected, warning };

// Draws `look` into `area` of `dc` in the window colours, with `text` under the shapes in
// `font` (none for the warning sign).
void draw_plain(HDC dc, const RECT& area, plain_look look, const std::wstring& text, HFONT font);
