/*
 * Cuts one line per call from a text; once `at` reaches the end, each further call returns an
 * empty line.
 */
#include "support/lines.h"

#include <algorithm>

std::string take_line(const std::string& text, std::size_t& at) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
        end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    at = std::min(end + 1, text.size());
    return line;
}
