#include "app/service.h"

#include "app/service_front_ends.h"
#include "app/service_worker.h"
#include "support/exception.h"
#include "support/logger.h"
#include "support/system_error.h"
#include "support/win_handle.h"

#include <winsock2.h>

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

namespace {

// At shutdown the system waits this long for the service: the disconnect exchange's connect
// and answer times, with room to spare.
constexpr DWORD preshutdown_ms = service::c_service_worker::stop_wait_ms + 3000;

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
        report(SERVICE_STOP_PENDING, preshutdown_ms);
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

// The default time may be shorter than the disconnect exchange needs; set where the service
// manager keeps it, for the next shutdown too.
void lengthen_preshutdown(const c_logger& log) {
    const unique_service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_service_handle self(
        manager ? OpenServiceW(manager.get(), service_name,
                               SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG)
                : nullptr);
    SERVICE_PRESHUTDOWN_INFO info{preshutdown_ms};
    if (!self || !ChangeServiceConfig2W(self.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO, &info))
        LOG(log, LOG_WARNING, "Can't set the shutdown time: " << system_error_text(GetLastError()));
}

void serve() {
    enter_log_folder();
    const sockets winsock;
    service::c_service_worker worker;
    service::c_front_ends front_ends(
        worker.log(), [&worker](const service::command& c, const service::caller& who) {
            return worker.answer(c, who);
        });
    lengthen_preshutdown(worker.log());
    report(SERVICE_RUNNING);

    worker.start_saved(); // at boot the network may not be up yet: the worker waits for it
    front_ends.publish(worker.state());
    front_ends.listen();
    std::vector<HANDLE> events;
    for (;;) {
        events = {run.stop, run.resume, worker.news(), worker.retry_timer()};
        const std::size_t own = events.size();
        front_ends.collect(events);
        const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                   FALSE, INFINITE);
        if (woken == WAIT_FAILED) {
            LOG(worker.log(), LOG_ERROR, "Wait failed: " << system_error_text(GetLastError()));
            break;
        }
        if (woken == WAIT_OBJECT_0)
            break;
        const std::size_t i = woken - WAIT_OBJECT_0;
        if (i == 1)
            worker.resumed();
        else if (i == 2)
            for (const auth::server_info& info : worker.take_news())
                front_ends.server_message(info);
        else if (i == 3)
            worker.retry();
        else if (i < events.size())
            front_ends.handle(i - own);
        front_ends.publish(worker.state());
    }
    // The worker's destructor sends the disconnect request, within the stop's time.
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
