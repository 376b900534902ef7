// A text read line by line, as a console or a tool's output gives it.
#pragma once

#include <cstddef>
#include <string>

// The line that starts at `at`, without its line break; a carriage return at its end (a
// console's CR LF) goes too. `at` moves past the break, to the text's end at the most.
std::string take_line(const std::string& text, std::size_t& at);
