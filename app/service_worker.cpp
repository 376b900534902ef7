#include "app/service_worker.h"

#include "auth/reporter.h"
#include "env/policy.h"
#include "env/reg_value.h"
#include "env/service_credentials.h"
#include "res/resource.h"
#include "support/exception.h"
#include "support/secure_wipe.h"
#include "support/string_table.h"
#include "support/system_error.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace service {

namespace {

// The server's refusal that no retry cures: only other credentials or a connect by hand.
constexpr unsigned wrong_password_code = 1001;

// A start that ended on any other failure is tried again after this many seconds. The
// computer's key may hold REFUSAL_RETRY (seconds), undocumented, which only shortens the wait,
// to no less than `min_retry_s`: a test need not wait 5 minutes, and no value makes the service
// ask the server more often than that.
constexpr DWORD retry_s = 5 * 60;
constexpr DWORD min_retry_s = 2;

DWORD retry_seconds() {
    const unique_reg_key key = env::open_machine_key(env::machine_path);
    char data[32] = {};
    DWORD type = 0;
    DWORD size = sizeof data - 1;
    if (!key || RegQueryValueExA(key.get(), "REFUSAL_RETRY", nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return retry_s;
    unsigned long seconds = retry_s;
    if (type == REG_DWORD && size == sizeof(DWORD))
        seconds = *reinterpret_cast<const DWORD*>(data);
    else if (type == REG_SZ)
        seconds = std::strtoul(data, nullptr, 10);
    return static_cast<DWORD>(std::clamp<unsigned long>(seconds, min_retry_s, retry_s));
}

} // namespace

// The worker's audience in the service: the log, and an event for the main thread, which alone
// takes the news from the client and passes it to the front ends. Nothing here touches a pipe.
class service_reporter final : public auth::c_reporter {
public:
    explicit service_reporter(const c_logger& log)
        : log_(log), news_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (!news_)
            EX_RAISE(ex::c_exception, "Can't create event.\n" + system_error_text(GetLastError()));
    }

    void state_changed(auth::client_state state) override {
        LOG(log_, LOG_INFO, "state " << static_cast<int>(state));
        SetEvent(news_.get());
    }
    void server_message_waiting() override { SetEvent(news_.get()); }
    void failed(const std::string& text) override {
        if (detached())
            return;
        LOG(log_, LOG_ERROR, "stopped: " << text);
        {
            std::lock_guard<std::mutex> lock(guard_);
            failure_ = text;
        }
        SetEvent(news_.get());
    }
    void detach() override {
        std::lock_guard<std::mutex> lock(guard_);
        detached_ = true;
    }
    bool detached() const override {
        std::lock_guard<std::mutex> lock(guard_);
        return detached_;
    }

    HANDLE news() const { return news_.get(); }
    std::optional<std::string> take_failure() {
        std::lock_guard<std::mutex> lock(guard_);
        return std::exchange(failure_, std::nullopt);
    }

private:
    const c_logger log_;
    unique_handle news_; // auto reset
    mutable std::mutex guard_;
    bool detached_ = false;
    std::optional<std::string> failure_;
};

c_service_worker::c_service_worker()
    : env_(nullptr, env::c_env::scope::machine),
      log_(env_.value(env::setting::LOG_LEVEL).get_int(), "zerva_client_%d.%m.%Y.log", "SERVICE"),
      reporter_(std::make_shared<service_reporter>(log_)),
      client_(std::make_unique<auth::c_client>(env_, reporter_)),
      retry_timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)) {
    if (!retry_timer_)
        EX_RAISE(ex::c_exception,
                 "Can't create waitable timer.\n" + system_error_text(GetLastError()));
}

c_service_worker::~c_service_worker() {
    client_->stop(stop_wait_ms);
    client_.reset();
    wipe_password();
}

void c_service_worker::start_saved() {
    std::optional<env::saved_credentials> saved = env::read_service_credentials();
    if (!saved) {
        LOG(log_, LOG_INFO, "No saved credentials: waiting for a front end");
        return;
    }
    use(saved->login, saved->password);
    if (!saved->password.empty())
        secure_wipe(&saved->password[0], saved->password.size());
}

HANDLE c_service_worker::news() const {
    return reporter_->news();
}

