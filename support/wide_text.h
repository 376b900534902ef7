// UTF-16 texts to and from the 8-bit forms the program meets: UTF-8 (pipes, files, the support
// report) and the ANSI code page (registry values, system messages, the log). Windows only.
#pragma once

#include <windows.h>

#include <string>

std::string to_utf8(const std::wstring& text);
std::wstring to_wide(const std::string& text, UINT code_page);
