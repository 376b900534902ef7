/*
 * Checks c_tray_icon against a recording shell that logs each icon load, icon release and
 * notification with its full record, so the tests can demand the exact calls, their order and
 * every byte of the NOTIFYICONDATAA sent. The shell_log is shared and outlives the tray, and the
 * fixture's teardown destroys the tray first so it can check that every loaded icon was released
 * once. Tip cutting runs through parameterised cases. A second group sends the same calls to the
 * real shell under Wine through watching_shell, which only records what notify returns. The last
 * group checks which request each notification-area message yields, with version_shell deciding
 * whether NIM_SETVERSION is accepted.
 */
#include "ui/tray_icon.h"

#include "authclient_version.h"
#include "res/resource.h"
#include "tests/common/case_name.h"
#include "tests/common/window_recorder.h"
#include "tests/ui/recording_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test::recording_shell;
using test::shell_call;
using test::shell_log;

// A fixed handle value given to the tray as its owner, so that each record's hWnd can be compared
// with it; no window stands behind it.
const HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));
// The tip the main window gives by default: Russian text.
const char* const default_caption = "Клиент авторизации " AUTHCLIENT_VERSION;

// Used to require that every byte of the record outside the fields that are set is zero, which
// shows the record was built from a zeroed one.
bool all_zero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// The record as the shell must see it: the named fields, and zero everywhere else.
void expect_record(const NOTIFYICONDATAA& r, UINT id, HICON icon, const std::string& tip) {
    // Records go out with the version 2 size of NOTIFYICONDATAA, which is 488 bytes in 32-bit
    // builds.
    EXPECT_EQ(r.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V2_SIZE));
#ifndef _WIN64
    EXPECT_EQ(r.cbSize, 488u);
#endif
    EXPECT_EQ(r.hWnd, owner);
    EXPECT_EQ(r.uID, id);
    // 7 is NIF_MESSAGE | NIF_ICON | NIF_TIP (1 | 2 | 4), and every record checked here, a delete
    // included, must carry all three.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, c_tray_icon::callback_message);
    EXPECT_EQ(r.hIcon, icon);
    EXPECT_EQ(r.uVersion, 3u);
    EXPECT_EQ(std::string(r.szTip), tip);
    // The bytes after the tip's terminator must be zero too, so no earlier text is left in the
    // buffer.
    EXPECT_TRUE(all_zero(r.szTip + tip.size(), sizeof r.szTip - tip.size()));
    EXPECT_EQ(r.dwState, 0u);
    EXPECT_EQ(r.dwStateMask, 0u);
    EXPECT_TRUE(all_zero(r.szInfo, sizeof r.szInfo));
    EXPECT_TRUE(all_zero(r.szInfoTitle, sizeof r.szInfoTitle));
    EXPECT_EQ(r.dwInfoFlags, 0u);
    EXPECT_TRUE(all_zero(&r.guidItem, sizeof r.guidItem));
}

class TrayIcon : public ::testing::Test {
protected:
    // Shared by the fixture and by the recording shell the tray owns, so the log can still be read
    // after the tray is gone.
    std::shared_ptr<shell_log> log = std::make_shared<shell_log>();
    std::unique_ptr<c_tray_icon> tray =
        std::make_unique<c_tray_icon>(owner, std::make_unique<recording_shell>(log));

    void TearDown() override {
        // The tray is destroyed before the checks so that its destructor's releases are counted;
        // an icon still in live was loaded but never destroyed.
        tray.reset();
        EXPECT_TRUE(log->live.empty()) << "icons left unreleased";
        EXPECT_TRUE(log->released_twice_or_unknown.empty());
    }
};

TEST_F(TrayIcon, AddLoadsTheIconAndGivesTheShellTheWholeRecord) {
    EXPECT_EQ(tray->add(IDI_GLOBE_GREY, default_caption, 0), 0);

    ASSERT_EQ(log->calls.size(), 2u);
    // The icon is loaded before the shell is told, and the record must carry exactly the handle
    // the load returned.
    EXPECT_EQ(log->calls[0].what, shell_call::load);
    EXPECT_EQ(log->calls[0].resource, IDI_GLOBE_GREY);
    ASSERT_EQ(log->calls[1].what, shell_call::notify);
    EXPECT_EQ(log->calls[1].command, static_cast<DWORD>(NIM_ADD));
    expect_record(log->calls[1].record, 0, log->calls[0].icon, default_caption);
}

