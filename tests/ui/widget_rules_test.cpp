// The widgets' decisions that need no window: the message's picture, place and texts, and
// the properties sheet's list mappings and OK rule.
#include "ui/message_window.h"
#include "ui/properties.h"

#include "res/resource.h"
#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- the picture ------------------------------------------------------------------------

struct picture_case {
    // name gives the test's name, params are the message parameters, and bitmap is the picture
    // expected.
    const char* name;
    const char* params;
    int bitmap;
};

// Prints the parameters and the bitmap expected, for gtest's failure messages.
std::ostream& operator<<(std::ostream& out, const picture_case& c) {
    return out << '"' << c.params << "\" -> " << c.bitmap;
}

class MessagePicture : public ::testing::TestWithParam<picture_case> {};

TEST_P(MessagePicture, ParamsPickThePicture) {
    EXPECT_EQ(message_picture(GetParam().params), GetParam().bitmap) << GetParam().params;
}

constexpr int emblem = IDB_EMBLEM, road_works = IDB_ROADWORKS, warning = IDB_MESSAGE_WARNING;

// The last icon= piece decides, so icon=2;icon=1 gives road works. Trailing letters as in icon=2x
// still give the warning, while icon=1=2, a minus sign or a capital Icon give the emblem.
// 4294967298 is 2^32 + 2, which cut to 32 bits would read as 2, yet it must give the emblem.
INSTANTIATE_TEST_SUITE_P(
    Params, MessagePicture,
    ::testing::Values(
        picture_case{"none", "", emblem}, picture_case{"icon_1", "icon=1", road_works},
        picture_case{"icon_2", "icon=2", warning}, picture_case{"icon_3", "icon=3", emblem},
        picture_case{"icon_0", "icon=0", emblem},
        picture_case{"last_of_two_is_1", "icon=2;icon=1", road_works},
        picture_case{"last_of_two_is_2", "icon=1;icon=2", warning},
        picture_case{"among_others", "a=b;icon=2;c=d", warning},
        picture_case{"trailing_separator", "icon=1;", road_works},
        picture_case{"empty_pieces_around", ";;icon=1;;", road_works},
        picture_case{"letter_after_the_digit", "icon=2x", warning},
        picture_case{"blank_before_the_digit", "icon= 2", warning},
        picture_case{"plus_sign", "icon=+1", road_works},
        picture_case{"minus_sign", "icon=-1", emblem},
        picture_case{"letter_before_the_digit", "icon=x2", emblem},
        picture_case{"no_value", "icon", emblem}, picture_case{"empty_value", "icon=", emblem},
        picture_case{"value_holds_an_equals_sign", "icon=1=2", emblem},
        picture_case{"capital_name", "Icon=1", emblem},
        picture_case{"doubled_equals_sign", "icon==2", warning},
        picture_case{"beyond_64_bits", "icon=99999999999999999999", emblem},
        picture_case{"beyond_32_bits", "icon=4294967298", emblem}),
    test::case_name());

// --- the place --------------------------------------------------------------------------

TEST(MessagePosition, TheWindowGoesToTheWorkAreasBottomRightCorner) {
    // The window goes 5 pixels in from the work area's right edge and 8 up from its bottom: a 600
    // by 120 window in a 1024 by 738 area lands at 419, 610.
    const POINT at = message_position(RECT{0, 0, 1024, 738}, RECT{100, 50, 700, 170});
    EXPECT_EQ(at.x, 1024 - 600 - 5);
    EXPECT_EQ(at.y, 738 - 120 - 8);

    // A work area that does not start at the screen's origin (taskbar on the left or top).
    const POINT shifted = message_position(RECT{60, 30, 1280, 1024}, RECT{0, 0, 400, 200});
    // Only the right and bottom edges count, so the area's left and top offsets do not move it:
    // 1280 - 400 - 5 = 875 and 1024 - 200 - 8 = 816.
    EXPECT_EQ(shifted.x, 1280 - 400 - 5);
    EXPECT_EQ(shifted.y, 1024 - 200 - 8);
}

// --- the texts --------------------------------------------------------------------------

struct text_case {
    const char* name;
    std::string utf8;
    // Counted in UTF-16 units, the terminator included.
    std::size_t buffer;
    std::wstring shown;
};

class Utf8ToUtf16 : public ::testing::TestWithParam<text_case> {};

TEST_P(Utf8ToUtf16, ConvertsWithinTheBufferAndCutsBetweenCharacters) {
    EXPECT_EQ(utf8_to_utf16(GetParam().utf8, GetParam().buffer), GetParam().shown);
}

