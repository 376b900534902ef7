/*
 * Checks that take_line splits text into lines. Each call returns the text from `at` up to a line
 * feed or the end, and moves `at` past what it read. The tests keep calling it until `at` reaches
 * the text's size.
 */
#include "support/lines.h"

#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct lines_case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

void PrintTo(const lines_case& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class TakeLine : public ::testing::TestWithParam<lines_case> {};

TEST_P(TakeLine, ReadsEachLineWithoutItsBreak) {
    const std::string& text = GetParam().text;
    std::vector<std::string> lines;
    // The loop ends once `at` equals the size. So empty text gives no lines, and a final break
    // adds no empty line: "user\r\nsecret\r\n" gives two.
    for (std::size_t at = 0; at < text.size();)
        lines.push_back(take_line(text, at));
    EXPECT_EQ(lines, GetParam().lines);
}

// A carriage return is dropped only right before a line feed or the end: "a\r" gives "a", while
// "a\rb\n" keeps "a\rb".
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeLine,
    ::testing::Values(lines_case{"ConsoleBreaks", "user\r\nsecret\r\n", {"user", "secret"}},
                      lines_case{"LineFeeds", "a\nb", {"a", "b"}},
                      lines_case{"EmptyLinesKept", "\n\nx", {"", "", "x"}},
                      lines_case{"CarriageReturnAtTheEnd", "a\r", {"a"}},
                      lines_case{"CarriageReturnInside", "a\rb\n", {"a\rb"}},
                      lines_case{"EmptyText", "", {}}),
    test::case_name());

// Past the end, take_line returns an empty line and leaves `at` at the size, 5 for "login", so
// calling again is harmless.
TEST(TakeLine, StaysAtTheEndAndGivesEmptyLines) {
    std::size_t at = 0;
    EXPECT_EQ(take_line("login", at), "login");
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(take_line("login", at), "");
    EXPECT_EQ(at, 5u);
}

} // namespace
