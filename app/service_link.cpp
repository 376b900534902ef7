/*
 * Runs the front end's pipe client on its own thread. The link's methods queue messages into a
 * context shared with that thread, then signal it, and read the state that the thread keeps. The
 * thread opens a connection and waits on the stop event, the connection's read event and the
 * outgoing event: messages read update the state, queued ones are written and then wiped. When the
 * connection cannot be opened or is lost it sets an error text and tries again every retry_ms,
 * until stop is set. Both sides hold the context by shared_ptr, so the thread keeps it alive if
 * `leave` stops waiting.
 */
#include "app/service_link.h"

#include "app/service_connection.h"
#include "auth/client_state.h"
#include "auth/window_reporter.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/exception.h"
#include "support/logger.h"
#include "support/secure_wipe.h"
#include "support/string_table.h"
#include "support/system_error.h"
#include "support/win_handle.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace pipe = auth::pipe;

struct c_service_link::context {
    // `reporter` is declared before `state`, so it copies `audience` before `state` takes it by
    // move.
    context(std::shared_ptr<auth::c_reporter> audience, int log_level, HINSTANCE instance)
        : reporter(audience), state(std::move(audience)),
          logger(log_level, "zerva_client_%d.%m.%Y.log", "FRONT"),
          unavailable(load_text(instance, IDS_SERVICE_UNAVAILABLE)),
          impostor(load_text(instance, IDS_SERVICE_IMPOSTOR)) {}

