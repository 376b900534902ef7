// The main window as a screen reader and a keyboard user meet it, built from the real template
// and read through oleacc: the names of its controls in each state and the event that
// announces a change, the link reached by Tab and opened from the keyboard, the tray icon's
// keyboard messages, Esc in a server message window, and the pictures in a high-contrast
// theme.
#include "res/resource.h"
#include "ui/main_window.h"

#include "app/application.h"
#include "auth/client.h"
#include "tests/common/auth_server.h"
#include "tests/common/case_name.h"
#include "tests/common/message_pump.h"
#include "tests/ui/recording_shell.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialog_keys.h"
#include "ui/high_contrast.h"
#include "ui/link_button.h"
#include "ui/message_window.h"
#include "ui/personal_link.h"
#include "ui/tray_icon.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test::pump_until;

// mingw's import library has a wrong IID_IAccessible; this is the interface's own.
const GUID accessible_iid = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// What MSAA gives a screen reader as the name of `control`; "<none>" when it gives nothing.
std::wstring accessible_name(HWND control) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), accessible_iid,
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return L"<none>";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT result = object->get_accName(self, &name);
    object->Release();
    std::wstring text = result == S_OK && name ? std::wstring(name, SysStringLen(name)) : L"<none>";
    SysFreeString(name);
    return text;
}

// UTF-8 for the test's messages.
std::string narrow(const std::wstring& text) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Parameterised cases print themselves by their `name`.
template <class Case> auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
    return out << c.name;
}

struct com_session {
    com_session() { CoInitialize(nullptr); }
    ~com_session() { CoUninitialize(); }
};

// The links that the window asked to open.
std::vector<std::string> opened;
void record_link(HWND, const char* address) {
    opened.emplace_back(address);
}

bool high_contrast_on() {
    return true;
}

// What `control` draws, 32 bits a pixel, top row first.
struct drawing {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(double x, double y) const {
        return pixels[static_cast<std::size_t>(static_cast<int>(y * height) * width +
                                               static_cast<int>(x * width))];
    }
};

drawing draw(HWND control) {
    RECT area;
    GetClientRect(control, &area);
    drawing d{area.right, area.bottom, {}};
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = d.width;
    format.bmiHeader.biHeight = -d.height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ before = SelectObject(dc, canvas);
    // A colour of no theme where nothing was drawn.
    const RECT all{0, 0, d.width, d.height};
    const HBRUSH unpainted = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, unpainted);
    DeleteObject(unpainted);
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    const auto* words = static_cast<const DWORD*>(bits);
    for (int i = 0; i < d.width * d.height; ++i) // 0x00RRGGBB to COLORREF
        d.pixels.push_back(RGB((words[i] >> 16) & 0xFF, (words[i] >> 8) & 0xFF, words[i] & 0xFF));
    SelectObject(dc, before);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return d;
}

// Neither the theme's window colour nor its text colour, nor a shade between them.
bool off_theme(COLORREF c) {
    const COLORREF back = GetSysColor(COLOR_WINDOW), ink = GetSysColor(COLOR_WINDOWTEXT);
    const auto between = [](int v, int a, int b) {
        return v >= std::min(a, b) - 8 && v <= std::max(a, b) + 8;
    };
    return !between(GetRValue(c), GetRValue(back), GetRValue(ink)) ||
           !between(GetGValue(c), GetGValue(back), GetGValue(ink)) ||
           !between(GetBValue(c), GetBValue(back), GetBValue(ink));
}

class Accessibility : public test::settings_test {
protected:
    Accessibility() { opened.clear(); }
    ~Accessibility() override {
        if (previous_opener_)
            replace_link_opener(previous_opener_);
        set_high_contrast_query(nullptr);
        if (window)
            test::destroy_main_window(window);
    }