TEST_F(TrayIcon, ModifyReleasesTheOldIconBeforeLoadingTheNewOne) {
    tray->add(IDI_GLOBE_GREY, "tip", 0);
    const HICON grey = log->calls[0].icon;
    log->calls.clear();

    EXPECT_EQ(tray->modify(IDI_GLOBE_ERROR, "tip", 0), 0);

    ASSERT_EQ(log->calls.size(), 3u);
    // The old handle is destroyed before the new one is loaded, so each identifier holds at most
    // one icon at a time.
    EXPECT_EQ(log->calls[0].what, shell_call::destroy);
    EXPECT_EQ(log->calls[0].icon, grey);
    EXPECT_EQ(log->calls[1].what, shell_call::load);
    EXPECT_EQ(log->calls[1].resource, IDI_GLOBE_ERROR);
    ASSERT_EQ(log->calls[2].what, shell_call::notify);
    EXPECT_EQ(log->calls[2].command, static_cast<DWORD>(NIM_MODIFY));
    expect_record(log->calls[2].record, 0, log->calls[1].icon, "tip");
}

TEST_F(TrayIcon, AnIconThatCannotBeLoadedGivesMinusOneAndTheShellIsNotCalled) {
    // Resource 999 is marked unloadable, so loading it fails.
    log->unloadable.insert(999);
    tray->add(IDI_GLOBE_GREY, "tip", 0);
    log->calls.clear();

    // A failed load returns -1 without telling the shell. For modify as for add, the identifier's
    // earlier icon is still released.
    EXPECT_EQ(tray->modify(999, "tip", 0), -1);
    EXPECT_EQ(tray->add(999, "tip", 7), -1);

    EXPECT_TRUE(log->notifications().empty());
    EXPECT_TRUE(log->live.empty()) << "the earlier icon of the identifier is released";

    // Nothing is kept for the identifier: removing it releases nothing more.
    log->calls.clear();
    // No icon is kept for identifier 0, so removing it only sends the delete and destroys nothing.
    EXPECT_EQ(tray->remove(0), 0);
    ASSERT_EQ(log->calls.size(), 1u);
    EXPECT_EQ(log->calls[0].what, shell_call::notify);
}

TEST_F(TrayIcon, RemoveReleasesTheIconAndSendsDeleteWithoutIconOrTip) {
    tray->add(IDI_GLOBE_GREY, "tip", 5);
    const HICON icon = log->calls[0].icon;
    log->calls.clear();

    EXPECT_EQ(tray->remove(5), 0);

    ASSERT_EQ(log->calls.size(), 2u);
    EXPECT_EQ(log->calls[0].what, shell_call::destroy);
    EXPECT_EQ(log->calls[0].icon, icon);
    ASSERT_EQ(log->calls[1].what, shell_call::notify);
    EXPECT_EQ(log->calls[1].command, static_cast<DWORD>(NIM_DELETE));
    // The delete record has no icon and an empty tip but the same size and flags as any other
    // record.
    expect_record(log->calls[1].record, 5, nullptr, "");
}

TEST_F(TrayIcon, IconNumberZeroLoadsNothingAndShowsNoIcon) {
    // Icon number 0 skips the load and sends a record with a null icon.
    EXPECT_EQ(tray->add(0, "tip", 0), 0);

    ASSERT_EQ(log->calls.size(), 1u);
    ASSERT_EQ(log->calls[0].what, shell_call::notify);
    expect_record(log->calls[0].record, 0, nullptr, "tip");
}

