#include "auth/address_watch.h"

namespace auth {

namespace {

// How long a cancelled request may take to let go of its memory before it is left to it.
constexpr DWORD cancel_wait_ms = 5000;

} // namespace

address_watch::address_watch() {
    notify_ = iphlpapi_.function<notify_function>("NotifyAddrChange");
    cancel_ = iphlpapi_.function<cancel_function>("CancelIPChangeNotify");
    if (!notify_ || !cancel_) {
        error_ = iphlpapi_.loaded() ? ERROR_PROC_NOT_FOUND : iphlpapi_.error();
        return;
    }
    request_ = std::make_unique<request>();
    request_->event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!request_->event) {
        error_ = GetLastError();
        request_.reset();
        return;
    }
    rearm();
}

address_watch::~address_watch() {
    if (!watching_ || !cancel_(&request_->overlapped))
        return; // nothing pending
    // The system completes the cancelled request, writing into its OVERLAPPED; only then may it
    // go. One that does not complete in time keeps its memory for good.
    const ULONGLONG until = GetTickCount64() + cancel_wait_ms;
    while (!HasOverlappedIoCompleted(&request_->overlapped)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until || WaitForSingleObject(request_->event.get(),
                                                static_cast<DWORD>(until - now)) == WAIT_FAILED) {
            (void)request_.release();
            return;
        }
    }
}

void address_watch::rearm() {
    if (!request_)
        return;
    ResetEvent(request_->event.get());
    request_->overlapped = OVERLAPPED{};
    request_->overlapped.hEvent = request_->event.get();
    HANDLE ignored = nullptr;
    const DWORD result = notify_(&ignored, &request_->overlapped);
    watching_ = result == ERROR_IO_PENDING || result == NO_ERROR;
    error_ = watching_ ? 0 : result;
}

} // namespace auth
