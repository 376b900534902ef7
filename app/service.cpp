#include "app/service.h"

#include "auth/client.h"
#include "auth/reporter.h"
#include "env/env.h"
#include "env/service_credentials.h"
#include "support/exception.h"
#include "support/logger.h"
#include "support/secure_wipe.h"
#include "support/win_handle.h"

#include <winsock2.h>

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Nobody watches the service's worker: what it reports goes to the log. The server's messages
// stay queued in the client (bounded there) for the front ends that will take them.
class c_service_reporter final : public auth::c_reporter {
public:
    explicit c_service_reporter(int log_level)
        : log_(log_level, "zerva_client_%d.%m.%Y.log", "SERVICE") {}

    void state_changed(int state) override { LOG(log_, LOG_INFO, "state " << state); }
    void server_message_waiting() override {}
    void failed(const std::string& text) override {
        if (!detached_)
            LOG(log_, LOG_ERROR, "stopped: " << text);
    }
    void detach() override { detached_ = true; }
    bool detached() const override { return detached_; }

private:
    c_logger log_;
    std::atomic<bool> detached_{false};
};

// What the control handler and the service's main thread share.
struct service_run {
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    // Set by the handler, handled by the main thread, which alone touches the client.
    HANDLE stop = nullptr;   // manual reset
    HANDLE resume = nullptr; // auto reset: the computer woke from sleep
};
service_run run;

void report(DWORD state, DWORD wait_hint = 0) {
    run.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    run.status.dwCurrentState = state;
    run.status.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_POWEREVENT
            : 0;
    run.status.dwWaitHint = wait_hint;
    if (state == SERVICE_STOP_PENDING || state == SERVICE_START_PENDING)
        ++run.status.dwCheckPoint;
    else
        run.status.dwCheckPoint = 0;
    SetServiceStatus(run.handle, &run.status);
}

DWORD WINAPI control(DWORD code, DWORD event, LPVOID, LPVOID) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
        report(SERVICE_STOP_PENDING, 10000);
        SetEvent(run.stop);
        return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
        if (event == PBT_APMRESUMEAUTOMATIC || event == PBT_APMRESUMESUSPEND)
            SetEvent(run.resume);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Winsock for the worker, for as long as the service runs.
struct sockets {
    sockets() {
        WSADATA data;
        if (const int error = WSAStartup(MAKEWORD(2, 2), &data))
            EX_RAISE(ex::c_exception, "WSAStartup failed: " + std::to_string(error));
    }
    ~sockets() { WSACleanup(); }
    sockets(const sockets&) = delete;
    sockets& operator=(const sockets&) = delete;
};

// %ProgramData%\AuthClient\Logs, made when missing, becomes the working folder, where the
// daily log goes first: the service manager's own folder is the system's.
void enter_log_folder() {
    wchar_t data[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data)))
        return; // the log then finds a folder of its own
    std::wstring folder = std::wstring(data) + L"\\AuthClient";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\Logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    SetCurrentDirectoryW(folder.c_str());
}

void serve() {
    enter_log_folder();
    const sockets winsock;
    env::c_env environment(nullptr, env::c_env::scope::machine);
    const int log_level = environment.value(env::LOG_LEVEL).get_int();
    auth::c_client client(environment, std::make_shared<c_service_reporter>(log_level));
    report(SERVICE_RUNNING);

    if (std::optional<env::saved_credentials> saved = env::read_service_credentials()) {
        environment.login = saved->login;
        environment.password = saved->password;
        if (!saved->password.empty())
            secure_wipe(&saved->password[0], saved->password.size());
        client.start(true); // at boot the network may not be up yet
    }
    const HANDLE events[] = {run.stop, run.resume};
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        client.resumed();
    // The disconnect request goes out within the stop's time.
    client.stop(8000);
    if (!environment.password.empty())
        secure_wipe(&environment.password[0], environment.password.size());
}

void WINAPI service_main(DWORD, LPWSTR*) {
    run.handle = RegisterServiceCtrlHandlerExW(service_name, control, nullptr);
    if (!run.handle)
        return;
    report(SERVICE_START_PENDING, 5000);
    try {
        serve();
        run.status.dwWin32ExitCode = NO_ERROR;
    } catch (...) {
        run.status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        run.status.dwServiceSpecificExitCode = 1;
    }
    report(SERVICE_STOPPED);
}

} // namespace

int run_service() {
    const unique_handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const unique_handle resume(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!stop || !resume)
        return 1;
    run.stop = stop.get();
    run.resume = resume.get();
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(service_name), service_main},
                                    {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