    // The main window from its template, with the recording seam behind its tray icon.
    void create() {
        window =
            CreateDialogParamA(app->instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DlgProcMain, 0);
        ASSERT_NE(window, nullptr);
        app->tray_icon->remove(0);
        app->tray_icon =
            std::make_unique<c_tray_icon>(window, std::make_unique<test::recording_shell>(shell));
    }
    HWND item(int id) const { return GetDlgItem(window, id); }
    // The window shown with the focus on control `id`, the links it opens recorded.
    void show_with_the_focus_on(int id) {
        store(env::setting::LINK_PERSONAL, "https://cabinet.test/");
        previous_opener_ = replace_link_opener(record_link);
        create();
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(item(id));
    }
    void report_state(auth::client_state state) const {
        SendMessageA(window, auth::WM_CLIENT_STATE, 0, auth::state_lparam(state));
    }
    // A key as the message loop hands it to the dialog: false when the dialog did not take it.
    bool key(HWND target, UINT message, WPARAM code) const {
        MSG m{target, message, code, 0, 0, {}};
        return IsDialogMessageW(window, &m) != FALSE;
    }

    com_session com;
    HWND window = nullptr;
    link_opener previous_opener_ = nullptr;
    std::shared_ptr<test::shell_log> shell = std::make_shared<test::shell_log>();
};

// --- names ---------------------------------------------------------------------------------

struct names_case {
    const char* name;
    std::vector<auth::client_state>
        states; // reported in this order, after the idle of the creation
    const wchar_t* picture;
    const wchar_t* badge; // null: hidden, not checked
};

class AccessibleNames : public Accessibility, public ::testing::WithParamInterface<names_case> {};

TEST_P(AccessibleNames, EachControlIsNamedAsASightedUserReadsIt) {
    const names_case& c = GetParam();
    create();
    for (const auth::client_state state : c.states)
        report_state(state);

    EXPECT_EQ(narrow(accessible_name(item(IDC_PICTURE))), narrow(c.picture));
    if (c.badge) {
        EXPECT_EQ(narrow(accessible_name(item(IDC_BADGE))), narrow(c.badge));
    }
    // The others are named by their own texts, without the mnemonic's mark.
    const struct {
        int id;
        const wchar_t* name;
    } texts[] = {{IDC_CONNECT, L"Подключить"},
                 {IDC_DISCONNECT, L"Отключить"},
                 {IDC_PROPERTIES, L"Свойства"},
                 {IDC_SAVE, L"Сохранять имя пользователя и пароль"},
                 {IDC_AUTOSTART, L"Подключаться к Интернет после загрузки системы"},
                 {IDC_LINK, L"Перейти в «Личный кабинет»"}};
    for (const auto& t : texts)
        EXPECT_EQ(narrow(accessible_name(item(t.id))), narrow(t.name)) << t.id;
}

INSTANTIATE_TEST_SUITE_P(
    States, AccessibleNames,
    ::testing::Values(names_case{"idle", {}, L"Интернет не подключен", nullptr},
                      names_case{"busy", {auth::client_state::busy}, L"Подключение…", nullptr},
                      names_case{"authorised",
                                 {auth::client_state::busy, auth::client_state::authorised},
                                 L"Интернет подключен",
                                 nullptr},
                      names_case{"error",
                                 {auth::client_state::busy, auth::client_state::authorised,
                                  auth::client_state::error},
                                 L"Интернет не подключен",
                                 L"Связь с сервером прервана"},
                      names_case{"disconnecting",
                                 {auth::client_state::busy, auth::client_state::authorised,
                                  auth::client_state::busy},
                                 L"Отключение…",
                                 nullptr}),
    test::case_name());

// The badge says what the server refused with, as the tip does.
TEST_F(Accessibility, TheBadgeIsNamedWithTheServersReason) {
    test_auth_server server({"--account", "alice:secret"});
    store(env::setting::AUTH_SERVER, "127.0.0.1");
    store(env::setting::AUTH_PORT, std::to_string(server.port()).c_str());
    store(env::setting::RECONNECT_PERIOD, "1");
    create();
    SetDlgItemTextA(window, IDC_LOGIN, "alice");
    SetDlgItemTextA(window, IDC_PASSWORD, "secret");
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(item(IDC_CONNECT)));
    const auto named = [&](int id, const wchar_t* name) {
        return pump_until([&] { return accessible_name(item(id)) == name; }, 20000);
    };
    ASSERT_TRUE(named(IDC_PICTURE, L"Интернет подключен"));

    server.command("fault error 1005");
    EXPECT_TRUE(named(IDC_BADGE, L"Нет действующего платежа"))
        << narrow(accessible_name(item(IDC_BADGE)));
    EXPECT_EQ(narrow(accessible_name(item(IDC_PICTURE))), narrow(L"Интернет не подключен"));
    server.command("fault none");
    EXPECT_TRUE(named(IDC_PICTURE, L"Интернет подключен"));

    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_DISCONNECT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(item(IDC_DISCONNECT)));
    EXPECT_TRUE(pump_until([] { return app->client->state() == auth::client_state::idle; }, 20000));
}

