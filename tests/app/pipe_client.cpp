/*
 * Connects to the service's named pipe as a front end would, switches it to message mode, and
 * drives overlapped reads and writes that all wait on one shared manual-reset event, so only one
 * operation may run at a time. next reads and parses one message; a failed read sets closed_, but
 * a timeout does not. wait_type and wait_state build on next from a single deadline and keep the
 * messages they skip in passed.
 */
#include "tests/app/pipe_client.h"

#include "app/service.h"

#include <stdexcept>
#include <string>

test_pipe_client::test_pipe_client(int timeout_ms)
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        pipe_.reset(CreateFileW(service_pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe_)
            break;
        const DWORD error = GetLastError();
        // The error is read before the time check, so the thrown text names why the last try
        // failed.
        if (GetTickCount64() > until)
            throw std::runtime_error("the service's pipe did not open: " + std::to_string(error));
        // ERROR_PIPE_BUSY means every instance is taken, and WaitNamedPipeW waits up to a second
        // for one to come free.
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(service_pipe_name, 1000);
        else
            Sleep(50); // not there yet: the name gives no event to wait for
    }
    // The client end opens in byte read mode; message mode makes each ReadFile return at most one
    // message the service wrote.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr))
        throw std::runtime_error("message mode refused: " + std::to_string(GetLastError()));
}

test_pipe_client::~test_pipe_client() = default;

bool test_pipe_client::send_bytes(const std::vector<unsigned char>& bytes) {
    OVERLAPPED o{};
    o.hEvent = event_.get();
    ResetEvent(event_.get());
    DWORD sent = 0;
    if (!WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &o) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    // A write not done within 10 s is cancelled, and the blocking GetOverlappedResult waits for
    // the cancel, so the OVERLAPPED on the stack is not used after return.
    if (WaitForSingleObject(event_.get(), 10000) != WAIT_OBJECT_0) {
        CancelIo(pipe_.get());
        GetOverlappedResult(pipe_.get(), &o, &sent, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe_.get(), &o, &sent, FALSE) && sent == bytes.size();
}

std::optional<auth::pipe::message> test_pipe_client::next(int timeout_ms) {
    if (closed_)
        return std::nullopt;
    // The buffer holds the largest message the protocol allows, so one read takes a whole message.
    std::vector<unsigned char> buffer(auth::pipe::max_message_size);
    OVERLAPPED o{};
    o.hEvent = event_.get();
    ResetEvent(event_.get());
    DWORD got = 0;
    if (!ReadFile(pipe_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &o) &&
        GetLastError() != ERROR_IO_PENDING) {
        error_ = GetLastError();
        closed_ = true;
        return std::nullopt;
    }
    if (WaitForSingleObject(event_.get(), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        CancelIo(pipe_.get());
        // A message that came at the last moment is not lost.
        if (!GetOverlappedResult(pipe_.get(), &o, &got, TRUE))
            return std::nullopt;
    } else if (!GetOverlappedResult(pipe_.get(), &o, &got, FALSE)) {
        error_ = GetLastError();
        closed_ = true;
        return std::nullopt;
    }
    auth::pipe::message m;
    if (auth::pipe::read_message(buffer.data(), got, m) != auth::pipe::verdict::well_formed)
        throw std::runtime_error("the service sent a malformed message");
    return m;
}

std::optional<auth::pipe::message> test_pipe_client::wait_type(auth::pipe::type t, int timeout_ms) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until)
            return std::nullopt;
        // Each read gets only the time left until the single deadline, so a stream of skipped
        // messages cannot stretch the total wait.
        std::optional<auth::pipe::message> m = next(static_cast<int>(until - now));
        if (!m)
            return std::nullopt;
        if (m->type == t)
            return m;
        passed.push_back(*m);
    }
}

std::optional<auth::pipe::message> test_pipe_client::wait_state(auth::client_state state,
                                                                int timeout_ms) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until)
            return std::nullopt;
        std::optional<auth::pipe::message> m =
            wait_type(auth::pipe::type::state, static_cast<int>(until - now));
        if (!m)
            return std::nullopt;
        if (state_of(*m) == state)
            return m;
        passed.push_back(*m);
    }
}
