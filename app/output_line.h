// One line of text for whoever started a command: UTF-16 to a console, UTF-8 to a pipe or a
// file. The program has no console of its own (it is a window program): it writes to the
// standard output it inherited, or to the console of the program that started it.
#pragma once

#include <string>

// Writes `line` and a line break; nothing when there is nowhere to write. Never throws.
void write_output_line(const std::wstring& line) noexcept;

// Lets go of the inherited standard handles: a copy that stays running must not keep a pipe
// open that a script reads to its end.
void release_standard_handles() noexcept;