// Name changes seen by an out-of-context hook, which the system delivers through this thread's
// messages, in the order they were raised.
std::vector<HWND> renamed;
void CALLBACK on_name_change(HWINEVENTHOOK, DWORD, HWND control, LONG object, LONG child, DWORD,
                             DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF)
        renamed.push_back(control);
}

TEST_F(Accessibility, ANewStateIsAnnouncedAndTheSameNameIsNot) {
    create();
    renamed.clear();
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, on_name_change,
                        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    const HWND picture = item(IDC_PICTURE), marker = item(IDC_CONNECT);
    // The marker's event comes after everything raised before it.
    const auto events_until_marker = [&] {
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, marker, OBJID_CLIENT, CHILDID_SELF);
        const bool seen =
            pump_until([&] { return !renamed.empty() && renamed.back() == marker; }, 10000);
        std::vector<HWND> before(renamed.begin(), renamed.end() - (seen ? 1 : 0));
        renamed.clear();
        return before;
    };

    report_state(auth::client_state::busy);
    EXPECT_EQ(events_until_marker(), std::vector<HWND>{picture});
    report_state(auth::client_state::authorised);
    EXPECT_EQ(events_until_marker(), std::vector<HWND>{picture});
    EXPECT_EQ(narrow(accessible_name(picture)), narrow(L"Интернет подключен"));

    // Error and idle show the same words: nothing to announce for the picture.
    report_state(auth::client_state::error);
    const std::vector<HWND> to_error = events_until_marker();
    EXPECT_EQ(std::count(to_error.begin(), to_error.end(), picture), 1);
    report_state(auth::client_state::idle);
    EXPECT_TRUE(events_until_marker().empty());
    UnhookWinEvent(hook);
}

// --- the link ------------------------------------------------------------------------------

struct link_case {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> keys; // once the link has the focus
};

class LinkKeyboard : public Accessibility, public ::testing::WithParamInterface<link_case> {};

TEST_P(LinkKeyboard, TabReachesTheLinkAndTheKeyOpensIt) {
    show_with_the_focus_on(IDC_AUTOSTART);
    ASSERT_EQ(GetFocus(), item(IDC_AUTOSTART));
    const drawing unfocused = draw(item(IDC_LINK));

    EXPECT_TRUE(key(item(IDC_AUTOSTART), WM_KEYDOWN, VK_TAB));
    ASSERT_EQ(GetFocus(), item(IDC_LINK)) << "Tab does not reach the link";
    EXPECT_NE(draw(item(IDC_LINK)).pixels, unfocused.pixels) << "the focus does not show";
    EXPECT_EQ(SendMessageA(window, DM_GETDEFID, 0, 0) & 0xFFFF, IDC_CONNECT);

    for (const auto& k : GetParam().keys)
        key(GetFocus(), k.first, k.second);
    pump_until([] { return !opened.empty(); }, 5000);
    EXPECT_EQ(opened, std::vector<std::string>{"https://cabinet.test/"});
    EXPECT_EQ(stored("AUTH_SAVE"), std::nullopt) << "the default button was pressed instead";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LinkKeyboard,
    ::testing::Values(link_case{"enter", {{WM_KEYDOWN, VK_RETURN}, {WM_KEYUP, VK_RETURN}}},
                      link_case{"space", {{WM_KEYDOWN, VK_SPACE}, {WM_KEYUP, VK_SPACE}}}),
    test::case_name());

