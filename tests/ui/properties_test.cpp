/*
 * Runs the real property sheet from show_properties and checks what it shows and what it stores.
 * Tests put settings in place through the fixture's store or through test::admin (policy or
 * machine), then call run_sheet. run_sheet shows the sheet modally on the test thread. Meanwhile a
 * helper thread, handed the sheet's window by sheet_finder's CBT hook, reads and edits the
 * controls and presses OK or Cancel. Once the sheet has ended and the helper is joined, the test
 * compares the captured view and the stored values. The cases cover captions and lists, defaults,
 * unknown values, Cancel, PROTECT_SETTINGS, per-control policy locks and machine defaults.
 */
#include "ui/properties.h"

#include "authclient_version.h"
#include "res/resource.h"
#include "tests/common/case_name.h"
#include "tests/common/settings_registry.h"
#include "tests/common/window_recorder.h"
#include "tests/ui/ui_fixture.h"

#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- the real sheet ---------------------------------------------------------------------

// The sheet runs modally on the test's thread. A CBT hook on that thread reports it when it
// is activated, and a helper thread drives it: sent messages for reading and editing, posted
// PSM_PRESSBUTTON for OK and Cancel (the sheet's loop notices its end on a posted message).
class sheet_finder {
public:
    // instance_ is set before the hook is installed, so on_cbt can reach this object from the
    // first activation on. It is a single static, so only one finder can be live at a time; a
    // second one would take it over.
    sheet_finder() {
        instance_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
    }
    // The hook is removed before the event is closed and instance_ is cleared, so no later
    // activation reaches a finder that is going away.
    ~sheet_finder() {
        UnhookWindowsHookEx(hook_);
        CloseHandle(found_);
        instance_ = nullptr;
    }
    sheet_finder(const sheet_finder&) = delete;
    sheet_finder& operator=(const sheet_finder&) = delete;

