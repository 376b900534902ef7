/*
 * Converts between UTF-16 and 8-bit text with two calls each: one that measures the result, then
 * one that fills a string of exactly that size.
 */
#include "support/wide_text.h"

std::string to_utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // A size of 0 means the conversion failed, and the result is then an empty string rather than
    // an error.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                            nullptr, nullptr);
    return out;
}

std::wstring to_wide(const std::string& text, UINT code_page) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &out[0],
                            size);
    return out;
}

// For example, "Access is denied.\r\n" becomes "Access is denied." followed by two spaces, and the
// loop below trims those spaces away.
std::wstring one_line(const std::string& ansi_text) {
    std::wstring line = to_wide(ansi_text, CP_ACP);
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    while (!line.empty() && line.back() == L' ')
        line.pop_back();
    return line;
}
