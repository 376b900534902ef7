/*
 * A front end's link to the service's named pipe. open checks that the service is running, opens
 * the pipe for identification only, and accepts it only when the process serving it is that
 * service. Reads and writes then go overlapped, each waiting on its own event together with an
 * optional stop event and a timeout. A read that does not finish in time stays pending, and the
 * next read picks it up instead of issuing a new one; the destructor cancels it and waits for it
 * to end.
 */
#include "app/service_connection.h"

#include "app/service.h"
#include "app/service_manager.h"

#include <utility>

namespace service_connection {

open_result c_connection::open(std::unique_ptr<c_connection>& out) {
    const DWORD service = service_manager::running_process();
    if (service == 0)
        return open_result::not_running;
    // Identification only: a server that is not the service may not act as this user.
    unique_handle pipe(CreateFileW(
        service_pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
        const DWORD error = GetLastError();
        // The service runs but its pipe is not there or has no free instance; this is told apart
        // from other failures.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY ? open_result::no_pipe
                                                                         : open_result::failed;
    }
    // A pipe of that name made by anyone else gets nothing, not even a command.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || server != service)
        return open_result::impostor;
    // Reads must deliver whole messages, as the message reader expects.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
        return open_result::failed;
    out.reset(new c_connection(std::move(pipe)));
    // When either event could not be made, there is no usable connection.
    if (!out->read_event_ || !out->write_event_) {
        out.reset();
        return open_result::failed;
    }
    return open_result::connected;
}

// The buffer holds the largest allowed message, so a larger one ends the read with ERROR_MORE_DATA
// and is treated as broken.
c_connection::c_connection(unique_handle pipe)
    : pipe_(std::move(pipe)), read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      buffer_(auth::pipe::max_message_size) {}

c_connection::~c_connection() {
    if (reading_) {
        // The buffer and the record must outlive the read: wait until it has really ended.
        CancelIo(pipe_.get());
        DWORD ignored = 0;
        GetOverlappedResult(pipe_.get(), &read_, &ignored, TRUE);
    }
}

bool c_connection::write(const auth::pipe::message& message, HANDLE stop, DWORD timeout_ms) {
    const std::vector<unsigned char> bytes = auth::pipe::write_message(message);
    OVERLAPPED record{};
    record.hEvent = write_event_.get();
    // The event is manual-reset and shared by all writes, so it is cleared before each one.
    ResetEvent(record.hEvent);
    DWORD written = 0;
    if (!WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   &record)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        const HANDLE events[] = {record.hEvent, stop};
        const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, timeout_ms);
        // On a stop, a timeout or a failed wait, the write is cancelled and awaited, because
        // record lives in this stack frame.
        if (woke != WAIT_OBJECT_0) {
            CancelIo(pipe_.get());
            GetOverlappedResult(pipe_.get(), &record, &written, TRUE);
            return false;
        }
    }
    return GetOverlappedResult(pipe_.get(), &record, &written, TRUE) && written == bytes.size();
}

bool c_connection::begin_read() {
    // A read still pending from an earlier timed-out call is reused, so at most one read is
    // outstanding on buffer_.
    if (reading_)
        return true;
    read_ = OVERLAPPED{};
    read_.hEvent = read_event_.get();
    ResetEvent(read_.hEvent);
    // Completed at once or pending: either way the event is set when the message is in.
    if (!ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                  &read_) &&
        GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
        return false;
    reading_ = true;
    return true;
}

bool c_connection::end_read(auth::pipe::message& out) {
    if (!reading_)
        return false;
    DWORD got = 0;
    const BOOL done = GetOverlappedResult(pipe_.get(), &read_, &got, TRUE);
    // Cleared whether the read succeeded or not, so the next begin_read starts a fresh read.
    reading_ = false;
    // ERROR_MORE_DATA: bigger than any message may be.
    return done &&
           auth::pipe::read_message(buffer_.data(), got, out) == auth::pipe::verdict::well_formed;
}

c_connection::got c_connection::read(auth::pipe::message& out, HANDLE stop, DWORD timeout_ms) {
    if (!begin_read())
        return got::broken;
    const HANDLE events[] = {read_event_.get(), stop};
    // Without a stop event, only the read event is waited on.
    const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, timeout_ms);
    if (woke == WAIT_OBJECT_0)
        return end_read(out) ? got::message : got::broken;
    // Any other result, WAIT_OBJECT_0 + 1 or a failed wait, reads as stopped, and the read stays
    // pending for the next call.
    return woke == WAIT_TIMEOUT ? got::timed_out : got::stopped;
}

} // namespace service_connection
