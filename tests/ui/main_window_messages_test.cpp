// The main window: server messages and the personal account link.
#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

// --- server messages ------------------------------------------------------------------------

std::string title_of(HWND message_window) {
    char text[256] = {};
    GetDlgItemTextA(message_window, IDC_MESSAGE_TITLE, text, sizeof text);
    return text;
}

TEST_F(MainWindow, EachServerMessageOpensAWindowOfItsOwn) {
    ASSERT_NE(create(), nullptr);
    const auth::server_info first{"First", "one", ""};
    auth::server_info second{"Second", "two", ""};

    app->client->post_server_message(first);
    app->client->post_server_message(second);
    second.header = "changed afterwards"; // the window took its own copy

    const auto windows = dialogs_of_this_thread();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(title_of(windows[0]), "Second") << "the later one is on top";
    EXPECT_EQ(title_of(windows[1]), "First");
    RECT upper{}, lower{};
    GetWindowRect(windows[0], &upper);
    GetWindowRect(windows[1], &lower);
    EXPECT_TRUE(EqualRect(&upper, &lower));
    EXPECT_EQ(GetWindow(windows[0], GW_OWNER), nullptr);
}

struct repeat_case {
    const char* name;
    std::vector<auth::server_info> messages; // in the order they arrive
    std::vector<std::string> titles;         // of the windows then open, topmost first
};

class MainWindowRepeat : public MainWindow, public ::testing::WithParamInterface<repeat_case> {};

// A message whose window is still open opens no other one; its window comes to the front.
TEST_P(MainWindowRepeat, AMessageAlreadyShownOpensNoSecondWindow) {
    ASSERT_NE(create(), nullptr);
    for (const auth::server_info& message : GetParam().messages)
        app->client->post_server_message(message);

    std::vector<std::string> titles;
    for (HWND shown : dialogs_of_this_thread())
        titles.push_back(title_of(shown));
    EXPECT_EQ(titles, GetParam().titles);
}

const auth::server_info reminder{"Pay", "Please pay", "icon=2"};

INSTANTIATE_TEST_SUITE_P(
    Messages, MainWindowRepeat,
    ::testing::Values(
        repeat_case{"same_three_times", {reminder, reminder, reminder}, {"Pay"}},
        repeat_case{
            "other_header", {reminder, {"Pay now", "Please pay", "icon=2"}}, {"Pay now", "Pay"}},
        repeat_case{
            "other_data", {reminder, {"Pay", "Please pay today", "icon=2"}}, {"Pay", "Pay"}},
        repeat_case{"other_params", {reminder, {"Pay", "Please pay", "icon=1"}}, {"Pay", "Pay"}},
        repeat_case{"repeat_comes_to_the_front",
                    {reminder, {"Works", "Tonight", ""}, reminder},
                    {"Pay", "Works"}}),
    test::case_name());

// A server that sends message after message: at most five windows, the newest ones, and none of
// them takes the foreground or the keyboard from the window the user works in.
TEST_F(MainWindow, ManyMessagesLeaveFiveWindowsAndTheForegroundAlone) {
    ASSERT_NE(create(), nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(GetDlgItem(window, IDC_PASSWORD));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window; }, 5000));
    const HWND focus = GetFocus();

    for (int i = 1; i <= 10; ++i)
        app->client->post_server_message({"Message " + std::to_string(i), "text", ""});
    test::pump_for(200);

    std::vector<std::string> titles;
    for (HWND shown : dialogs_of_this_thread()) {
        titles.push_back(title_of(shown));
        EXPECT_TRUE(IsWindowVisible(shown));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Message 10", "Message 9", "Message 8", "Message 7",
                                                "Message 6"}));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(GetFocus(), focus);
}

// Any program on the desktop can send the notification; what it carries is never followed.
TEST_F(MainWindow, AServerMessageNotificationWithAPointerShowsNothing) {
    ASSERT_NE(create(), nullptr);
    const auth::server_info real{"Real", "text", ""};
    for (const LPARAM given : {LPARAM(1), reinterpret_cast<LPARAM>(&real)})
        SendMessageA(window, auth::WM_SERVER_INFO, 0, given);
    EXPECT_TRUE(dialogs_of_this_thread().empty());
}