std::vector<auth::server_info> c_service_worker::take_news() {
    // Taken before the state is read: a worker reports its failure before it goes idle.
    if (std::optional<std::string> failure = reporter_->take_failure()) {
        const unsigned code = client_->refusal_code();
        if (stopping_) {
            LOG(log_, LOG_WARNING, "The stopped worker ended on a failure");
        } else if (code == wrong_password_code) {
            LOG(log_, LOG_WARNING,
                "Refused (" << code << "): waiting for other credentials or a connect");
            failure_ = std::move(failure);
        } else {
            failure_ = std::move(failure);
            arm_retry();
        }
    }
    reconcile();
    return client_->take_server_messages();
}

void c_service_worker::arm_retry() {
    const DWORD seconds = retry_seconds();
    LOG(log_, LOG_WARNING,
        "Ended on a failure (server code " << client_->refusal_code() << "): trying again in "
                                           << seconds << " s");
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(seconds) * 10000000; // relative, in 100 ns
    if (!SetWaitableTimer(retry_timer_.get(), &due, 0, nullptr, nullptr, FALSE))
        LOG(log_, LOG_ERROR, "Can't set the retry timer: " << system_error_text(GetLastError()));
}

void c_service_worker::retry() {
    if (!failure_ || !want_running_)
        return;
    LOG(log_, LOG_INFO, "Trying again after the refusal");
    failure_.reset();
    reconcile();
}

// Brings the worker to what is wanted: one runs with the current credentials, or none runs.
// Each step that must wait for the worker is taken again at its next news.
void c_service_worker::reconcile() {
    const auth::client_state now = client_->state();
    if (now != auth::client_state::idle && (!want_running_ || restart_)) {
        stopping_ = true;
        client_->stop(0); // the disconnect request goes out; its end is news
        return;
    }
    if (want_running_ && now == auth::client_state::idle && !failure_ &&
        client_->start(auth::network_wait::forever)) {
        restart_ = false;
        stopping_ = false;
    }
}

void c_service_worker::use(const std::string& login, const std::string& password) {
    restart_ = restart_ || login != env_.login || password != env_.password;
    wipe_password();
    env_.login = login;
    env_.password = password;
    want_running_ = true;
    failure_.reset();
    CancelWaitableTimer(retry_timer_.get());
    reconcile();
}

void c_service_worker::wipe_password() {
    if (!env_.password.empty())
        secure_wipe(&env_.password[0], env_.password.size());
    env_.password.clear();
}

auth::pipe::message c_service_worker::answer(const command& c, const caller& who) {
    const bool protect = env_.value(env::setting::PROTECT_SETTINGS).get_int() != 0;
    if (!permitted(c.type, who.known && who.admin, protect)) {
        LOG(log_, LOG_WARNING,
            "Refused: the settings are protected and the caller is no administrator");
        return refused(IDS_SERVICE_PROTECTED);
    }
    switch (c.type) {
    case auth::pipe::type::connect:
        if (c.password.empty())
            return refused(IDS_SERVICE_EMPTY_PASSWORD);
        if (c.save) {
            try {
                if (env::saving_credentials_forbidden())
                    LOG(log_, LOG_WARNING, "Saving the password is forbidden: not saved");
                else
                    env::save_service_credentials({c.login, c.password});
            } catch (const ex::c_exception& e) {
                LOG(log_, LOG_ERROR, "Can't save the credentials: " << e.text());
            }
        }
        use(c.login, c.password);
        break;
    case auth::pipe::type::connect_saved: {
        std::optional<env::saved_credentials> saved = env::read_service_credentials();
        if (!saved)
            return refused(IDS_SERVICE_NOTHING_SAVED);
        use(saved->login, saved->password);
        if (!saved->password.empty())
            secure_wipe(&saved->password[0], saved->password.size());
        break;
    }
    case auth::pipe::type::disconnect:
        want_running_ = false;
        failure_.reset();
        CancelWaitableTimer(retry_timer_.get());
        reconcile();
        break;
    case auth::pipe::type::renew:
        client_->resumed();
        break;
    default:
        break;
    }
    return state();
}

auth::pipe::message c_service_worker::state() const {
    if (failure_)
        return auth::pipe::state_message(auth::client_state::error, *failure_);
    const auth::client_state now = client_->state();
    return auth::pipe::state_message(now, now == auth::client_state::error ? client_->failure_text()
                                                                           : "");
}

auth::pipe::message c_service_worker::refused(UINT text) const {
    return auth::pipe::refused_message(load_text(env_.instance, text));
}

} // namespace service