    // found_ is a manual-reset event, so once the sheet has been seen every wait returns at once.
    // The result is nullptr on timeout or on a failed wait.
    HWND wait(DWORD timeout_ms) const {
        return WaitForSingleObject(found_, timeout_ms) == WAIT_OBJECT_0 ? sheet_.load() : nullptr;
    }

private:
    // For HCBT_ACTIVATE, wparam is the window being activated. Only the first such window that has
    // a tab control is kept; every later activation is ignored because sheet_ is already set.
    // Every call is passed on to CallNextHookEx.
    static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_ACTIVATE && instance_ && !instance_->sheet_) {
            const auto window = reinterpret_cast<HWND>(wparam);
            // The sheet is told apart from other activated windows, such as the owner, by a direct
            // child of the tab-control class.
            if (FindWindowExA(window, nullptr, WC_TABCONTROLA, nullptr)) {
                instance_->sheet_ = window;
                SetEvent(instance_->found_);
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    // This is static because the hook procedure gets no user pointer and needs some way to reach
    // the live finder.
    static inline sheet_finder* instance_ = nullptr;
    HHOOK hook_ = nullptr;
    // The event is created in the member initialiser, manual-reset and unsignalled, so it exists
    // before the constructor body installs the hook.
    HANDLE found_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the hook writes it on the test thread while wait reads it on the helper
    // thread.
    std::atomic<HWND> sheet_{nullptr};
};

// What a page shows, read from the helper thread.
struct general_view {
    std::string server, port, link;
    // These hold CB_GETCURSEL results. They start at -2 so a value that was never read differs
    // from CB_ERR (-1), which means no selection.
    int type = -2, protocol = -2;
    std::vector<std::string> types, protocols;
};

std::string text_of(HWND window, int id) {
    // The buffer is zero-filled, so a failed call leaves an empty string; longer text is cut at
    // 1023 characters.
    char text[1024] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

std::vector<std::string> items_of(HWND page, int list) {
    std::vector<std::string> items;
    // On failure CB_GETCOUNT gives CB_ERR (-1), so the loop does not run and the list comes back
    // empty.
    const auto count = SendDlgItemMessageA(page, list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        SendDlgItemMessageA(page, list, CB_GETLBTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

// Every read is a sent message, so it runs on the sheet's thread and sees the page's current state
// even when called from the helper.
general_view read_general(HWND page) {
    general_view v;
    v.server = text_of(page, IDC_SERVER);
    v.port = text_of(page, IDC_PORT);
    v.link = text_of(page, IDC_LINK_PERSONAL);
    v.type = static_cast<int>(SendDlgItemMessageA(page, IDC_TYPE, CB_GETCURSEL, 0, 0));
    v.protocol = static_cast<int>(SendDlgItemMessageA(page, IDC_PROTOCOL, CB_GETCURSEL, 0, 0));
    v.types = items_of(page, IDC_TYPE);
    v.protocols = items_of(page, IDC_PROTOCOL);
    return v;
}

HWND page_of(HWND sheet, int index) {
    // Gives the window of the page at that index without changing the shown tab.
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_INDEXTOHWND, index, 0));
}

HWND show_page(HWND sheet, int index) {
    // Selecting the tab first makes the sheet create that page if it does not exist yet, so
    // page_of can then find its window.
    SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    return page_of(sheet, index);
}

bool ok_enabled(HWND sheet) {
    // This is the sheet frame's own OK button, not a control on a page.
    return IsWindowEnabled(GetDlgItem(sheet, IDOK));
}

void press(HWND sheet, int button) {
    // The post returns at once. Posted presses are handled in order, so OK followed by Cancel is
    // tried as OK first.
    PostMessageA(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}

class Properties : public test::settings_test {
protected:
    // Shows the sheet owned by a window of this thread and runs `drive` on a helper thread with
    // the sheet's window; `drive` must press OK or Cancel. True if the sheet was found.
    bool run_sheet(const std::function<void(HWND sheet)>& drive) {
        // The owner window lives on this thread, so the sheet it owns runs its loop here, which is
        // the thread the hook watches.
        test::window_recorder owner;
        // The finder must exist before show_properties, or the activation would go unseen.
        sheet_finder finder;
        bool found = false;
        std::thread helper([&] {
            // After 20 s with no sheet, the helper returns without driving and found stays false.
            const HWND sheet = finder.wait(20000);
            if (!sheet)
                return;
            found = true;
            // drive runs while show_properties is blocked in the sheet's loop, and that loop is
            // what answers the helper's sent messages.
            drive(sheet);
        });
        show_properties(owner.window());
        // The join must come after show_properties. The helper's sent messages need this thread's
        // loop to run, and the join also makes found visible here.
        helper.join();
        return found;
    }
};

// Traces the value mapping. Stored type "3" selects index 2, and choosing index 1 stores "2", so
// the type is the index plus 1. Protocol "6" shows TCP at index 0, and index 1, UDP, stores "17".
// A port of "abc" is stored as typed.
TEST_F(Properties, ShowsTheSettingsAndOkWritesWhatTheUserChose) {
    store(env::setting::APP_CAPTION, "Клиент (тест)");
    store(env::setting::AUTH_SERVER, "auth.test.local");
    store(env::setting::AUTH_PORT, "7777");
    store(env::setting::AUTH_PROTOCOL, "6");
    store(env::setting::AUTH_TYPE, "3");
    store(env::setting::LINK_PERSONAL, "https://cabinet.test/");

    std::string caption;
    std::vector<std::string> tabs;
    general_view before;
    bool ok = false;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        char text[256] = {};
        GetWindowTextA(sheet, text, sizeof text);
        caption = text;
        const auto tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
        // The item count is sent again on every pass, and each tab's title is read into a 64-byte
        // buffer.
        for (LRESULT i = 0; i < SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0); ++i) {
            char title[64] = {};
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            item.pszText = title;
            // cchTextMax is in characters, and these are single bytes for the A message.
            item.cchTextMax = sizeof title;
            SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
            tabs.emplace_back(title);
        }
        const HWND page = page_of(sheet, 0);
        before = read_general(page);
        ok = ok_enabled(sheet);

        SetDlgItemTextA(page, IDC_SERVER, "10.1.1.1");
        SetDlgItemTextA(page, IDC_PORT, "abc");
        SetDlgItemTextA(page, IDC_LINK_PERSONAL, "");
        SendDlgItemMessageA(page, IDC_TYPE, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageA(page, IDC_PROTOCOL, CB_SETCURSEL, 1, 0);
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(caption, "Клиент (тест) - Свойства");
    EXPECT_EQ(tabs, (std::vector<std::string>{"Общие", "О программе"}));
    EXPECT_EQ(before.server, "auth.test.local");
    EXPECT_EQ(before.port, "7777");
    EXPECT_EQ(before.link, "https://cabinet.test/");
    EXPECT_EQ(before.types, (std::vector<std::string>{"IP-адрес / Пароль", "Логин / Пароль",
                                                      "Локальный IP-адрес / Пароль"}));
    EXPECT_EQ(before.protocols, (std::vector<std::string>{"TCP", "UDP"}));
    EXPECT_EQ(before.type, 2);
    EXPECT_EQ(before.protocol, 0) << "the product line must not disturb the protocol list";
    EXPECT_TRUE(ok);

    EXPECT_EQ(stored("AUTH_SERVER"), "10.1.1.1");
    EXPECT_EQ(stored("AUTH_PORT"), "abc");
    EXPECT_EQ(stored("LINK_PERSONAL"), "");
    EXPECT_EQ(stored("AUTH_TYPE"), "2");
    EXPECT_EQ(stored("AUTH_PROTOCOL"), "17");
}

// With nothing stored, OK writes the built-in defaults the page showed. PROTECT_SETTINGS is not
// written, because it is not a general-page value.
TEST_F(Properties, OkStoresTheDefaultsTheUserLeftAlone) {
    ASSERT_FALSE(stored("AUTH_SERVER").has_value());
    general_view shown;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        shown = read_general(page_of(sheet, 0));
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(shown.server, "auth.example.net");
    EXPECT_EQ(stored("AUTH_SERVER"), "auth.example.net");
    EXPECT_EQ(stored("AUTH_PORT"), "777");
    EXPECT_EQ(stored("LINK_PERSONAL"), "https://my.example.net/");
    EXPECT_EQ(stored("AUTH_TYPE"), "2");
    EXPECT_EQ(stored("AUTH_PROTOCOL"), "6");
    EXPECT_FALSE(stored("PROTECT_SETTINGS").has_value()) << "only the general page's values";
}

// OK is pressed while the about page is in front, yet the edit made on the general page is still
// stored.
TEST_F(Properties, TheAboutPageShowsTheProductAndOkThereWritesTheGeneralPage) {
    std::string product, version;
    HWND about_protocol_list = nullptr;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        SetDlgItemTextA(page_of(sheet, 0), IDC_SERVER, "from.the.general.page");
        const HWND about = show_page(sheet, 1);
        product = text_of(about, IDC_PRODUCT);
        version = text_of(about, IDC_VERSION);
        // Looks for any combobox child on the about page; none is expected.
        about_protocol_list = FindWindowExA(about, nullptr, WC_COMBOBOXA, nullptr);
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(product, "Клиент авторизации для АСР Zerva");
    EXPECT_EQ(version, AUTHCLIENT_VERSION);
    EXPECT_EQ(about_protocol_list, nullptr);
    EXPECT_EQ(stored("AUTH_SERVER"), "from.the.general.page");
}

// Type 5 and protocol 99 match no list item, so CB_GETCURSEL gives -1. OK stores the old values
// back unchanged.
TEST_F(Properties, UnknownValuesShowNoSelectionAndAreKept) {
    store(env::setting::AUTH_TYPE, "5");
    store(env::setting::AUTH_PROTOCOL, "99");
    general_view shown;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        shown = read_general(page_of(sheet, 0));
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(shown.type, -1);
    EXPECT_EQ(shown.protocol, -1);
    EXPECT_EQ(stored("AUTH_TYPE"), "5");
    EXPECT_EQ(stored("AUTH_PROTOCOL"), "99");
}

// The edits are made and then cancelled; since nothing was stored beforehand, nothing may be
// stored afterwards.
TEST_F(Properties, CancelWritesNothing) {
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        const HWND page = page_of(sheet, 0);
        SetDlgItemTextA(page, IDC_SERVER, "changed");
        SendDlgItemMessageA(page, IDC_TYPE, CB_SETCURSEL, 0, 0);
        press(sheet, PSBTN_CANCEL);
    }));

    EXPECT_FALSE(stored("AUTH_SERVER").has_value());
    EXPECT_FALSE(stored("AUTH_TYPE").has_value());
}

struct protection_case {
    const char* name;
    const char* value;
    bool editable;
};

class PropertiesProtection : public Properties,
                             public ::testing::WithParamInterface<protection_case> {};

// As the cases show, "1" and "-3" disable OK on both pages, while "0" and "abc" leave it enabled.
TEST_P(PropertiesProtection, ProtectSettingsDecidesTheOkButtonOnBothPages) {
    store(env::setting::PROTECT_SETTINGS, GetParam().value);
    bool general_ok = false, about_ok = false;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        SetDlgItemTextA(page_of(sheet, 0), IDC_SERVER, "changed");
        general_ok = ok_enabled(sheet);
        show_page(sheet, 1);
        about_ok = ok_enabled(sheet);
        // Told to press OK even so; when that does not end the sheet, Cancel does.
        press(sheet, PSBTN_OK);
        press(sheet, PSBTN_CANCEL);
    }));

    EXPECT_EQ(general_ok, GetParam().editable);
    EXPECT_EQ(about_ok, GetParam().editable);
    if (GetParam().editable)
        EXPECT_EQ(stored("AUTH_SERVER"), "changed");
    else
        EXPECT_FALSE(stored("AUTH_SERVER").has_value());
}