// The server attaches the same notice to renewals a second apart: one window, and a new one
// only after the user has closed it; another notice gets its own.
TEST_F(MainWindow, ANoticeRepeatedByTheServerStaysOneWindow) {
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());

    // Each notice goes with one answer; the window has taken it once the next request comes.
    auto notice = [&](const std::string& line) {
        server->command("info " + line);
        for (bool carried = false; !carried;) {
            const std::string r = request();
            if (r == "{}")
                return;
            carried = test_auth_server::bool_field(r, "info");
        }
        request();
    };
    notice("Pay|Please pay|icon=2");
    notice("Pay|Please pay|icon=2");
    ASSERT_EQ(dialogs_of_this_thread().size(), 1u);

    SendMessageA(dialogs_of_this_thread().front(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(dialogs_of_this_thread().empty());
    notice("Pay|Please pay|icon=2");
    EXPECT_EQ(dialogs_of_this_thread().size(), 1u) << "a closed notice opens again";

    notice("Works|Tonight|");
    const auto shown = dialogs_of_this_thread();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(title_of(shown[0]), "Works");
    EXPECT_EQ(title_of(shown[1]), "Pay");
}

// A failed renewal: the tip says why access is closed, and one balloon says it when the
// episode begins; back in `authorised` the tip is the caption again.
TEST_F(MainWindow, AFailedRenewalSaysWhyInTheTipAndOnceInABalloon) {
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());
    const std::string caption = "Клиент авторизации " AUTHCLIENT_VERSION;
    auto balloons = [&] {
        int count = 0;
        for (const shell_call& c : shell->notifications())
            count += (c.record.uFlags & NIF_INFO) != 0;
        return count;
    };
    auto tip_shown = [&]() -> std::string {
        const auto sent = shell->notifications();
        for (auto c = sent.rbegin(); c != sent.rend(); ++c)
            if (c->record.uFlags & NIF_TIP)
                return c->record.szTip;
        return "";
    };

    server->command("fault error 1005");
    ASSERT_TRUE(
        pump_until([&] { return app->client->state() == auth::client_state::error; }, 10000));
    request();
    request(); // two more refusals: the episode goes on
    request();
    EXPECT_EQ(tray_icon_shown(), IDI_GLOBE_ERROR);
    EXPECT_EQ(tip_shown(), caption + "\nНет действующего платежа");
    EXPECT_EQ(balloons(), 1);
    const auto sent = shell->notifications();
    const auto balloon = std::find_if(sent.begin(), sent.end(), [](const shell_call& c) {
        return (c.record.uFlags & NIF_INFO) != 0;
    });
    ASSERT_NE(balloon, sent.end());
    EXPECT_EQ(balloon->record.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_EQ(std::string(balloon->record.szInfoTitle), caption);
    EXPECT_EQ(std::string(balloon->record.szInfo), "Нет действующего платежа");

    server->command("fault none");
    ASSERT_TRUE(wait_authorised());
    EXPECT_EQ(tip_shown(), caption);

    server->command("fault error 1006 1"); // a new episode
    ASSERT_TRUE(pump_until([&] { return balloons() == 2; }, 10000));
    EXPECT_EQ(tip_shown(), caption + "\nАккаунт заблокирован");
}

// Back from sleep: the renewal goes out at once, not at the end of the 30 s pause.
TEST_F(MainWindow, ResumeFromSleepRenewsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());
    store(env::setting::RECONNECT_PERIOD, "30");
    // Let the renewals of a second run out: the next pause is one of 30 s.
    while (server->next_request(1500))
        ;
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    EXPECT_FALSE(server->next_request(1000)) << "a power change that is no resume";

    const auto sent = GetTickCount64();
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_TRUE(test_auth_server::bool_field(request(5000), "verified"));
    const ULONGLONG took = GetTickCount64() - sent;
    std::printf("resume message to the renewal request %llu ms\n", took);
    EXPECT_LT(took, 5000u);
}

TEST_F(MainWindow, AMessageFromTheServerReachesTheUser) {
    ASSERT_NO_FATAL_FAILURE(connect_renewing_every_second());

    server->command("info Notice|Maintenance tonight|");

    ASSERT_TRUE(pump_until([] { return !dialogs_of_this_thread().empty(); }, 15000));
    const HWND shown = dialogs_of_this_thread().front();
    EXPECT_EQ(title_of(shown), "Notice");
    char text[256] = {};
    GetDlgItemTextA(shown, IDC_MESSAGE_TEXT, text, sizeof text);
    EXPECT_STREQ(text, "Maintenance tonight");
}

// --- the personal account link -------------------------------------------------------------

struct link_case {
    const char* name;
    const char* link;
    bool opened;
};

class MainWindowLink : public MainWindow, public ::testing::WithParamInterface<link_case> {
protected:
    MainWindowLink() {
        GetCurrentDirectoryA(sizeof previous_folder_, previous_folder_);
        SetCurrentDirectoryA(log_folder_.path().c_str()); // where the log goes
        opened().clear();
        previous_opener_ =
            replace_link_opener([](HWND, const char* link) { opened().push_back(link); });
    }
    ~MainWindowLink() override {
        replace_link_opener(previous_opener_);
        SetCurrentDirectoryA(previous_folder_);
    }
    static std::vector<std::string>& opened() {
        static std::vector<std::string> links;
        return links;
    }
    // A click on the link, as its button reports it.
    void click_link() const { SendMessageA(GetDlgItem(window, IDC_LINK), BM_CLICK, 0, 0); }
    std::string log_file() const { return test::daily_log_file(log_folder_.path()); }

private:
    test::temp_folder log_folder_{"authclient-link"};
    char previous_folder_[MAX_PATH] = {};
    link_opener previous_opener_ = nullptr;
};

// Only a web address is opened; anything else the shell would run or hand to a handler is
// refused with a warning in the log.
TEST_P(MainWindowLink, OnlyAWebAddressIsOpened) {
    store(env::setting::LOG_LEVEL, "2");
    store(env::setting::LINK_PERSONAL, GetParam().link);
    ASSERT_NE(create(), nullptr);
    click_link();

    const std::vector<std::string> expected =
        GetParam().opened ? std::vector<std::string>{GetParam().link} : std::vector<std::string>{};
    EXPECT_EQ(opened(), expected);
    const int warnings = GetParam().opened ? 0 : 1;
    EXPECT_EQ(test::log_count(log_file(), "[WARNING]"), warnings);
    EXPECT_EQ(test::log_count(log_file(), std::string("not opened: ") + GetParam().link), warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Links, MainWindowLink,
    ::testing::Values(link_case{"https", "https://my.example.net/cabinet?id=1", true},
                      link_case{"http_in_capitals", "HTTP://my.example.net/", true},
                      link_case{"program", "C:\\Windows\\System32\\calc.exe", false},
                      link_case{"unc_path", "\\\\server\\share\\setup.exe", false},
                      link_case{"file_url", "file:///C:/Windows/System32/calc.exe", false},
                      link_case{"mailto", "mailto:support@example.net", false},
                      link_case{"no_host", "https:///etc/passwd", false},
                      link_case{"quote_inside", "https://a.example/\" -x", false}),
    test::case_name());

} // namespace main_window_tests