TEST_F(TrayIcon, ModifyBeforeAddStillLoadsAndCallsTheShellAndAddReplacesIt) {
    // Modify on an identifier that was never added still loads and sends NIM_MODIFY, and the add
    // that follows destroys that icon first.
    EXPECT_EQ(tray->modify(IDI_GLOBE_GREY, "tip", 3), 0);
    ASSERT_EQ(log->calls.size(), 2u);
    const HICON first = log->calls[0].icon;
    EXPECT_EQ(log->calls[1].command, static_cast<DWORD>(NIM_MODIFY));

    log->calls.clear();
    EXPECT_EQ(tray->add(IDI_GLOBE, "tip", 3), 0);
    ASSERT_EQ(log->calls.size(), 3u);
    EXPECT_EQ(log->calls[0].what, shell_call::destroy);
    EXPECT_EQ(log->calls[0].icon, first);
    EXPECT_EQ(log->calls[1].resource, IDI_GLOBE);
    EXPECT_EQ(log->calls[2].command, static_cast<DWORD>(NIM_ADD));
    expect_record(log->calls[2].record, 3, log->calls[1].icon, "tip");
}

TEST_F(TrayIcon, IdentifiersKeepTheirOwnIconsAndDeletionReleasesAllSilently) {
    tray->add(IDI_GLOBE_GREY, "a", 0);
    tray->add(IDI_GLOBE_ERROR, "b", 1);
    tray->add(IDI_GLOBE, "c", 2);
    // Each add logs a load, then a notify, so calls[2] is the icon loaded for identifier 1.
    const HICON second = log->calls[2].icon;
    tray->remove(0);
    EXPECT_EQ(log->live.size(), 2u);
    EXPECT_TRUE(log->live.count(second));

    log->calls.clear();
    // Destroying the tray releases every icon still held but sends no NIM_DELETE.
    tray.reset();
    EXPECT_TRUE(log->live.empty());
    EXPECT_TRUE(log->notifications().empty()) << "deletion removes nothing from the area";
}

// A tip case: name for the test's name, the tip given, and what must reach szTip.
struct tip_case {
    const char* name;
    std::string tip; // "\x01" stands for no tip at all
    std::string shown;
};

class TrayTip : public TrayIcon, public ::testing::WithParamInterface<tip_case> {};

TEST_P(TrayTip, TheTipIsCutTo62Bytes) {
    const tip_case& c = GetParam();
    // The "\x01" marker is turned into a null pointer, which must give an empty tip.
    const char* tip = c.tip == "\x01" ? nullptr : c.tip.c_str();
    ASSERT_EQ(tray->add(IDI_GLOBE_GREY, tip, 0), 0);
    const auto sent = log->notifications();
    ASSERT_EQ(sent.size(), 1u);
    expect_record(sent[0].record, 0, log->calls[0].icon, c.shown);
}

// Russian text is one byte per letter in the program's code page.
const std::string russian = "Клиент авторизации для АСР Zerva - подключение установлено, всё в "
                            "порядке";

// A tip of 62 bytes stays whole, a 63rd byte and anything after it are dropped, and a null or
// empty tip gives an empty one; the last lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Tips, TrayTip,
    ::testing::Values(tip_case{"null", "\x01", ""}, tip_case{"empty", "", ""},
                      tip_case{"short", "Клиент", "Клиент"},
                      tip_case{"exactly_62", std::string(62, 'x'), std::string(62, 'x')},
                      tip_case{"63", std::string(62, 'x') + "y", std::string(62, 'x')},
                      tip_case{"long_russian", russian, russian.substr(0, 62)},
                      tip_case{"200", std::string(200, 'z'), std::string(62, 'z')}),
    [](const ::testing::TestParamInfo<tip_case>& info) { return std::string(info.param.name); });

// A tip that explains a failure may use all the record holds.
TEST_F(TrayIcon, ALongTipTakes127Bytes) {
    const std::string tip = russian + "\n" + russian;
    // long_tip_limit lets this call use 127 bytes, the 128-byte szTip less its terminator, and the
    // doubled text is longer than that.
    ASSERT_EQ(tray->modify(IDI_GLOBE_ERROR, tip.c_str(), 0, c_tray_icon::long_tip_limit), 0);
    const auto sent = log->notifications();
    ASSERT_EQ(sent.size(), 1u);
    expect_record(sent[0].record, 0, log->calls[0].icon, tip.substr(0, 127));
}

