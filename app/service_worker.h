// The service's side of the worker: which credentials it runs with, when it starts, stops and
// tries again after a refusal, and the state that the front ends are shown.
#pragma once

#include "app/service_command.h"
#include "app/service_pipe.h"
#include "auth/client.h"
#include "auth/pipe_message.h"
#include "env/env.h"
#include "support/logger.h"
#include "support/win_handle.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace service {

class service_reporter;

class c_service_worker {
public:
    // The computer's settings; no worker runs yet.
    c_service_worker();
    // Stops a running worker, which sends the disconnect request, within `stop_wait_ms`.
    ~c_service_worker();
    c_service_worker(const c_service_worker&) = delete;
    c_service_worker& operator=(const c_service_worker&) = delete;

    // How long the last stop may take: the disconnect exchange's connect and answer times.
    static constexpr int stop_wait_ms = 12000;

    const c_logger& log() const { return log_; }

    // At the service's start: connects with the saved credentials, if there are any.
    void start_saved();

    // Set when the worker has news: a state, a server message, the failure that ended it.
    HANDLE news() const;
    // Takes the news; gives the server messages that came, oldest first.
    std::vector<auth::server_info> take_news();
    // Set when a refused start is to be tried again (auto reset: one wake-up each time).
    HANDLE retry_timer() const { return retry_timer_.get(); }
    void retry();
    // The computer woke from sleep: a running worker renews now.
    void resumed() { client_->resumed(); }

    // Carries out a front end's command; the message that answers it.
    auth::pipe::message answer(const command& c, const caller& who);
    // The state that the front ends are shown.
    auth::pipe::message state() const;

private:
    void use(const std::string& login, const std::string& password);
    void wipe_password();
    void reconcile();
    void arm_retry();
    auth::pipe::message refused(UINT text) const;

    env::c_env env_;
    c_logger log_;
    std::shared_ptr<service_reporter> reporter_;
    std::unique_ptr<auth::c_client> client_;
    unique_handle retry_timer_;

    bool want_running_ = false; // a worker is to run: started, not disconnected
    bool restart_ = false;      // the running worker has other credentials than env_
    bool stopping_ = false;     // the running worker was asked to stop: its failure is no news
    // The failure that ended the last worker: shown as `error` until the next start or a
    // disconnect, and holding back the start until then.
    std::optional<std::string> failure_;
};

} // namespace service