    const std::shared_ptr<auth::c_reporter> reporter;
    auth::c_client_state state;
    c_logger logger;
    const std::string unavailable;
    const std::string impostor;
    // `stop` is manual reset and stays set for every later wait; `outgoing` is auto reset, and one
    // wake takes the whole queue.
    unique_handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_handle outgoing{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::mutex queue_guard;
    std::deque<pipe::message> queue;

    void send(pipe::message message) {
        {
            std::lock_guard<std::mutex> guard(queue_guard);
            queue.push_back(std::move(message));
        }
        SetEvent(outgoing.get());
    }

    // What waits to be written, wiped as it goes: a connect carries the password.
    std::deque<pipe::message> take_queue() {
        std::lock_guard<std::mutex> guard(queue_guard);
        // The queue is swapped out under the lock so the writes run without holding it.
        return std::exchange(queue, {});
    }

    static void wipe(std::deque<pipe::message>& messages) {
        for (pipe::message& m : messages)
            for (std::string& field : m.fields)
                if (!field.empty())
                    secure_wipe(&field[0], field.size());
    }

    bool stopped() const { return WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0; }

    void handle(const pipe::message& message) {
        switch (message.type) {
        case pipe::type::state: {
            const auth::client_state published = pipe::state_of(message);
            if (published == auth::client_state::error)
                state.set_error(message.fields[1]);
            else
                state.set(published);
            break;
        }
        case pipe::type::server_message:
            state.post_info({message.fields[0], message.fields[1], message.fields[2]});
            break;
        case pipe::type::refused: {
            LOG(logger, LOG_WARNING, "refused: " << message.fields[0]);
            // The box waits for the user; the pipe is read on meanwhile.
            std::thread([audience = reporter, text = message.fields[0]] {
                // The lambda holds its own copies of the reporter and the text, so the detached
                // thread keeps them after the link is gone.
                audience->failed(text);
            }).detach();
            break;
        }
        default:
            LOG(logger, LOG_WARNING, "unexpected message " << static_cast<int>(message.type));
            break;
        }
    }

    // Serves one connection until the link stops (true) or the connection is lost (false).
    bool serve(service_connection::c_connection& connection) {
        // Commands given while the service could not be reached are not carried out later.
        std::deque<pipe::message> stale = take_queue();
        wipe(stale);
        for (;;) {
            if (!connection.begin_read())
                return false;
            const HANDLE events[] = {stop.get(), connection.read_event(), outgoing.get()};
            // `stop` comes first: when several handles are signalled the lowest index is reported,
            // so stopping wins.
            switch (WaitForMultipleObjects(3, events, FALSE, INFINITE)) {
            case WAIT_OBJECT_0 + 1: {
                pipe::message message;
                if (!connection.end_read(message))
                    return false;
                handle(message);
                break;
            }
            case WAIT_OBJECT_0 + 2: {
                std::deque<pipe::message> messages = take_queue();
                bool written = true;
                for (const pipe::message& m : messages)
                    written = written && connection.write(m, stop.get(), 10000);
                wipe(messages);
                // A write cut short by `stop` ends the thread; any other failure counts as a lost
                // connection.
                if (!written)
                    return stopped();
                break;
            }
            // A set `stop` and a failed wait both end the thread.
            default:
                return true;
            }
        }
    }

    void run() {
        bool lost = false;
        for (;;) {
            std::unique_ptr<service_connection::c_connection> connection;
            const service_connection::open_result result =
                service_connection::c_connection::open(connection);
            if (result == service_connection::open_result::connected) {
                LOG(logger, LOG_INFO, "attached to the service");
                lost = false;
                if (serve(*connection))
                    return;
                LOG(logger, LOG_WARNING, "the service's pipe was lost");
                connection.reset();
                state.set_error(unavailable);
            } else {
                // Only the first failure in a row is logged.
                if (!lost)
                    LOG(logger, LOG_WARNING,
                        "the service cannot be reached: " << static_cast<int>(result));
                lost = true;
                state.set_error(result == service_connection::open_result::impostor ? impostor
                                                                                    : unavailable);
            }
            // Waits the link's retry_ms, 2000 ms; a set `stop` or a failed wait ends the thread.
            if (WaitForSingleObject(stop.get(), retry_ms) != WAIT_TIMEOUT)
                return;
        }
    }
};

namespace {

DWORD WINAPI link_proc(LPVOID argument) {
    // The thread owns the heap shared_ptr from here; deleting it at return drops the thread's
    // reference to the context.
    const std::unique_ptr<std::shared_ptr<c_service_link::context>> shared(
        static_cast<std::shared_ptr<c_service_link::context>*>(argument));
    try {
        (*shared)->run();
    } catch (...) {
        // Nothing may leave a thread; the window shows the service as unreachable.
        (*shared)->state.set_error((*shared)->unavailable);
    }
    return 0;
}

} // namespace

c_service_link::c_service_link(const env::c_env& environment)
    : c_service_link(environment, std::make_shared<auth::c_window_reporter>(&environment)) {}

c_service_link::c_service_link(const env::c_env& environment,
                               std::shared_ptr<auth::c_reporter> reporter)
    : shared_(std::make_shared<context>(std::move(reporter),
                                        environment.value(env::setting::LOG_LEVEL).get_int(),
                                        environment.instance)),
      env_(environment) {
    if (!shared_->stop || !shared_->outgoing)
        EX_RAISE(ex::c_exception, "Can't create event.\n" + system_error_text(GetLastError()));
    shared_->state.set(auth::client_state::idle);
    // Released only after CreateThread succeeded; on failure the unique_ptr frees it.
    auto argument = std::make_unique<std::shared_ptr<context>>(shared_);
    thread_.reset(CreateThread(nullptr, 0, link_proc, argument.get(), 0, nullptr));
    if (!thread_)
        EX_RAISE(ex::c_exception, "Can't create thread.\n" + system_error_text(GetLastError()));
    argument.release(); // the thread owns it now
}

c_service_link::~c_service_link() {
    shared_->state.detach();
    leave(destroy_wait_ms);
}

void c_service_link::connect(bool, bool save) {
    // The login and password are taken from the environment at the time of the call; `at_logon` is
    // not used.
    shared_->send(pipe::connect_message(env_.login, env_.password, save));
}

void c_service_link::stop(int) {
    shared_->send({pipe::type::disconnect, {}});
}

void c_service_link::leave(int milliseconds) {
    SetEvent(shared_->stop.get());
    if (!thread_)
        return;
    // The thread may be sending the window a report right now: take it while waiting.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = until > now ? static_cast<DWORD>(until - now) : 0;
        const HANDLE thread = thread_.get();
        const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) {
            thread_.reset();
            return;
        }
        if (woke != WAIT_OBJECT_0 + 1)
            return; // it ends on its own; it holds what it uses
        MSG message;
        // Peeking with PM_QS_SENDMESSAGE lets the messages that other threads sent to this one be
        // handled, so a thread blocked sending to the window can go on and end.
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

auth::client_state c_service_link::state() const {
    return shared_->state.get();
}

std::string c_service_link::failure_text() const {
    return shared_->state.failure_text();
}

std::vector<auth::server_info> c_service_link::take_server_messages() {
    return shared_->state.take_infos();
}

void c_service_link::post_server_message(const auth::server_info& message) {
    shared_->state.post_info(message);
}

void c_service_link::resumed() {
    shared_->send({pipe::type::renew, {}});
}

void c_service_link::release_environment() {
    shared_->state.detach();
}

const c_logger& c_service_link::logger() const {
    return shared_->logger;
}