// The balloon: only its own fields, over the icon that is there.
TEST_F(TrayIcon, AWarningBalloonCarriesItsTitleAndText) {
    // A 300-byte text checks the cut to 255 bytes, which is what szInfo holds with its terminator.
    tray->warn(0, "Клиент авторизации", std::string(300, 'w').c_str());
    const auto sent = log->notifications();
    ASSERT_EQ(sent.size(), 1u);
    const NOTIFYICONDATAA& r = sent[0].record;
    EXPECT_EQ(sent[0].command, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(r.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V2_SIZE));
    EXPECT_EQ(r.hWnd, owner);
    EXPECT_EQ(r.uID, 0u);
    // The balloon record sets only NIF_INFO, so it carries no icon and no tip and leaves the ones
    // shown as they are.
    EXPECT_EQ(r.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(r.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_STREQ(r.szInfoTitle, "Клиент авторизации");
    EXPECT_EQ(std::string(r.szInfo), std::string(255, 'w'));
    EXPECT_EQ(r.hIcon, nullptr);
    EXPECT_TRUE(all_zero(r.szTip, sizeof r.szTip));
    EXPECT_TRUE(log->live.empty()) << "a balloon loads no icon";
}

// The same operations with the real shell under Wine, through a seam that only watches.
class watching_shell : public c_tray_shell {
public:
    // The results vector is held by reference and must outlive the shell; each notify result is
    // appended in call order.
    explicit watching_shell(std::vector<BOOL>& results) : results_(results) {}
    HICON load_icon(int resource) override { return real_->load_icon(resource); }
    void destroy_icon(HICON icon) override { real_->destroy_icon(icon); }
    BOOL notify(DWORD command, NOTIFYICONDATAA* record) override {
        results_.push_back(real_->notify(command, record));
        return results_.back();
    }

private:
    // Built together with the watching shell, and given no owner window.
    std::unique_ptr<c_tray_shell> real_ = make_system_tray_shell();
    std::vector<BOOL>& results_;
};

TEST(TrayIconSystem, LoadsTheProgramIconsAtTheSmallIconSize) {
    const auto shell = make_system_tray_shell();
    for (int resource : {IDI_GLOBE, IDI_GLOBE_GREY, IDI_GLOBE_ERROR}) {
        const HICON icon = shell->load_icon(resource);
        ASSERT_NE(icon, nullptr) << resource;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        ASSERT_TRUE(info.hbmColor != nullptr);
        GetObjectA(info.hbmColor, sizeof colour, &colour);
        // The loader must give icons at the system's small icon size in both width and height.
        EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(colour.bmHeight, GetSystemMetrics(SM_CYSMICON));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        shell->destroy_icon(icon);
    }
    // 9999 names no resource, so loading it gives null.
    EXPECT_EQ(shell->load_icon(9999), nullptr);
}

TEST(TrayIconSystem, AddsChangesAndRemovesTheIconInTheNotificationArea) {
    test::window_recorder window;
    std::vector<BOOL> results;
    c_tray_icon tray(window.window(), std::make_unique<watching_shell>(results));

    EXPECT_EQ(tray.add(IDI_GLOBE_GREY, default_caption, 0), 0);
    EXPECT_EQ(tray.modify(IDI_GLOBE, default_caption, 0), 0);
    // The unloadable icon returns -1 before it reaches the shell, so results holds only the add,
    // the first modify and the remove.
    EXPECT_EQ(tray.modify(9999, default_caption, 0), -1);
    EXPECT_EQ(tray.remove(0), 0);

    ASSERT_EQ(results.size(), 3u) << "the unloadable icon never reaches the shell";
    EXPECT_TRUE(results[0]) << "add";
    EXPECT_TRUE(results[1]) << "modify";
    EXPECT_TRUE(results[2]) << "remove";
}

TEST(TrayIconSystem, TheNotificationAreaTakesTheVersionOfTheKeyboardMessages) {
    test::window_recorder window;
    std::vector<BOOL> results;
    c_tray_icon tray(window.window(), std::make_unique<watching_shell>(results));

    tray.add(IDI_GLOBE_GREY, default_caption, 0);
    // take_keyboard sends NIM_SETVERSION for identifier 0, which becomes the second notification
    // after the add.
    tray.take_keyboard(0);
    tray.remove(0);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[1]) << "NIM_SETVERSION refused";
    // Taken: a right button's press leaves the menu to WM_CONTEXTMENU.
    EXPECT_EQ(tray.request_for(WM_RBUTTONDOWN), c_tray_icon::request::none);
}

// --- what the owner does for the notification area's messages -------------------------------

using request = c_tray_icon::request;

// Parameterised cases print themselves by their `name`.
template <class Case> auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
    // The decltype in the return type makes this template apply only to types with a printable
    // name member, so gtest prints these cases by their name.
    return out << c.name;
}