INSTANTIATE_TEST_SUITE_P(Values, PropertiesProtection,
                         ::testing::Values(protection_case{"one", "1", false},
                                           protection_case{"negative", "-3", false},
                                           protection_case{"zero", "0", true},
                                           protection_case{"not_a_number", "abc", true}),
                         [](const ::testing::TestParamInfo<protection_case>& info) {
                             // Case names come straight from the table, so each must be a valid
                             // test-name fragment.
                             return std::string(info.param.name);
                         });

// --- values a policy enforces ----------------------------------------------------------------

constexpr int general_controls[] = {IDC_SERVER, IDC_PORT, IDC_PROTOCOL, IDC_TYPE,
                                    IDC_LINK_PERSONAL};

struct admin_note {
    bool visible = false;
    std::string text;
};

// The note's text is read even while the note is hidden.
admin_note note_of(HWND page) {
    return {IsWindowVisible(GetDlgItem(page, IDC_ADMIN_NOTE)) != FALSE,
            text_of(page, IDC_ADMIN_NOTE)};
}

struct lock_case {
    const char* name;
    const char* value_name; // nullptr: no policy
    int control;
    const char* policy;
    // For IDC_PROTOCOL this is the selected item's text; for the other controls it is the
    // control's text.
    const char* shown; // the field's text, or the list's chosen item
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const lock_case& c, std::ostream* out) {
    *out << c.name;
}

