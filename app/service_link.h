// The front end's side of the service: the main window drives the service's worker through the
// pipe as it would drive its own. One thread reads the pipe, keeps the state and the failure
// text that the service sent, queues its server messages and reports them all to the window;
// it writes the commands that the window queues. When the pipe is lost it shows `error` with
// the reason and attaches again once the service is back.
#pragma once

#include "auth/access.h"
#include "auth/reporter.h"
#include "support/win_handle.h"

#include <memory>

namespace env {
class c_env;
}

class c_service_link final : public auth::c_access {
public:
    // How long the link waits before it tries the pipe again.
    static constexpr unsigned retry_ms = 2000;

    // Reports to the main window that the environment holds.
    explicit c_service_link(const env::c_env& environment);
    c_service_link(const env::c_env& environment, std::shared_ptr<auth::c_reporter> reporter);
    // Ends the link within this long when nobody did before.
    static constexpr int destroy_wait_ms = 5000;
    ~c_service_link() override;
    c_service_link(const c_service_link&) = delete;
    c_service_link& operator=(const c_service_link&) = delete;

    // The service connects with the login and password that the environment holds, and keeps
    // them for itself when `save` is set. Nothing is kept in the user's key.
    void connect(bool at_logon, bool save) override;
    // The service sends the disconnect request; nothing here waits for it.
    void stop(int milliseconds) override;
    // Only the link ends: the service keeps the access open.
    void leave(int milliseconds) override;

    auth::client_state state() const override;
    std::string failure_text() const override;
    std::vector<auth::server_info> take_server_messages() override;
    void post_server_message(const auth::server_info& message) override;
    // The service's worker renews now.
    void resumed() override;
    void release_environment() override;
    const c_logger& logger() const override;

    struct context; // shared with the thread, which may outlive a link that stopped waiting

private:
    std::shared_ptr<context> shared_;
    const env::c_env& env_;
    unique_handle thread_;
};
