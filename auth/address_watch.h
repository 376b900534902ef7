// Changes of the computer's IPv4 addresses, signalled through an event the worker can wait on.
#pragma once

#include "support/system_library.h"
#include "support/win_handle.h"

#include <winsock2.h>

#include <memory>

namespace auth {

class address_watch {
public:
    // Asks the system to tell of the next change; a system that cannot is not watched.
    address_watch();
    // Cancels the request and waits until the system has let go of it.
    ~address_watch();
    address_watch(const address_watch&) = delete;
    address_watch& operator=(const address_watch&) = delete;

    bool watching() const { return watching_; }
    DWORD error() const { return error_; } // why not, when not watching
    HANDLE event() const { return request_ ? request_->event.get() : nullptr; }

    // After the event: ask for the next change.
    void rearm();

private:
    using notify_function = DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED);
    using cancel_function = BOOL(WINAPI*)(LPOVERLAPPED);

    // What the system writes into while a request is pending; never freed before it is done.
    struct request {
        unique_handle event;
        OVERLAPPED overlapped{};
    };

    // Not an implicit import: it is no KnownDLL, and would be looked for beside the program.
    system_library iphlpapi_{L"iphlpapi.dll"};
    notify_function notify_ = nullptr;
    cancel_function cancel_ = nullptr;
    std::unique_ptr<request> request_;
    bool watching_ = false;
    DWORD error_ = 0;
};

} // namespace auth
