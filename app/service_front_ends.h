// The front ends attached to the service's pipe: each one's reads and writes (overlapped, all
// in the service's main thread), the state pushed to them, and the server messages kept for
// those that attach later.
#pragma once

#include "app/service_command.h"
#include "app/service_pipe.h"
#include "auth/messages.h"
#include "auth/pipe_message.h"
#include "support/win_handle.h"

#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class c_logger;

namespace service {

class c_front_ends {
public:
    // Carries out a front end's well-formed command and gives the one message that answers it.
    using handler = std::function<auth::pipe::message(const command&, const caller&)>;

    c_front_ends(const c_logger& log, handler on_command);
    ~c_front_ends();
    c_front_ends(const c_front_ends&) = delete;
    c_front_ends& operator=(const c_front_ends&) = delete;

    // Opens the pipe for the next front end. A name that another process holds is never served:
    // the failure is logged and the creation tried again a few seconds later.
    void listen();

    // Appends the handles to wait on for the front ends to `out`.
    void collect(std::vector<HANDLE>& out);
    // The `i`-th handle that the last collect appended has been signalled.
    void handle(std::size_t i);

    // The service's state message: sent to every front end when it differs from the last one,
    // and first to every front end that attaches.
    void publish(const auth::pipe::message& state);
    // A new server message: sent to every front end and kept, the last few, for later ones.
    void server_message(const auth::server_info& info);

    std::size_t attached() const { return connections_.size(); }

private:
    struct connection;
    enum class slot_kind { listener, retry, read, write };
    struct slot {
        slot_kind kind;
        connection* owner;
    };

    void accept();
    void read_done(connection& c);
    void write_done(connection& c);
    void start_read(connection& c);
    void send(connection& c, const auth::pipe::message& m);
    void start_write(connection& c);
    void drop(connection& c, const char* why);
    void remove_dropped();
    void retry_later();

    const c_logger& log_;
    handler on_command_;
    unique_handle listener_;
    unique_handle listen_event_; // manual reset, in the listener's OVERLAPPED
    OVERLAPPED listen_overlapped_{};
    bool connected_at_once_ = false;
    unique_handle retry_timer_; // the pipe is created again when it fires
    bool retry_armed_ = false;
    bool failing_ = false; // the last creation failed
    std::vector<std::unique_ptr<connection>> connections_;
    std::vector<slot> slots_;
    unsigned next_id_ = 1;
    auth::pipe::message state_{auth::pipe::state_message(auth::client_state::idle, "")};
    std::deque<auth::pipe::message> kept_;
};

} // namespace service