TEST_F(Accessibility, TheLinksMnemonicOpensItFromAnywhereInTheWindow) {
    show_with_the_focus_on(IDC_PASSWORD);

    // Alt with the letter as the text has it: Wine folds the case of Latin letters only.
    EXPECT_TRUE(key(item(IDC_PASSWORD), WM_SYSCHAR, L'Л'));
    pump_until([] { return !opened.empty(); }, 5000);
    EXPECT_EQ(opened, std::vector<std::string>{"https://cabinet.test/"});
}

// --- the tray icon -------------------------------------------------------------------------

TEST_F(Accessibility, TheIconAsksForTheKeyboardAfterEachAdd) {
    create();
    report_state(auth::client_state::authorised);
    shell->calls.clear();
    SendMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);

    const auto sent = shell->notifications();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(sent[1].command, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(sent[1].record.uVersion, static_cast<UINT>(NOTIFYICON_VERSION));
    EXPECT_EQ(sent[1].record.hWnd, window);
}

struct tray_key_case {
    const char* name;
    bool visible_before;
    std::vector<UINT> events;
    bool visible_after;
};

class TrayKeyboard : public Accessibility, public ::testing::WithParamInterface<tray_key_case> {};

TEST_P(TrayKeyboard, TheShellsMessagesShowTheWindow) {
    const tray_key_case& c = GetParam();
    create();
    app->tray_icon->take_keyboard(0);
    if (c.visible_before)
        ShowWindow(window, SW_SHOW);
    for (UINT event : c.events)
        SendMessageA(window, c_tray_icon::callback_message, 0, static_cast<LPARAM>(event));
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible_after);
}

INSTANTIATE_TEST_SUITE_P(
    Events, TrayKeyboard,
    ::testing::Values(
        tray_key_case{"enter_opens", false, {NIN_KEYSELECT}, true},
        tray_key_case{"enter_twice_keeps_it_open", false, {NIN_KEYSELECT, NIN_KEYSELECT}, true},
        tray_key_case{"enter_on_the_open_window", true, {NIN_KEYSELECT}, true},
        tray_key_case{"select_opens", false, {NIN_SELECT}, true},
        tray_key_case{"click_shows", false, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, true},
        tray_key_case{"click_hides", true, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, false}),
    test::case_name());

