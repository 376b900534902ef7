// The main window: hiding, the notification area and its menu.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- hiding and the notification area --------------------------------------------------------

enum class hide_way { escape, size_message, minimise };

// Lets googletest print a hide_way in failure messages; any value other than escape and
// size_message prints as "minimise".
void PrintTo(hide_way way, std::ostream* out) {
    *out << (way == hide_way::escape         ? "escape"
             : way == hide_way::size_message ? "size_message"
                                             : "minimise");
}

// Runs the test below once for each hide_way, with create(), window and the helpers of the
// MainWindow fixture.
class MainWindowHide : public MainWindow, public ::testing::WithParamInterface<hide_way> {};

TEST_P(MainWindowHide, HidesTheWindowAndTheProgramGoesOn) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(visible());

    // Three routes to hiding: the IDCANCEL command that Escape gives a dialog, a bare WM_SIZE
    // reporting a minimise, and a real minimise through ShowWindow, which the system follows with
    // its own WM_SIZE.
    switch (GetParam()) {
    case hide_way::escape:
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        break;
    case hide_way::size_message:
        SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case hide_way::minimise:
        ShowWindow(window, SW_MINIMIZE);
        break;
    }

    // Hiding may be posted rather than done inside the call, so the queue is pumped for up to 5000
    // ms until the window is no longer visible.
    EXPECT_TRUE(pump_until([&] { return !visible(); }, 5000));
    // Hiding must not end the program: the window still exists, is still the one environment()
    // records, no notification-area call was made and no quit was posted.
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(environment().main_window.load(), window);
    EXPECT_TRUE(shell->notifications().empty()) << "the icon stays";
    EXPECT_EQ(take_quit(), std::nullopt);

    // A left click on the icon brings it back, restored.
    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_TRUE(visible());
    // After the minimise routes the window must come back restored, not as a shown but minimised
    // window.
    EXPECT_FALSE(IsIconic(window));
}

// The name generator gives each value an identifier-safe suffix; the default branch covers
// minimise.
INSTANTIATE_TEST_SUITE_P(Ways, MainWindowHide,
                         ::testing::Values(hide_way::escape, hide_way::size_message,
                                           hide_way::minimise),
                         [](const ::testing::TestParamInfo<hide_way>& info) {
                             switch (info.param) {
                             case hide_way::escape:
                                 return "escape";
                             case hide_way::size_message:
                                 return "size_message";
                             default:
                                 return "minimise";
                             }
                         });

// Only SIZE_MINIMIZED hides; restored and maximised size messages leave a shown window shown.
TEST_F(MainWindow, SizesOtherThanMinimisedKeepTheWindowShown) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 300));
    SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 300));
    EXPECT_TRUE(visible());
}

TEST_F(MainWindow, ALeftClickOnTheIconShowsAndHidesTheWindow) {
    ASSERT_NE(create(), nullptr);
    // create() leaves the window hidden, so the first left click below is the one that shows it.
    ASSERT_FALSE(visible());
    // Only WM_LBUTTONDOWN toggles the window; moves, releases, double clicks and the middle button
    // change nothing, which is checked with the window both hidden and shown.
    const UINT ignored[] = {WM_MOUSEMOVE, WM_LBUTTONUP,     WM_LBUTTONDBLCLK,
                            WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN};

    for (UINT mouse : ignored)
        tray_mouse(mouse);
    EXPECT_FALSE(visible());

    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST)
        << "lifted above the others without staying on top";

    for (UINT mouse : ignored)
        tray_mouse(mouse);
    EXPECT_TRUE(visible());

    // A second left button down hides the window again, and the icon is not touched, as no
    // notification call is recorded.
    tray_mouse(WM_LBUTTONDOWN);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(shell->notifications().empty());
}