// events are fed in turn to request_for, and requests holds the answer expected for each.
struct request_case {
    const char* name;
    bool keyboard; // the shell took the version
    std::vector<UINT> events;
    std::vector<request> requests;
};

// The shell's answer to NIM_SETVERSION, as an older one gives it too.
class version_shell : public recording_shell {
public:
    version_shell(std::shared_ptr<shell_log> log, bool takes)
        : recording_shell(log), takes_(takes) {}
    // Every call is still logged, but only the answer to NIM_SETVERSION depends on takes_, so an
    // older shell's refusal can be played.
    BOOL notify(DWORD command, NOTIFYICONDATAA* record) override {
        recording_shell::notify(command, record);
        return command == NIM_SETVERSION ? takes_ : TRUE;
    }

private:
    bool takes_;
};

class TrayRequest : public ::testing::TestWithParam<request_case> {};

TEST_P(TrayRequest, EachMessageAsksForOneThing) {
    const request_case& c = GetParam();
    auto log = std::make_shared<shell_log>();
    // The tray owns the shell, and the log is shared so the calls can be read afterwards.
    c_tray_icon tray(owner, std::make_unique<version_shell>(log, c.keyboard));
    tray.add(IDI_GLOBE_GREY, default_caption, 0);
    tray.take_keyboard(0);

    const auto sent = log->notifications();
    // Exactly two notifications: the add, then NIM_SETVERSION asking for NOTIFYICON_VERSION for
    // identifier 0.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].command, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(sent[1].record.uVersion, static_cast<UINT>(NOTIFYICON_VERSION));
    EXPECT_EQ(sent[1].record.hWnd, owner);
    EXPECT_EQ(sent[1].record.uID, 0u);

    std::vector<request> got;
    // request_for keeps state from one message to the next, so the events go in order to one tray.
    for (UINT event : c.events)
        got.push_back(tray.request_for(event));
    EXPECT_EQ(got, c.requests);
    tray.remove(0);
}

// Short names for the table below.
constexpr request none = request::none, toggle = request::toggle, open = request::open,
                  menu = request::menu;

// With the version taken, a left press asks to toggle, and the release and the NIN_SELECT after it
// ask nothing, while a NIN_SELECT or NIN_KEYSELECT with no release before it asks to open. The
// right button asks nothing and WM_CONTEXTMENU asks for the menu. When the shell refuses the
// version, the right press itself asks for the menu. Moves and double clicks ask nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayRequest,
    ::testing::Values(
        request_case{
            "click", true, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, {toggle, none, none}},
        request_case{
            "two_clicks",
            true,
            {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT},
            {toggle, none, none, toggle, none, none}},
        request_case{"select_by_keyboard", true, {NIN_SELECT, NIN_SELECT}, {open, open}},
        request_case{"enter", true, {NIN_KEYSELECT, NIN_KEYSELECT}, {open, open}},
        request_case{"menu_item_then_select", true, {WM_LBUTTONDOWN, NIN_SELECT}, {toggle, open}},
        request_case{"right_click",
                     true,
                     {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU},
                     {none, none, menu}},
        request_case{"menu_key", true, {WM_CONTEXTMENU}, {menu}},
        request_case{"older_shell_click", false, {WM_LBUTTONDOWN, WM_LBUTTONUP}, {toggle, none}},
        request_case{
            "older_shell_right_click", false, {WM_RBUTTONDOWN, WM_RBUTTONUP}, {menu, none}},
        request_case{
            "moves_and_double_clicks", true, {WM_MOUSEMOVE, WM_LBUTTONDBLCLK}, {none, none}}),
    test::case_name());

} // namespace
