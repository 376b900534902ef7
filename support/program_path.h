// The running program's full path, in UTF-16: a folder named with characters outside the ANSI
// code page (a per-user installation lies in the profile) must survive.
#pragma once

#include <string>

// However long the path is; empty when the system cannot tell it.
std::wstring program_path();
