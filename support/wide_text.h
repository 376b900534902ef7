// UTF-16 texts to and from the 8-bit forms the program meets: UTF-8 (pipes, files, the support
// report) and the ANSI code page (registry values, system messages, the log). Windows only.
#pragma once

#include <windows.h>

#include <string>

std::string to_utf8(const std::wstring& text);
std::wstring to_wide(const std::string& text, UINT code_page);
// An ANSI text (a failure text, say, which may end in a system message's line break) on one
// line of UTF-16: line breaks become spaces, trailing spaces go.
std::wstring one_line(const std::string& ansi_text);