// Reads an item's text by position into a 128-byte buffer; the zeroed buffer yields an empty
// string if the call fails or the item has no text.
std::string menu_text(HMENU menu, UINT position) {
    char text[128] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// Checks the first popup of a tray menu: four items, with show at 0, the report at 1, a separator
// at 2 and exit at 3, and show as the default item.
void expect_tray_menu(HMENU menu) {
    const HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(GetMenuItemID(popup, 0), static_cast<UINT>(IDM_SHOW));
    EXPECT_EQ(menu_text(popup, 0), "Клиент авторизации");
    EXPECT_EQ(GetMenuItemID(popup, 1), static_cast<UINT>(IDM_REPORT));
    EXPECT_EQ(menu_text(popup, 1), "Сохранить отчёт для поддержки…");
    MENUITEMINFOA separator{};
    separator.cbSize = sizeof separator;
    // MIIM_FTYPE asks GetMenuItemInfoA for fType only, which is all the separator check needs.
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoA(popup, 2, TRUE, &separator));
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(popup, 3), static_cast<UINT>(IDM_EXIT));
    EXPECT_EQ(menu_text(popup, 3), "Выход");
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(IDM_SHOW));
}

// The menu is checked straight from the resource, then destroyed because LoadMenuA hands the
// handle to the caller, and again as the window keeps it in environment().tray_menu after
// create().
TEST_F(MainWindow, TheTrayMenuOffersTheWindowAsDefaultAndExit) {
    const HMENU menu = LoadMenuA(app->instance, MAKEINTRESOURCEA(IDM_TRAY));
    ASSERT_NE(menu, nullptr);
    expect_tray_menu(menu);
    DestroyMenu(menu);

    ASSERT_NE(create(), nullptr);
    expect_tray_menu(environment().tray_menu);
}

