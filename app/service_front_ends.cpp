/*
 * Serves the service's pipe: one listening instance at a time, and for each attached front end one
 * overlapped read and a queue of overlapped writes. `collect` appends the handles to wait on and
 * records in `slots_` what each one means; `handle` takes the index of the signalled one and
 * dispatches on that record, so it only fits the last `collect`. A failure only marks a connection
 * dropped; it is destroyed later, in `remove_dropped`, and `listen` runs after each event to keep
 * a free instance. The last state and the last five server messages are replayed to each front end
 * that attaches.
 */
#include "app/service_front_ends.h"

#include "support/exception.h"
#include "support/logger.h"
#include "support/secure_wipe.h"
#include "support/system_error.h"

#include <algorithm>
#include <utility>

namespace service {

namespace {

// Server messages kept for a front end that attaches later.
constexpr std::size_t max_kept = 5;
// Messages waiting for a front end that does not read: beyond this it is dropped.
constexpr std::size_t max_unsent = 64;
// A taken pipe name is tried again this often.
constexpr LONGLONG retry_ms = 3000;

// Manual reset: each operation clears its event with ResetEvent before it starts.
unique_handle manual_event() {
    unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        EX_RAISE(ex::c_exception, "Can't create event.\n" + system_error_text(GetLastError()));
    return event;
}

// Over-long texts are cut to max_text_size, not refused, so they still reach the front ends.
std::string bounded(const std::string& text) {
    return text.size() > auth::pipe::max_text_size ? text.substr(0, auth::pipe::max_text_size)
                                                   : text;
}

} // namespace

struct c_front_ends::connection {
    connection(unsigned number, unique_handle handle)
        : id(number), pipe(std::move(handle)), read_event(manual_event()),
          write_event(manual_event()), in(auth::pipe::max_message_size) {
        read_overlapped.hEvent = read_event.get();
        write_overlapped.hEvent = write_event.get();
    }
    // The system may still write into the buffers and OVERLAPPEDs: cancelled and waited for.
    ~connection() {
        // The body runs before the members go, so the pipe and the events are still open here; the
        // wipe follows the wait so no late read lands in the wiped buffer.
        if (reading || writing) {
            CancelIo(pipe.get());
            DWORD n = 0;
            if (reading)
                GetOverlappedResult(pipe.get(), &read_overlapped, &n, TRUE);
            if (writing)
                GetOverlappedResult(pipe.get(), &write_overlapped, &n, TRUE);
        }
        secure_wipe(in.data(), in.size());
        DisconnectNamedPipe(pipe.get());
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    const unsigned id;
    unique_handle pipe;
    unique_handle read_event;
    unique_handle write_event;
    OVERLAPPED read_overlapped{};
    OVERLAPPED write_overlapped{};
    std::vector<unsigned char> in;
    std::deque<std::vector<unsigned char>> out; // the first one is being written
    bool reading = false;
    bool writing = false;
    // Set by `drop`; the object lives on until `remove_dropped`, so references held further up the
    // stack stay valid.
    bool dropped = false;
    std::string user; // known from its first command
};

c_front_ends::c_front_ends(const c_logger& log, handler on_command)
    : log_(log), on_command_(std::move(on_command)), listen_event_(manual_event()),
      retry_timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)) {
    if (!retry_timer_)
        EX_RAISE(ex::c_exception,
                 "Can't create waitable timer.\n" + system_error_text(GetLastError()));
    listen_overlapped_.hEvent = listen_event_.get();
}

// Connections go first so their destructors cancel their I/O; a pending connect is cancelled and
// awaited so `listen_overlapped_` is no longer written once this object is freed. After an
// immediate connection nothing is pending.
c_front_ends::~c_front_ends() {
    connections_.clear();
    if (listener_ && !connected_at_once_) {
        CancelIo(listener_.get());
        DWORD n = 0;
        GetOverlappedResult(listener_.get(), &listen_overlapped_, &n, TRUE);
    }
}