class PropertiesLock : public Properties, public ::testing::WithParamInterface<lock_case> {};

// Messages still change disabled controls. So the test checks that OK ignores a locked control's
// content, not merely that the UI blocks typing into it. For example, a protocol policy of "17"
// shows UDP, only IDC_PROTOCOL is disabled, and the stored "6" survives while the server and port
// are written.
TEST_P(PropertiesLock, AnEnforcedValueIsShownLockedAndOkKeepsTheUsersOwn) {
    const lock_case& c = GetParam();
    store(env::setting::AUTH_SERVER, "user.test");
    store(env::setting::AUTH_PROTOCOL, "6");
    if (c.value_name)
        test::admin::set(test::admin::place::policy, c.value_name, c.policy);

    std::vector<int> disabled;
    std::string shown;
    admin_note note;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        const HWND page = page_of(sheet, 0);
        for (int control : general_controls)
            if (!IsWindowEnabled(GetDlgItem(page, control)))
                disabled.push_back(control);
        const general_view v = read_general(page);
        // protocols is indexed only when a selection exists; otherwise the shown text is empty.
        shown = c.control == IDC_PROTOCOL ? (v.protocol >= 0 ? v.protocols[v.protocol] : "")
                                          : text_of(page, c.control);
        note = note_of(page);
        SetDlgItemTextA(page, IDC_SERVER, "typed.test");
        SendDlgItemMessageA(page, IDC_PROTOCOL, CB_SETCURSEL, 1, 0);
        SetDlgItemTextA(page, IDC_PORT, "1812");
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(note.visible, c.value_name != nullptr);
    if (c.value_name) {
        EXPECT_EQ(disabled, std::vector<int>{c.control});
        EXPECT_EQ(note.text, "Некоторые параметры заданы администратором.");
    } else {
        EXPECT_TRUE(disabled.empty());
    }
    // The user's own values stay for the day the policy goes; the others are written.
    const int locked = c.value_name ? c.control : 0;
    EXPECT_EQ(stored("AUTH_SERVER"), locked == IDC_SERVER ? "user.test" : "typed.test");
    EXPECT_EQ(stored("AUTH_PROTOCOL"), locked == IDC_PROTOCOL ? "6" : "17");
    EXPECT_EQ(stored("AUTH_PORT"), "1812");
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PropertiesLock,
    ::testing::Values(lock_case{"none", nullptr, IDC_SERVER, "", "user.test"},
                      lock_case{"server", "AUTH_SERVER", IDC_SERVER, "policy.test", "policy.test"},
                      lock_case{"protocol", "AUTH_PROTOCOL", IDC_PROTOCOL, "17", "UDP"}),
    test::case_name());

