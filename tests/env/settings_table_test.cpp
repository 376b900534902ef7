// The settings table against the README's table for administrators: every documented value
// is in it with the documented default, and every value an administrator may meet is
// documented. The defaults are read from the program's own string table.
#include "env/env.h"
#include "support/wide_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

// The text in the ANSI code page, as the string table's texts are read.
std::string ansi(const std::string& utf8) {
    const std::wstring wide = to_wide(utf8, CP_UTF8);
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// Value name -> default, from the rows of the table under "| value | meaning | default |". A
// row may document several values (`A`, `B`); "empty" is the empty text.
std::map<std::string, std::string> documented_defaults() {
    std::ifstream readme(README_PATH);
    std::map<std::string, std::string> defaults;
    std::string line;
    bool in_table = false;
    const std::regex row(R"(^\| (`[^|]+`) \|.*\| (`([^`]*)`|empty) \|$)");
    const std::regex name("`(\\w+)`");
    while (std::getline(readme, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "| value | meaning | default |") {
            in_table = true;
            continue;
        }
        if (!in_table)
            continue;
        if (line.empty())
            break;
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue; // the separator line
        const std::string names = m[1];
        const std::string text = m[2] == "empty" ? "" : ansi(m[3]);
        for (auto it = std::sregex_iterator(names.begin(), names.end(), name);
             it != std::sregex_iterator(); ++it)
            defaults[(*it)[1]] = text;
    }
    return defaults;
}

TEST(SettingsTable, MatchesTheReadmesTableOfValuesAndDefaults) {
    const std::map<std::string, std::string> documented = documented_defaults();
    ASSERT_GE(documented.size(), 12u) << "the README's table was not found at " README_PATH;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    std::map<std::string, std::string> seen;
    for (const env::setting_info& s : env::settings_table) {
        // The autostart command is the Run key's, described with the check box instead.
        if (s.place == env::setting_place::run)
            continue;
        const auto it = documented.find(s.name);
        if (it == documented.end()) {
            ADD_FAILURE() << s.name << " is not in the README's table";
            continue;
        }
        EXPECT_EQ(env::default_text(instance, s.key), it->second) << s.name;
        seen[s.name] = it->second;
    }
    for (const auto& [name, text] : documented)
        EXPECT_EQ(seen.count(name), 1u) << name << " is documented but not in the settings table";
}

// A number's default is one that reads back as the same number.
TEST(SettingsTable, NumbersHaveNumericDefaults) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    for (const env::setting_info& s : env::settings_table) {
        if (s.type != env::setting_type::number)
            continue;
        const std::string text = env::default_text(instance, s.key);
        char* end = nullptr;
        std::strtol(text.c_str(), &end, 10);
        EXPECT_TRUE(!text.empty() && *end == '\0') << s.name << ": \"" << text << "\"";
    }
}

} // namespace