// A buffer of 5 holds 4 units, so "abcde" loses its e, and a buffer of 4 keeps 3 Cyrillic letters.
// ab plus the pair is 4 units and fits, while abc plus the pair would be 5, so the pair is dropped
// whole. A buffer of 1 leaves room only for the terminator.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToUtf16,
    ::testing::Values(text_case{"empty", "", 255, L""},
                      text_case{"cyrillic", std::string(u8"Плановые работы"), 255,
                                L"Плановые работы"},
                      text_case{"fits_exactly", "abcd", 5, L"abcd"},
                      text_case{"one_unit_too_many", "abcde", 5, L"abcd"},
                      text_case{"cut_between_cyrillic_letters", std::string(u8"Привет"), 4, L"При"},
                      // U+1D11E is a surrogate pair: it either fits whole or goes whole.
                      text_case{"pair_fits", std::string(u8"ab\U0001D11E"), 5, L"ab\U0001D11E"},
                      text_case{"pair_would_be_split", std::string(u8"abc\U0001D11E"), 5, L"abc"},
                      text_case{"stops_at_nul", std::string("ab\0cd", 5), 255, L"ab"},
                      text_case{"broken_bytes_are_shown_not_dropped",
                                "a\xff"
                                "b",
                                255,
                                L"a\xFFFD"
                                L"b"},
                      text_case{"no_room_at_all", "abc", 1, L""}),
    test::case_name());

// The text given and what must remain of it when shown.
struct shown_case {
    const char* name;
    std::wstring given;
    std::wstring shown;
};

class ShownText : public ::testing::TestWithParam<shown_case> {};

TEST_P(ShownText, ControlAndDirectionCharactersAreNotShown) {
    EXPECT_EQ(shown_text(GetParam().given), GetParam().shown);
}

// CR, LF and tab stay. Other C0 controls, DEL and the C1 range 0x80 to 0x9F go, as do U+202A to
// U+202E and U+2066 to U+2069, while the code points just outside those ranges stay. An escape
// character goes, but the text after it, such as [31m, stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShownText,
    ::testing::Values(shown_case{"line_breaks_and_tabs_stay", L"a\r\nb\tc\nd", L"a\r\nb\tc\nd"},
                      shown_case{"other_c0_controls_go", L"a\x01\x07\x08\x0B\x0C\x1B[31mb\x1F",
                                 L"a[31mb"},
                      shown_case{"delete_and_c1_controls_go",
                                 L"a\x7F\x80\x85\x9F"
                                 L"b",
                                 L"ab"},
                      shown_case{"embeddings_and_overrides_go",
                                 L"\u202A\u202B\u202Cpay\u202D\u202Eexe.txt", L"payexe.txt"},
                      shown_case{"isolates_go", L"\u2066a\u2067b\u2068c\u2069", L"abc"},
                      shown_case{"neighbours_of_the_ranges_stay", L"\u00A0\u2029\u202F\u2065\u206A",
                                 L"\u00A0\u2029\u202F\u2065\u206A"},
                      shown_case{"cyrillic_stays", L"Оплата до 10.12", L"Оплата до 10.12"}),
    test::case_name());

// --- the mappings -----------------------------------------------------------------------

TEST(PropertiesMapping, IdentificationTypesAndListItems) {
    // Identification types 1 to 3 map to list items 0 to 2 and back; any other value or item gives
    // -1.
    const std::vector<std::pair<int, int>> pairs = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& [value, item] : pairs) {
        EXPECT_EQ(auth_type_item(value), item) << value;
        EXPECT_EQ(auth_type_value(item), value) << item;
    }
    for (int value : {0, 4, 5, -1, 6, 17})
        EXPECT_EQ(auth_type_item(value), -1) << value;
    for (int item : {-1, 3, 4})
        EXPECT_EQ(auth_type_value(item), -1) << item;
}

TEST(PropertiesMapping, ProtocolsAndListItems) {
    // The protocol list has two items, 6 and 17 in that order; any other value or item gives -1.
    EXPECT_EQ(auth_protocol_item(6), 0);
    EXPECT_EQ(auth_protocol_item(17), 1);
    EXPECT_EQ(auth_protocol_value(0), 6);
    EXPECT_EQ(auth_protocol_value(1), 17);
    for (int value : {0, 1, 2, 7, 16, -6})
        EXPECT_EQ(auth_protocol_item(value), -1) << value;
    for (int item : {-1, 2})
        EXPECT_EQ(auth_protocol_value(item), -1) << item;
}

TEST(PropertiesMapping, OnlyProtectSettingsZeroAllowsChanges) {
    // Only 0 lets the settings be changed; negative values and every other positive value lock
    // them.
    EXPECT_TRUE(settings_editable(0));
    for (int value : {1, -1, 2, 100})
        EXPECT_FALSE(settings_editable(value)) << value;
}

} // namespace