// A policy PROTECT_SETTINGS of 1 outweighs the user's "0". All five controls are disabled, the
// note shows, and OK is off on both pages, so the queued Cancel ends the sheet and AUTH_SERVER
// stays unwritten.
TEST_F(Properties, ProtectionByAPolicyLocksTheWholeSheetOverTheUsersValue) {
    test::admin::set_number(test::admin::place::policy, "PROTECT_SETTINGS", 1);
    store(env::setting::PROTECT_SETTINGS, "0");
    std::vector<int> enabled;
    bool general_ok = true, about_ok = true;
    admin_note note;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        const HWND page = page_of(sheet, 0);
        for (int control : general_controls)
            if (IsWindowEnabled(GetDlgItem(page, control)))
                enabled.push_back(control);
        note = note_of(page);
        general_ok = ok_enabled(sheet);
        SetDlgItemTextA(page, IDC_SERVER, "changed");
        show_page(sheet, 1);
        about_ok = ok_enabled(sheet);
        press(sheet, PSBTN_OK);
        press(sheet, PSBTN_CANCEL);
    }));

    EXPECT_TRUE(enabled.empty());
    EXPECT_TRUE(note.visible);
    EXPECT_FALSE(general_ok);
    EXPECT_FALSE(about_ok);
    EXPECT_FALSE(stored("AUTH_SERVER").has_value());
}

// A default that the computer gives reaches the user until the user changes it.
TEST_F(Properties, OkLeavesTheComputersDefaultsToTheComputer) {
    // Machine values are shown as defaults but do not lock anything. OK writes only the port the
    // user changed and the built-in link, and leaves AUTH_SERVER unstored.
    test::admin::set(test::admin::place::machine, "AUTH_SERVER", "machine.test");
    test::admin::set(test::admin::place::machine, "AUTH_PORT", "1812");
    std::string shown;
    admin_note note;
    ASSERT_TRUE(run_sheet([&](HWND sheet) {
        const HWND page = page_of(sheet, 0);
        shown = text_of(page, IDC_SERVER);
        note = note_of(page);
        SetDlgItemTextA(page, IDC_PORT, "7777");
        press(sheet, PSBTN_OK);
    }));

    EXPECT_EQ(shown, "machine.test");
    EXPECT_FALSE(note.visible) << "a default is no lock";
    EXPECT_FALSE(stored("AUTH_SERVER").has_value());
    EXPECT_EQ(stored("AUTH_PORT"), "7777");
    EXPECT_EQ(stored("LINK_PERSONAL"), "https://my.example.net/")
        << "the built-in default, as ever";
}

} // namespace
