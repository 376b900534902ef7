// The dialog templates as the program carries them, walked item by item: every button, check
// box and label of a field has a mnemonic of its own in its window, and each field comes right
// after its label, which is where a screen reader takes the field's name from.
#include "res/resource.h"
#include "tests/common/case_name.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct dialog_item {
    std::wstring kind; // "button", "edit", "static", "combobox", ... in lower case
    DWORD style = 0;
    int id = 0;
    std::wstring text;
};

// A name or an ordinal of a template; moves `at` past it.
std::wstring name_or_ordinal(const WORD*& at) {
    if (*at == 0xFFFF) {
        const WORD ordinal = at[1];
        at += 2;
        switch (ordinal) {
        case 0x80:
            return L"button";
        case 0x81:
            return L"edit";
        case 0x82:
            return L"static";
        case 0x85:
            return L"combobox";
        default:
            return L"#" + std::to_wstring(ordinal);
        }
    }
    std::wstring text;
    while (*at)
        text += static_cast<wchar_t>(*at++);
    ++at;
    return text;
}

std::wstring lower(std::wstring text) {
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The items of DIALOGEX template `id` in this program's resources, in template order.
std::vector<dialog_item> items_of(int id) {
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    if (!found)
        return {};
    const auto* at = static_cast<const WORD*>(LockResource(LoadResource(nullptr, found)));
    if (!at || at[1] != 0xFFFF) // only the extended form is used
        return {};
    const DWORD style = *reinterpret_cast<const DWORD*>(at + 6);
    const WORD count = at[8];
    at += 13;            // version, signature, help id, extended style, style, count, x, y, cx, cy
    name_or_ordinal(at); // menu
    name_or_ordinal(at); // class
    name_or_ordinal(at); // caption
    if (style & DS_SETFONT) {
        at += 3; // size, weight, italic and character set
        name_or_ordinal(at);
    }
    std::vector<dialog_item> items;
    for (WORD i = 0; i < count; ++i) {
        at = reinterpret_cast<const WORD*>((reinterpret_cast<UINT_PTR>(at) + 3) & ~UINT_PTR{3});
        dialog_item item;
        item.style = *reinterpret_cast<const DWORD*>(at + 4);
        item.id = static_cast<int>(*reinterpret_cast<const DWORD*>(at + 10));
        at += 12; // help id, extended style, style, x, y, cx, cy, id
        item.kind = lower(name_or_ordinal(at));
        item.text = name_or_ordinal(at);
        at += 1 + *at / sizeof(WORD); // creation data
        items.push_back(item);
    }
    return items;
}

// A control the user types into or chooses in; a read-only text is not one.
bool is_field(const dialog_item& item) {
    return (item.kind == L"edit" && !(item.style & ES_READONLY)) || item.kind == L"combobox";
}

// The letter after a single "&", lower case; 0 for none.
wchar_t mnemonic(const std::wstring& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&')
            continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        return lower(text.substr(i + 1, 1))[0];
    }
    return 0;
}

std::wstring without_mark(std::wstring text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == L'&')
            text.erase(i, 1);
    return text;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    return out;
}

// Parameterised cases print themselves by their `name`.
template <class Case> auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
    return out << c.name;
}

struct window_case {
    const char* name;
    int dialog;
    std::size_t marked; // controls that must carry a mnemonic
};

class Mnemonic : public ::testing::TestWithParam<window_case> {};

TEST_P(Mnemonic, ButtonsAndLabelsHaveLettersOfTheirOwn) {
    const std::vector<dialog_item> items = items_of(GetParam().dialog);
    ASSERT_FALSE(items.empty());
    std::map<wchar_t, std::wstring> taken;
    std::size_t marked = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const dialog_item& item = items[i];
        const bool button = item.kind == L"button" && (item.style & 0x0F) != BS_GROUPBOX;
        const bool label = item.kind == L"static" && i + 1 < items.size() && is_field(items[i + 1]);
        if (!button && !label)
            continue;
        ++marked;
        const wchar_t letter = mnemonic(item.text);
        EXPECT_NE(letter, 0) << utf8(item.text) << " has no mnemonic";
        if (!letter)
            continue;
        const auto [earlier, fresh] = taken.emplace(letter, item.text);
        EXPECT_TRUE(fresh) << utf8(item.text) << " and " << utf8(earlier->second)
                           << " share a letter";
    }
    EXPECT_EQ(marked, GetParam().marked);
}

INSTANTIATE_TEST_SUITE_P(Windows, Mnemonic,
                         ::testing::Values(window_case{"main", IDD_MAIN, 8},
                                           window_case{"general_page", IDD_PROP_GENERAL, 4},
                                           window_case{"about_page", IDD_PROP_ABOUT, 0},
                                           window_case{"message", IDD_MESSAGE, 0}),
                         test::case_name());

struct label_case {
    const char* name;
    int dialog;
    int field;
    const wchar_t* label; // how the label's text begins
};

class FieldLabel : public ::testing::TestWithParam<label_case> {};

TEST_P(FieldLabel, TheLabelComesRightBeforeItsField) {
    const label_case& c = GetParam();
    const std::vector<dialog_item> items = items_of(c.dialog);
    std::size_t at = 0;
    while (at < items.size() && !(items[at].id == c.field && is_field(items[at])))
        ++at;
    ASSERT_LT(at, items.size()) << "no such field";
    ASSERT_GT(at, 0u);
    const dialog_item& before = items[at - 1];
    EXPECT_EQ(utf8(before.kind), "static");
    EXPECT_EQ(utf8(without_mark(before.text).substr(0, std::wcslen(c.label))), utf8(c.label));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldLabel,
    ::testing::Values(
        label_case{"login", IDD_MAIN, IDC_LOGIN, L"Пользователь:"},
        label_case{"password", IDD_MAIN, IDC_PASSWORD, L"Пароль:"},
        label_case{"server", IDD_PROP_GENERAL, IDC_SERVER, L"Имя или IP-адрес сервера"},
        label_case{"port", IDD_PROP_GENERAL, IDC_PORT, L"Порт сервера авторизации:"},
        label_case{"type", IDD_PROP_GENERAL, IDC_TYPE, L"Идентификация:"},
        label_case{"link", IDD_PROP_GENERAL, IDC_LINK_PERSONAL, L"Ссылка для быстрого перехода"}),
    test::case_name());

} // namespace