void c_front_ends::listen() {
    // A failed creation waits for its retry.
    if (listener_ || retry_armed_ || connections_.size() >= max_front_ends)
        return;
    // While a front end is attached the name is the service's; otherwise it must be free.
    const bool first = connections_.empty();
    DWORD error = 0;
    unique_handle pipe;
    // A name that exists while no front end is attached is another process's; it is treated as
    // busy so the same log and retry path runs.
    if (first && name_exists())
        error = ERROR_PIPE_BUSY;
    else
        pipe = create_pipe_instance(first, error);
    if (!pipe) {
        // Logged as an error once, not at every retry.
        const int level = failing_ ? LOG_DEBUG : LOG_ERROR;
        if (first && name_taken(error))
            LOG(log_, level,
                "The pipe's name is taken by another process: not served; trying again");
        else
            LOG(log_, level, "Can't create the pipe: " << system_error_text(error));
        failing_ = true;
        retry_later();
        return;
    }
    // Logs the recovery once, at the first success after failures.
    if (std::exchange(failing_, false))
        LOG(log_, LOG_INFO, "The pipe is served now");
    // Cleared first so a signal left from the previous instance is not taken for a new client.
    ResetEvent(listen_event_.get());
    // A client that came between the creation and the call is connected already; the
    // OVERLAPPED then holds no result.
    connected_at_once_ = false;
    if (ConnectNamedPipe(pipe.get(), &listen_overlapped_)) {
        SetEvent(listen_event_.get());
    } else {
        error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connected_at_once_ = true;
            SetEvent(listen_event_.get());
        } else if (error != ERROR_IO_PENDING) {
            LOG(log_, LOG_ERROR, "Can't wait for front ends: " << system_error_text(error));
            failing_ = true;
            retry_later();
            return;
        }
    }
    // Kept only on success; on every failure path the instance closes when `pipe` goes out of
    // scope.
    listener_ = std::move(pipe);
}