TEST_F(Accessibility, TheContextMenuKeyOpensTheMenuThatTheArrowsWork) {
    create();
    app->tray_icon->take_keyboard(0);
    ShowWindow(window, SW_SHOW);
    // The right button's press opens nothing by itself: the menu comes with WM_CONTEXTMENU. A
    // menu opened there would take the Esc waiting in the queue.
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageA(window, c_tray_icon::callback_message, 0, WM_RBUTTONDOWN);
    MSG left{};
    EXPECT_TRUE(PeekMessageA(&left, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
        << "a menu opened at the press";
    // Taken by the menu's own loop once it runs: up to "Выход", then Enter.
    for (WPARAM k : {VK_UP, VK_RETURN}) {
        PostMessageA(window, WM_KEYDOWN, k, 0);
        PostMessageA(window, WM_KEYUP, k, 0);
    }
    SendMessageA(window, c_tray_icon::callback_message, 0, WM_CONTEXTMENU);

    EXPECT_EQ(test::wait_quit(10000), WPARAM{0}) << "\"Выход\" was not chosen";
    window = nullptr; // closed by the program itself
}

// --- a server message window ---------------------------------------------------------------

TEST_F(Accessibility, EscClosesAMessageWindow) {
    create();
    auth::server_info info;
    info.header = "Работы";
    info.data = "Завтра";
    const HWND message = show_server_message(app->instance, info);
    ASSERT_NE(message, nullptr);
    const HWND text = GetDlgItem(message, IDC_MESSAGE_TEXT);

    ASSERT_EQ(dialog_for(text, window), message);
    EXPECT_EQ(dialog_for(item(IDC_PASSWORD), window), window);
    MSG m{text, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageA(dialog_for(text, window), &m));
    EXPECT_TRUE(pump_until([&] { return !IsWindow(message); }, 5000));
}

// --- high contrast -------------------------------------------------------------------------

struct theme_case {
    const char* name;
    UINT message; // 0: none
    bool redrawn;
};

class ThemeChange : public Accessibility, public ::testing::WithParamInterface<theme_case> {};

// The theme may have switched: the pictures draw themselves anew.
TEST_P(ThemeChange, ThePicturesAreDrawnAnew) {
    create();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (GetParam().message)
        SendMessageA(window, GetParam().message, 0, 0);
    RECT pending{};
    EXPECT_EQ(GetUpdateRect(item(IDC_PICTURE), &pending, FALSE) != FALSE, GetParam().redrawn);
}

INSTANTIATE_TEST_SUITE_P(Messages, ThemeChange,
                         ::testing::Values(theme_case{"none", 0, false},
                                           theme_case{"colours", WM_SYSCOLORCHANGE, true},
                                           theme_case{"settings", WM_SETTINGCHANGE, true}),
                         test::case_name());

// The white panel of a message would hide a high-contrast theme's light text.
TEST_F(Accessibility, AMessageWindowTakesTheThemesWindowColourInHighContrast) {
    create();
    auth::server_info info;
    info.header = "Работы";
    const HWND message = show_server_message(app->instance, info);
    ASSERT_NE(message, nullptr);
    const HWND title = GetDlgItem(message, IDC_MESSAGE_TITLE);
    const HDC dc = GetDC(title);
    const auto background = [&] {
        return reinterpret_cast<HGDIOBJ>(SendMessageA(message, WM_CTLCOLORSTATIC,
                                                      reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(title)));
    };
    EXPECT_EQ(background(), GetStockObject(WHITE_BRUSH));
    set_high_contrast_query(high_contrast_on);
    EXPECT_EQ(background(), GetSysColorBrush(COLOR_WINDOW));
    ReleaseDC(title, dc);
    DestroyWindow(message);
}

TEST_F(Accessibility, InHighContrastThePictureIsDrawnInTheThemesColours) {
    create();
    report_state(auth::client_state::authorised);
    const HWND picture = item(IDC_PICTURE);

    set_high_contrast_query(high_contrast_on);

    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    const drawing connected = draw(picture);
    ASSERT_FALSE(connected.pixels.empty());
    EXPECT_EQ(std::count_if(connected.pixels.begin(), connected.pixels.end(), off_theme), 0);
    EXPECT_EQ(connected.at(0.0, 0.0), GetSysColor(COLOR_WINDOW));
    EXPECT_GT(std::count(connected.pixels.begin(), connected.pixels.end(), ink), 100);
    // The link is whole when connected and broken in the middle otherwise: by shape.
    EXPECT_EQ(connected.at(0.53, 0.45), ink);
    report_state(auth::client_state::busy);
    report_state(auth::client_state::idle);
    const drawing broken = draw(picture);
    EXPECT_EQ(broken.at(0.53, 0.45), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(std::count_if(broken.pixels.begin(), broken.pixels.end(), off_theme), 0);
    // The state's words in the band below the shapes differ.
    const auto text_band = [&](const drawing& d) {
        return std::vector<COLORREF>(d.pixels.begin() + d.width * d.height * 72 / 100,
                                     d.pixels.end());
    };
    const std::vector<COLORREF> words = text_band(broken);
    EXPECT_NE(text_band(connected), words);
    EXPECT_GT(std::count(words.begin(), words.end(), ink), 20);

    report_state(auth::client_state::error);
    const drawing badge = draw(item(IDC_BADGE));
    EXPECT_EQ(std::count_if(badge.pixels.begin(), badge.pixels.end(), off_theme), 0);
    EXPECT_GT(std::count(badge.pixels.begin(), badge.pixels.end(), ink), 10);
}

// The link stands out from the face: in the text colour, and in a high-contrast theme in the
// theme's link colour.
TEST_F(Accessibility, TheLinkIsDrawnInAColourThatStandsOut) {
    create();
    const HWND link = item(IDC_LINK);
    const auto drawn_in = [&](COLORREF colour) {
        const drawing d = draw(link);
        return std::count(d.pixels.begin(), d.pixels.end(), colour) > 20;
    };
    EXPECT_TRUE(drawn_in(GetSysColor(COLOR_BTNTEXT)));
    set_high_contrast_query(high_contrast_on);
    EXPECT_TRUE(drawn_in(GetSysColor(COLOR_HOTLIGHT)));
}

} // namespace
