#include "tests/ui/main_window_fixture.h"

namespace main_window_tests {

MainWindow::~MainWindow() {
    if (window) {
        // Let a running worker finish while the window still takes its reports.
        if (app->client && app->client->state() != auth::client_state::idle) {
            app->client->stop(0);
            wait_idle();
        }
        test::destroy_main_window(window);
    }
    for (HWND message_window : dialogs_of_this_thread())
        DestroyWindow(message_window);
    take_quit();
    EXPECT_TRUE(shell->live.empty()) << "tray icons left unreleased";
    EXPECT_TRUE(shell->released_twice_or_unknown.empty());
}

} // namespace main_window_tests