void c_front_ends::retry_later() {
    LARGE_INTEGER due;
    // For 3000 ms: -3000 × 10000 = -30 000 000 units of 100 ns; the minus sign makes the time
    // relative.
    due.QuadPart = -retry_ms * 10000; // relative, in 100 ns
    // When the timer cannot be set, neither the listener nor the timer is waited on; the `listen`
    // that follows each handled event tries again.
    retry_armed_ = SetWaitableTimer(retry_timer_.get(), &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

// Handles and slots are appended in step. With a listener and one connection that reads and
// writes, this call appends three: its first is the listener, the second the read, the third the
// write. The listener and the timer never appear together.
void c_front_ends::collect(std::vector<HANDLE>& out) {
    slots_.clear();
    if (listener_) {
        out.push_back(listen_event_.get());
        slots_.push_back({slot_kind::listener, nullptr});
    } else if (retry_armed_) {
        out.push_back(retry_timer_.get());
        slots_.push_back({slot_kind::retry, nullptr});
    }
    for (const auto& c : connections_) {
        if (c->reading) {
            out.push_back(c->read_event.get());
            slots_.push_back({slot_kind::read, c.get()});
        }
        if (c->writing) {
            out.push_back(c->write_event.get());
            slots_.push_back({slot_kind::write, c.get()});
        }
    }
}

void c_front_ends::handle(std::size_t i) {
    if (i >= slots_.size())
        return;
    const slot s = slots_[i];
    switch (s.kind) {
    case slot_kind::listener:
        accept();
        break;
    case slot_kind::retry:
        retry_armed_ = false;
        listen();
        break;
    case slot_kind::read:
        read_done(*s.owner);
        break;
    case slot_kind::write:
        write_done(*s.owner);
        break;
    }
    // Dropped connections are destroyed only here, after the read or write handler has finished
    // with them.
    remove_dropped();
    listen(); // a free instance again, after a front end has left or attached
}

void c_front_ends::accept() {
    DWORD n = 0;
    // Moved out first so `listen` can create the next instance while this one becomes a
    // connection.
    unique_handle pipe = std::move(listener_);
    if (!connected_at_once_ && !GetOverlappedResult(pipe.get(), &listen_overlapped_, &n, FALSE)) {
        // A client that came and went before it was taken: the instance is not reused.
        LOG(log_, LOG_WARNING,
            "A front end left before it was attached: " << system_error_text(GetLastError()));
        DisconnectNamedPipe(pipe.get());
        return;
    }
    ULONG process = 0;
    // The process id only goes into the log; on failure it stays 0.
    GetNamedPipeClientProcessId(pipe.get(), &process);
    connections_.push_back(std::make_unique<connection>(next_id_++, std::move(pipe)));
    connection& c = *connections_.back();
    c.user = client_user(c.pipe.get());
    LOG(log_, LOG_INFO,
        "Front end " << c.id << " attached (process " << process << ", " << c.user << ")");
    // The state and the kept messages are queued before the first read, so they go out ahead of
    // any answer.
    send(c, state_);
    for (const auth::pipe::message& m : kept_)
        send(c, m);
    start_read(c);
}

void c_front_ends::start_read(connection& c) {
    if (c.dropped)
        return;
    ResetEvent(c.read_event.get());
    if (!ReadFile(c.pipe.get(), c.in.data(), static_cast<DWORD>(c.in.size()), nullptr,
                  &c.read_overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            // A null reason is logged as the front end having left.
            drop(c, error == ERROR_MORE_DATA ? "a message over the bound" : nullptr);
            return;
        }
    }
    c.reading = true; // also when done at once: the event is set, the result taken there
}

void c_front_ends::read_done(connection& c) {
    // Cleared first so the destructor does not wait for a read that has already completed.
    c.reading = false;
    DWORD got = 0;
    if (!GetOverlappedResult(c.pipe.get(), &c.read_overlapped, &got, FALSE)) {
        drop(c, GetLastError() == ERROR_MORE_DATA ? "a message over the bound" : nullptr);
        return;
    }
    command received;
    const bool well_formed = read_command(c.in.data(), got, received);
    // Only the `got` bytes of this message are wiped.
    secure_wipe(c.in.data(), got); // a password may have come
    if (!well_formed) {
        drop(c, "a message that is not a command");
        return;
    }
    // The caller is identified again for each command; a known name replaces the one found at
    // attach.
    const caller who = identify(c.pipe.get());
    if (who.known)
        c.user = who.name;
    LOG(log_, LOG_INFO,
        "Front end " << c.id << " (" << c.user << "): " << command_word(received.type));
    // The answer is queued before the next read starts, so answers go out in the order of the
    // commands.
    const auth::pipe::message answer = on_command_(received, who);
    if (!received.password.empty())
        secure_wipe(&received.password[0], received.password.size());
    send(c, answer);
    start_read(c);
}

void c_front_ends::send(connection& c, const auth::pipe::message& m) {
    if (c.dropped)
        return;
    // The queue includes the message being written: a front end with 64 unwritten messages is
    // dropped at the next one.
    if (c.out.size() >= max_unsent) {
        drop(c, "it does not read");
        return;
    }
    // A deque's push_back leaves existing elements in place, so the front buffer that a pending
    // WriteFile reads from does not move.
    c.out.push_back(auth::pipe::write_message(m));
    if (!c.writing)
        start_write(c);
}

void c_front_ends::start_write(connection& c) {
    if (c.out.empty() || c.dropped)
        return;
    ResetEvent(c.write_event.get());
    const std::vector<unsigned char>& bytes = c.out.front();
    if (!WriteFile(c.pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                   &c.write_overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        drop(c, nullptr);
        return;
    }
    c.writing = true;
}

void c_front_ends::write_done(connection& c) {
    c.writing = false;
    DWORD sent = 0;
    if (!GetOverlappedResult(c.pipe.get(), &c.write_overlapped, &sent, FALSE)) {
        drop(c, nullptr);
        return;
    }
    // Popped only after the write completed, then the next queued message is written.
    c.out.pop_front();
    start_write(c);
}

// Only marks and logs; destruction waits for `remove_dropped`, so callers still holding `c` stay
// valid.
void c_front_ends::drop(connection& c, const char* why) {
    if (c.dropped)
        return;
    c.dropped = true;
    const std::string who = c.user.empty() ? std::string() : " (" + c.user + ")";
    if (why)
        LOG(log_, LOG_WARNING, "Front end " << c.id << who << " dropped: " << why);
    else
        LOG(log_, LOG_INFO, "Front end " << c.id << who << " left");
}

void c_front_ends::remove_dropped() {
    connections_.erase(
        std::remove_if(connections_.begin(), connections_.end(),
                       [](const std::unique_ptr<connection>& c) { return c->dropped; }),
        connections_.end());
}

void c_front_ends::publish(const auth::pipe::message& state) {
    auth::pipe::message m = state;
    for (std::string& f : m.fields)
        f = bounded(f);
    // Compared after bounding, so a state that differs only beyond the bound is not sent again.
    if (m.fields == state_.fields)
        return;
    state_ = m;
    for (const auto& c : connections_)
        send(*c, state_);
    // Sending may drop front ends and so free a place for a new instance.
    remove_dropped();
    listen();
}

void c_front_ends::server_message(const auth::server_info& info) {
    const auth::pipe::message m{auth::pipe::type::server_message,
                                {bounded(info.header), bounded(info.data), bounded(info.params)}};
    kept_.push_back(m);
    // The sixth message pushes out the oldest.
    if (kept_.size() > max_kept)
        kept_.pop_front();
    for (const auto& c : connections_)
        send(*c, m);
    remove_dropped();
    listen();
}

} // namespace service