// Cancels a dialog that `owner` (the window passed in LPARAM) owns.
BOOL CALLBACK cancel_owned(HWND window, LPARAM owner) {
    // Returning TRUE keeps the enumeration going, so every window of the thread that the given
    // window owns is cancelled.
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// The menu (and the properties sheet) run their own loops on this thread and take the keys
// queued for them; a watchdog cancels them should they not close by themselves.
class menu_watchdog {
public:
    // The thread polls done_ every 20 ms for up to 10 seconds. If the test's scope ends first, the
    // destructor stops it; otherwise it sets fired_, posts three Escape key-downs to the window
    // and posts IDCANCEL to each window of the test thread that the window owns. owner_thread is
    // taken on the constructing thread because the menu and the sheet live there, not on the
    // watchdog's thread.
    explicit menu_watchdog(HWND window)
        : thread_([this, window, owner_thread = GetCurrentThreadId()] {
              const ULONGLONG deadline = GetTickCount64() + 10000;
              while (!done_ && GetTickCount64() < deadline)
                  Sleep(20);
              if (!done_) {
                  fired_ = true;
                  for (int i = 0; i < 3; ++i)
                      PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
                  EnumThreadWindows(owner_thread, cancel_owned, reinterpret_cast<LPARAM>(window));
              }
          }) {}
    // Setting done_ before the join lets the thread leave its wait within about 20 ms instead of
    // the full 10 seconds.
    ~menu_watchdog() {
        done_ = true;
        thread_.join();
    }
    // The thread holds this, so the object can be neither copied nor assigned.
    menu_watchdog(const menu_watchdog&) = delete;
    menu_watchdog& operator=(const menu_watchdog&) = delete;
    bool fired() const { return fired_; }

private:
    // Atomic because each flag is written on one thread and read on the other.
    std::atomic<bool> done_{false}, fired_{false};
    std::thread thread_;
};

// keys are posted before the right click so that the menu's own loop takes them; visible_before
// sets the window's state first; outcome chooses which checks run.
struct menu_case {
    const char* name;
    std::vector<WPARAM> keys;
    bool visible_before;
    enum { toggles, nothing, closes } outcome;
};

class MainWindowMenu : public MainWindow, public ::testing::WithParamInterface<menu_case> {};

TEST_P(MainWindowMenu, ARightClickOpensTheMenuAndItsChoiceIsCarriedOut) {
    const menu_case& c = GetParam();
    ASSERT_NE(create(), nullptr);
    if (c.visible_before)
        ShowWindow(window, SW_SHOW);
    // Posted, not sent: they wait in the queue until the menu loop started by tray_mouse reads
    // them, each as a full press of key-down then key-up.
    for (WPARAM key : c.keys) {
        PostMessageA(window, WM_KEYDOWN, key, 0);
        PostMessageA(window, WM_KEYUP, key, 0);
    }

    {
        menu_watchdog watchdog(window);
        tray_mouse(WM_RBUTTONDOWN);
        // fired_ is set before the watchdog posts its escapes, so a menu that closed only because
        // of them is reported here.
        ASSERT_FALSE(watchdog.fired()) << "the menu did not close by itself";
    }

    switch (c.outcome) {
    case menu_case::toggles:
        // The first item flips the window whichever way it stood; the flip may be posted, so the
        // queue is pumped for up to 5000 ms.
        EXPECT_TRUE(pump_until([&] { return visible() != c.visible_before; }, 5000));
        EXPECT_TRUE(shell->notifications().empty());
        break;
    case menu_case::nothing:
        // Pumps 100 ms so that any posted reaction has run, then expects the same visibility, no
        // icon call and no quit.
        test::pump_for(100);
        EXPECT_EQ(visible(), c.visible_before);
        EXPECT_TRUE(shell->notifications().empty());
        EXPECT_EQ(take_quit(), std::nullopt);
        break;
    case menu_case::closes: {
        // Exit posts a quit with code 0 and removes the icon with exactly one NIM_DELETE, leaving
        // the window hidden.
        EXPECT_EQ(wait_quit(5000), WPARAM{0});
        const auto sent = shell->notifications();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
        EXPECT_FALSE(visible());
        break;
    }
    }
}

// In the menu, Down from no selection lands on the first item and Up wraps to the last, exit;
// Escape closes the menu with nothing chosen.
INSTANTIATE_TEST_SUITE_P(
    Choices, MainWindowMenu,
    ::testing::Values(
        menu_case{"first_item_shows", {VK_DOWN, VK_RETURN}, false, menu_case::toggles},
        menu_case{"first_item_hides", {VK_DOWN, VK_RETURN}, true, menu_case::toggles},
        menu_case{"nothing_chosen", {VK_ESCAPE}, true, menu_case::nothing},
        menu_case{"exit_closes", {VK_UP, VK_RETURN}, true, menu_case::closes}),
    test::case_name());

// "Выход" chosen while the properties sheet is open: the sheet is cancelled, the window's
// choices are saved and the program ends.
TEST_F(MainWindow, ExitFromTheTrayWithThePropertiesOpenEndsTheProgram) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    // Ticks autostart before the sheet opens, so the exit path has a choice to save; clearing the
    // calls leaves the NIM_DELETE counted below as the only notification.
    check(IDC_AUTOSTART, true);
    shell->calls.clear();
    // Taken by the sheet's own loop once it runs: a right click on the icon, then "Выход".
    PostMessageA(window, c_tray_icon::callback_message, 0, WM_RBUTTONDOWN);
    for (WPARAM key : {VK_UP, VK_RETURN}) {
        PostMessageA(window, WM_KEYDOWN, key, 0);
        PostMessageA(window, WM_KEYUP, key, 0);
    }

    {
        menu_watchdog watchdog(window);
        command(IDC_PROPERTIES); // returns when the sheet has gone
        ASSERT_FALSE(watchdog.fired()) << "the menu or the sheet stayed open";
    }

    // After exit no dialog of this thread is left, the sheet's server setting was not stored, and
    // the autostart entry matches the ticked box.
    EXPECT_TRUE(dialogs_of_this_thread().empty());
    EXPECT_EQ(stored("AUTH_SERVER"), std::nullopt) << "the sheet was applied, not cancelled";
    EXPECT_EQ(test::autostart(), autostart_command());
    EXPECT_EQ(stored("AUTH_SAVE"), std::nullopt) << "no credentials chosen in this run";
    const auto sent = shell->notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(wait_quit(5000), WPARAM{0});
}

} // namespace main_window_tests
