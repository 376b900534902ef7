// The reference auth server: the server side of the auth exchange over UDP and TCP on a loopback
// port, with accounts, fresh challenges, DES checks, info messages and chosen faults. One thread,
// one poll loop; every request received becomes one JSON line.
#include "support/unique_value.h"
#include "tools/auth-server/behaviour.h"
#include "tools/auth-server/request_record.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <list>
#include <random>
#include <string>

namespace {

using namespace server;
using clock_type = std::chrono::steady_clock;

// Printed as-is by --help. server_loop and the behaviour functions carry out what it describes.
const char help_text[] = R"(auth-server: reference auth server for testing the client (UDP and TCP).

Usage:
  auth-server --listen 127.0.0.1:PORT [options]

Options:
  --listen ADDR:PORT       serve UDP and TCP on this loopback address and port. Port 0 picks a
                           free port, the same for both. Prints "port N", then "listening" once
                           both sockets are ready.
  --account LOGIN:PASSWORD add an account (repeatable). Requests without a login (identification
                           by IP address) use the account with the empty login: --account :PASSWORD
  --accounts FILE          read accounts from FILE, one LOGIN:PASSWORD a line; blank lines and
                           lines starting with # are skipped.
  --control HOST:PORT      connect to HOST:PORT at start-up: every output line also goes there,
                           command lines are read from it, each answered "ok" or "error TEXT".
                           The server exits when that connection closes.
  --fault MODE[:ARG][:COUNT]  start with a fault (see below), e.g. --fault drop:3
  --info HEADER|DATA|PARAMS   attach an info message to the first answer
  --lifetime SECONDS       exit after that long at the latest (a guard for test runs)
  --quiet                  nothing on standard output (the control connection still gets it all)
  --help                   this text

Exchange:
  Every answer carries a fresh 8-byte server_random (101) and an error_code (255). A request
  without encrypted_random gets code 0. An encrypted_random is checked against the last random
  given to that login (without a login: to that peer IP address) under the account's password:
  right gives code 0, wrong (or unknown account, or no random given yet) gives 1001. A disconnect
  request is answered the same way. Over TCP the answer ends when the server closes the
  connection; an incomplete request is dropped after 10 s.

Commands (on the control connection; fault and info also as start-up options):
  fault MODE [ARG] [COUNT]  change the answers of the next COUNT exchanges (no COUNT: all of
                            them until "fault none"). Tokens may be separated by blanks or ':'.
                            A new fault replaces the previous one. MODE is one of:
      none         normal answers
      drop         no answer (TCP: close without answering)
      delay MS     answer after MS milliseconds
      stall        TCP: send the first 3 bytes of the answer, then go on like hold (the rest
                   follows at "release"). UDP: like drop.
      hold         TCP: keep the connection open without answering until "release"; the
                   connection is closed unanswered at "fault ..." or when an exchange comes
                   that the hold no longer covers. UDP: like drop.
      magic        wrong magic word (bytes 4C 44)
      broken       a last chunk whose length runs past the end, no end marker
      overlong     an answer longer than 8192 bytes (error_code beyond byte 8192)
      chunks65     65 chunks
      type ID      an extra chunk of type ID (8 zero data bytes) before error_code
      error CODE   error_code CODE instead of 0
      short1       an answer of 1 byte (44)
      short2       an answer of 2 bytes (44 4C)
      raw HEX      exactly these answer bytes
      drip BYTES MS  TCP: the answer BYTES bytes at a time, MS milliseconds apart. UDP: like
                   drop.
      norandom     answers without a server_random
      stranger WHAT  UDP: first a forged answer from another port of this address (WHAT: info,
                   an info message; error, code 1001; random, its own challenge), then the real
                   answer. TCP: the normal answer.
      late BYTES   UDP: the normal answer, then 150 ms later one more datagram of BYTES zero
                   bytes from the server's port. TCP: the normal answer.
      junk         UDP: first a datagram of 2 bytes and one with a wrong magic word (a
                   challenge and code 1001 inside) from the server's port, then the answer.
                   TCP: the normal answer.
      flood MS     UDP: for MS ms, back to back, datagrams of 2 bytes from the server's port and
                   forged answers from another port; then the answer. A new request from the
                   same client ends the flood, unanswered; the new request is answered 100 ms
                   later. TCP: the normal answer.
      unreachable  TCP: connections are not accepted and their SYNs are dropped (the listen
                   backlog is kept full), so a client's connect hangs. UDP: like drop. Lasts
                   until the next fault command (no COUNT).
  release                   answer the held TCP connections now, then close them
  info HEADER|DATA|PARAMS   attach info chunks (121, 122, 123) to the next answer that a client
                            can read; an empty field is left out. Escapes: \n \r \t \\ \| \xHH.
  info none                 forget a pending info message
  account LOGIN:PASSWORD    add or replace an account
  quit                      answer "ok" and exit

Output (standard output, flushed after each line, and the control connection):
  port N
  listening
  one JSON object per request received, e.g.
  {"seq":1,"t_ms":15,"proto":"udp","peer":"127.0.0.1:40000","request":"well_formed",
   "chunks":[13,1],"login":null,"version":"WIN-0.0.0","random_request":true,
   "encrypted_random":false,"verified":null,"disconnect":false,"local_ip":null,
   "random":"8c1f...","code":0,"info":false,"answer":"ok","hex":"444c0a00..."}
  seq counts requests from 1; t_ms is milliseconds since start (monotonic); request is
  well_formed, ignore, wrong_magic, broken_chunks or incomplete (only well-formed requests are
  answered); verified is null without encrypted_random; random and code are what the answer
  carries (null when it carries none); answer is "ok", "error N", "fault MODE ..." or "none".
  Strings hold bytes: quote, backslash, control bytes and bytes above 0x7E appear as \u00XX.

SIGTERM or SIGINT end the server cleanly.
)";

// Set by on_signal and checked right after poll returns and before each round, so the loop ends
// without starting another exchange.
volatile sig_atomic_t signalled = 0;
// Its read end is always the first poll entry, so a signal that lands just before poll is entered
// still wakes it at once.
int signal_pipe[2] = {-1, -1};

// Does only a flag store and a one-byte write. The write's result is ignored: if the non-blocking
// pipe is full, it is already readable and poll wakes anyway.
void on_signal(int) {
    signalled = 1;
    const char c = 0;
    const ssize_t ignored = write(signal_pipe[1], &c, 1);
    (void)ignored;
}

// Traits for unique_value over file descriptors: -1 is the empty value, any non-negative number
// counts as open, and close is ::close.
struct fd_traits {
    using value_type = int;
    static constexpr int none = -1;
    static bool valid(int fd) { return fd >= 0; }
    static void close(int fd) { ::close(fd); }
};
using fd_guard = unique_value<fd_traits>;

bool parse_address(const std::string& text, sockaddr_in& out) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) != 1)
        return false;
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long p = std::stoul(port);
    if (p > 65535)
        return false;
    a.sin_port = htons(static_cast<unsigned short>(p));
    out = a;
    return true;
}

std::string address_text(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Leaves out the port, so a client identified by IP address keeps its remembered random even when
// it sends from a new source port.
std::string ip_only(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return ip;
}

// Loops over partial sends and retries after EINTR; any other failure, or a send of 0, returns
// false. On a non-blocking socket a full buffer also ends it as a failure, which is why callers
// make the socket blocking first.
bool send_all(int fd, const unsigned char* data, std::size_t size) {
    while (size) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Filled by main from the command line and read by server_loop. accounts, start_fault and
// start_info seed its live state, and lifetime_s of 0 means no limit.
struct options {
    sockaddr_in listen{};
    bool have_listen = false;
    std::optional<sockaddr_in> control;
    std::map<std::string, std::string> accounts;
    fault start_fault;
    info_message start_info;
    long lifetime_s = 0;
    bool quiet = false;
};

// An answer waiting to go out: a delayed one, or a held TCP connection's.
struct pending_answer {
    bytes packet;
    std::optional<auth::server_random> random;
    // "login:NAME" or "ip:ADDR", the same key that verify looks up.
    std::string random_key; // whose random it is, when the client can read the answer
    // Only a readable answer with a random updates last_random_ once it has been sent.
    bool readable = false;
};

// One accepted connection and where it stands. reading: gathering the request until deadline.
// delayed: the answer goes at deadline. held: waits for release or is closed. dripping: one piece
// goes at each deadline.
struct tcp_connection {
    fd_guard fd;
    sockaddr_in peer{};
    bytes request;
    // Reading: the 10 s limit. Delayed: when to answer. Dripping: when the next piece goes. Held
    // connections ignore it.
    clock_type::time_point deadline;
    enum { reading, delayed, held, dripping } state = reading;
    pending_answer answer;
    std::size_t piece = 0;                 // dripping: bytes a piece
    std::chrono::milliseconds interval{0}; // dripping: between two pieces
};

// One UDP datagram waiting for its due time: a delayed answer, an answer after a flood, or the
// extra datagram of late.
struct udp_delayed {
    sockaddr_in peer{};
    clock_type::time_point due;
    pending_answer answer;
};

// A UDP exchange under a flood: datagrams go out back to back until `until`, then the answer.
struct udp_flood {
    sockaddr_in peer{};
    clock_type::time_point until;
    pending_answer answer;
};

// Owns every socket and all exchange state. run drives everything from one poll loop, with events
// first and then due timers each round.
class server_loop {
public:
    // The 64-bit generator is seeded once from random_device, and every challenge the server hands
    // out is drawn from it.
    explicit server_loop(options o) : options_(std::move(o)), random_(std::random_device{}()) {
        accounts_ = options_.accounts;
        fault_ = options_.start_fault;
        info_ = options_.start_info;
    }

    // The control connection comes first so that start-up errors reach it. The sockets must exist
    // and port_ be set before the start fault is applied, because an unreachable fault connects to
    // port_. "listening" follows only after that.
    int run() {
        if (options_.control && !connect_control())
            return 1;
        if (!open_sockets())
            return 2;
        emit("port " + std::to_string(port_));
        apply_fault(fault_);
        emit("listening");
        const auto end_of_life = start_ + std::chrono::seconds(options_.lifetime_s);
        while (!signalled && !quit_) {
            auto next = earliest_due();
            // With a lifetime, its end caps the poll timeout, so the loop wakes in time to exit
            // even when nothing else is due.
            if (options_.lifetime_s > 0 && (!next || end_of_life < *next))
                next = end_of_life;
            int timeout = -1;
            if (next) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock_type::now())
                        .count();
                // duration_cast truncates, so the extra millisecond keeps poll from waking just
                // short of the deadline and spinning. A deadline already past gives 0, which makes
                // poll return at once.
                timeout = ms < 0 ? 0 : static_cast<int>(ms + 1);
            }
            std::vector<pollfd> fds;
            fds.push_back({signal_pipe[0], POLLIN, 0});
            fds.push_back({udp_.get(), POLLIN, 0});
            // While the filler occupies the backlog, the listening socket is polled for no events,
            // so waiting connections are left unaccepted.
            fds.push_back({tcp_.get(), static_cast<short>(filler_.get() < 0 ? POLLIN : 0), 0});
            if (control_.get() >= 0)
                fds.push_back({control_.get(), POLLIN, 0});
            // Only reading connections are polled. polled keeps their order, so the entries after
            // the fixed ones map back to them one for one. std::list keeps these pointers valid
            // while on_accept appends.
            std::vector<tcp_connection*> polled;
            for (auto& c : connections_)
                if (c.state == tcp_connection::reading) {
                    fds.push_back({c.fd.get(), POLLIN, 0});
                    polled.push_back(&c);
                }
            const int n = poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno != EINTR) {
                std::perror("auth-server: poll");
                return 3;
            }
            if (signalled)
                break;
            if (n > 0) {
                // Entry 0 is the signal pipe, whose effect is seen through signalled, so dispatch
                // starts at entry 1.
                std::size_t i = 1;
                if (fds[i++].revents)
                    on_udp();
                if (fds[i++].revents)
                    on_accept();
                // The control entry is skipped exactly when it was not pushed, keeping the index
                // in step with the entries of polled.
                if (control_.get() >= 0 && fds[i++].revents)
                    on_control();
                for (auto* c : polled)
                    if (fds[i++].revents)
                        on_tcp_readable(*c);
            }
            // Runs every round, whether poll ended on an event or on its timeout, so a busy socket
            // cannot starve the timers.
            run_due();
            if (options_.lifetime_s > 0 && clock_type::now() >= end_of_life)
                break;
            // Closed connections are removed only here, after every pointer in polled has been
            // used.
            connections_.remove_if([](const tcp_connection& c) { return c.fd.get() < 0; });
        }
        return 0;
    }

private:
    // ---- output ----

    void emit(const std::string& line) {
        // Standard output is flushed after each line, so a reader on a pipe sees every record as
        // it happens.
        if (!options_.quiet) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        reply(line);
    }

    // A failed write to the control connection closes it and ends the server, the same as losing
    // it in on_control.
    void reply(const std::string& line) {
        if (control_.get() < 0)
            return;
        const std::string l = line + "\n";
        if (!send_all(control_.get(), reinterpret_cast<const unsigned char*>(l.data()), l.size())) {
            control_.reset();
            quit_ = true;
        }
    }

    long long t_ms(clock_type::time_point t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count();
    }

    // ---- start-up ----

    bool connect_control() {
        fd_guard fd(socket(AF_INET, SOCK_STREAM, 0));
        if (fd.get() < 0 || connect(fd.get(), reinterpret_cast<const sockaddr*>(&*options_.control),
                                    sizeof *options_.control) != 0) {
            std::fprintf(stderr, "auth-server: cannot connect to the control address %s: %s\n",
                         address_text(*options_.control).c_str(), std::strerror(errno));
            return false;
        }
        // Each line goes out as it is written: held back until the last one is acknowledged
        // (Nagle's rule against the reader's delayed ACK), a record would reach a test or a
        // benchmark some 40 ms late.
        const int on = 1;
        // A failed setsockopt is not checked; the connection still works, just without this
        // option.
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        control_ = std::move(fd);
        return true;
    }

    // TCP is bound first and its port read back, so with port 0 UDP binds the very port the kernel
    // chose for TCP. If UDP finds that port taken, all three sockets are closed and a new pair
    // tried, up to 100 times. The stranger socket shares the address but gets its own port, so its
    // forged answers come from another port of the same address.
    bool open_sockets() {
        const bool any_port = options_.listen.sin_port == 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_guard tcp(socket(AF_INET, SOCK_STREAM, 0));
            fd_guard udp(socket(AF_INET, SOCK_DGRAM, 0));
            fd_guard stranger(socket(AF_INET, SOCK_DGRAM, 0));
            if (tcp.get() < 0 || udp.get() < 0 || stranger.get() < 0)
                return fail("socket");
            const int one = 1;
            // SO_REUSEADDR lets a fixed port be bound again while connections from an earlier run
            // still linger in TIME_WAIT.
            setsockopt(tcp.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a = options_.listen;
            if (bind(tcp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return fail("bind TCP");
            socklen_t size = sizeof a;
            getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&a), &size);
            if (bind(udp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                if (any_port && errno == EADDRINUSE)
                    continue; // the TCP port is taken for UDP: try another
                return fail("bind UDP");
            }
            sockaddr_in other = options_.listen;
            other.sin_port = 0;
            if (bind(stranger.get(), reinterpret_cast<sockaddr*>(&other), sizeof other) != 0)
                return fail("bind the stranger's UDP socket");
            // A backlog of 16 is the normal queue; block_tcp lowers it to 0 and unblock_tcp
            // restores 16.
            if (listen(tcp.get(), 16) != 0)
                return fail("listen");
            // Non-blocking, so on_udp and accept_waiting can read and accept until the call fails,
            // without waiting.
            set_blocking(tcp.get(), false);
            set_blocking(udp.get(), false);
            tcp_ = std::move(tcp);
            udp_ = std::move(udp);
            stranger_ = std::move(stranger);
            port_ = ntohs(a.sin_port);
            return true;
        }
        std::fprintf(stderr, "auth-server: no port free for both UDP and TCP\n");
        reply("error no port free for both UDP and TCP");
        return false;
    }

    // Reports errno's text on stderr and on the control connection. It always returns false, so
    // callers can return its result.
    bool fail(const char* what) {
        const std::string text = std::string(what) + ": " + std::strerror(errno);
        std::fprintf(stderr, "auth-server: %s\n", text.c_str());
        reply("error " + text);
        return false;
    }

    // ---- events ----

    void on_udp() {
        // Reads datagrams until recvfrom fails, which on this non-blocking socket normally means
        // none are left. Each datagram is a whole request.
        for (;;) {
            // 65536 bytes holds the largest UDP payload, so no datagram is cut short.
            static unsigned char buffer[65536];
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const ssize_t n = recvfrom(udp_.get(), buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&peer), &size);
            if (n < 0)
                return; // drained
            exchange(false, peer, bytes(buffer, buffer + n), nullptr);
        }
    }

    // A client that sends nothing whole within 10 s is judged on what it sent.
    void serve(int fd, const sockaddr_in& peer) {
        // Non-blocking, so on_tcp_readable can read until EAGAIN. run_due judges the connection
        // once the deadline set below passes.
        set_blocking(fd, false);
        tcp_connection c;
        c.fd.reset(fd);
        c.peer = peer;
        c.deadline = clock_type::now() + std::chrono::seconds(10);
        connections_.push_back(std::move(c));
    }

    // Serves every connection that waits to be accepted, but for one from `unrecorded`, which
    // is closed unseen.
    void accept_waiting(const sockaddr_in* unrecorded = nullptr) {
        for (;;) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int fd = accept(tcp_.get(), reinterpret_cast<sockaddr*>(&peer), &size);
            if (fd < 0)
                return;
            if (unrecorded && peer.sin_port == unrecorded->sin_port &&
                peer.sin_addr.s_addr == unrecorded->sin_addr.s_addr)
                close(fd);
            else
                serve(fd, peer);
        }
    }

    void on_accept() { accept_waiting(); }

    // Reads all that is available. The request is judged as soon as it is complete or reaches
    // auth::packet_buffer_size bytes, whichever comes first. After exchange the connection is
    // closed or has left the reading state, so the function returns at once.
    void on_tcp_readable(tcp_connection& c) {
        unsigned char buffer[4096];
        for (;;) {
            const ssize_t n = recv(c.fd.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                c.request.insert(c.request.end(), buffer, buffer + n);
                if (request_complete(c.request) || c.request.size() >= auth::packet_buffer_size)
                    return exchange(true, c.peer, c.request, &c);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0 && errno == EINTR)
                continue;
            // The peer closed (or failed) before a whole request: judge what came.
            return exchange(true, c.peer, c.request, &c, !c.request.empty());
        }
    }

    // Commands may arrive split across reads or several to a read. Bytes collect in control_input_
    // and each whole line is run in order. A trailing \r is dropped and blank lines are skipped.
    void on_control() {
        char buffer[4096];
        const ssize_t n = recv(control_.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            control_.reset();
            quit_ = true;
            return;
        }
        control_input_.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = control_input_.find('\n')) != std::string::npos) {
            std::string line = control_input_.substr(0, end);
            control_input_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                command(line);
        }
    }

    // The verb is the text before the first space, and the rest goes to its parser. Every command
    // sends one reply line, "ok" or "error TEXT"; quit is answered before the loop ends.
    void command(const std::string& line) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::optional<std::string> problem;
        if (verb == "fault") {
            fault f;
            problem = parse_fault(rest, f);
            if (!problem) {
                apply_fault(f);
                // A new fault ends every hold: the held connections are closed without their
                // answers.
                drop_held();
            }
        } else if (verb == "info") {
            // parse_info writes info_ only on success, so a bad text leaves the pending message as
            // it was, and "info none" empties it.
            problem = parse_info(rest, info_);
        } else if (verb == "account") {
            std::string login, password;
            problem = parse_account(rest, login, password);
            if (!problem)
                accounts_[login] = password;
        } else if (verb == "release") {
            // finish_tcp sends what the connection still has. After a stall, that is the answer
            // without its first 3 bytes.
            for (auto& c : connections_)
                if (c.state == tcp_connection::held)
                    finish_tcp(c);
        } else if (verb == "quit") {
            quit_ = true;
        } else {
            problem = "unknown command '" + verb + "'";
        }
        reply(problem ? "error " + *problem : std::string("ok"));
    }

    // ---- unreachable ----

    void apply_fault(const fault& f) {
        // Any fault other than unreachable reopens TCP, so "fault none" ends an unreachable
        // period.
        fault_ = f;
        if (f.kind == fault_kind::unreachable)
            block_tcp();
        else
            unblock_tcp();
    }

    // A backlog of 0 and one connection of our own that is never accepted: the queue is full,
    // and the kernel drops every further SYN.
    void block_tcp() {
        // A second unreachable fault keeps the filler that is already there.
        if (filler_.get() >= 0)
            return;
        listen(tcp_.get(), 0);
        fd_guard filler(socket(AF_INET, SOCK_STREAM, 0));
        set_blocking(filler.get(), false);
        sockaddr_in self = options_.listen;
        self.sin_port = htons(port_);
        // The connect on the non-blocking filler is not waited for, and its result is not checked.
        // The filler only has to stand in the queue that nobody accepts.
        connect(filler.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self);
        filler_ = std::move(filler);
    }

    // Accepts before closing the filler and before raising the backlog back to 16, so the
    // connections that queued meanwhile are served.
    void unblock_tcp() {
        if (filler_.get() < 0)
            return;
        sockaddr_in own{};
        socklen_t size = sizeof own;
        // The filler's local address is what accept reports as the peer of its server side, so
        // this is how accept_waiting recognises it.
        getsockname(filler_.get(), reinterpret_cast<sockaddr*>(&own), &size);
        // The filler is taken off the queue unrecorded; anything else waiting is served.
        accept_waiting(&own);
        filler_.reset();
        listen(tcp_.get(), 16);
    }

    // ---- one exchange ----

    fault take_fault() {
        // Returns the fault for this exchange and counts it down. With a count of 3, the third
        // call still returns the fault and leaves none behind. remaining -1 is never decremented.
        const fault f = fault_;
        if (fault_.remaining > 0 && --fault_.remaining == 0)
            fault_ = fault{}; // never `unreachable`, which takes no count
        return f;
    }

    // One request: recorded, answered as the fault of the moment says.
    void exchange(bool tcp, const sockaddr_in& peer, const bytes& request, tcp_connection* c,
                  bool incomplete = false) {
        const auto now = clock_type::now();
        const parsed_request r = parse_request(request);
        // seq_ counts every request received, answered or not, so seq in the records has no gaps.
        const request_record at{++seq_, t_ms(now), tcp, address_text(peer), incomplete};
        // Anything but a well-formed, whole request is recorded and its connection closed
        // unanswered. No fault is used up, and no random is drawn.
        if (r.verdict != auth::verdict::well_formed || incomplete) {
            emit(record_unanswered(at, r, request));
            if (c)
                c->fd.reset();
            return;
        }

        // The client has given the flooded exchange up. Its socket may still be full of the
        // flood: the answer to this request waits a moment, or the system would drop it.
        const bool after_flood = !tcp && end_flood(peer);
        const fault f = take_fault();
        // stall is a hold that has already sent 3 bytes, so both keep earlier held connections
        // open.
        const bool holding = f.kind == fault_kind::hold || f.kind == fault_kind::stall;
        if (!holding)
            drop_held(); // a hold no longer covers this exchange
        // Randoms are remembered per login, or per peer IP when no login is sent. verify and
        // delivered use this same key.
        const std::string key = r.login ? "login:" + *r.login : "ip:" + ip_only(peer);
        std::optional<bool> verified;
        if (r.encrypted)
            verified = verify(r, key);
        // Only a failed check refuses. Without encrypted_random, verified stays empty and the code
        // is 0.
        const unsigned code = verified == false ? 1001 : 0;

        // UDP cannot hold, stall or drip, so those faults drop the datagram there, as drop and
        // unreachable do on both transports.
        const bool unanswered = f.kind == fault_kind::drop || f.kind == fault_kind::unreachable ||
                                (!tcp && (holding || f.kind == fault_kind::drip));
        const bool with_info = !info_.empty() && !unanswered;
        // The plan is built even when it is thrown away, so a random is drawn every time. The info
        // is left out of unanswered exchanges so that it waits for the next one.
        answer_plan plan = plan_answer(f, code, fresh_random(), with_info ? &info_ : nullptr);
        if (unanswered)
            plan = answer_plan{};
        // Info passed to an unreadable answer such as magic stays pending for a later exchange.
        const bool info_sent = with_info && plan.readable;
        if (info_sent)
            info_ = info_message{};

        // Any fault names itself in the record, even one that leaves the answer unchanged. Without
        // a fault, a refused check reads "error 1001".
        const std::string answer_text = f.kind != fault_kind::none ? "fault " + f.describe()
                                        : code                     ? "error " + std::to_string(code)
                                                                   : std::string("ok");
        emit(record_answer(record_request(at, r), r, verified, plan, info_sent, answer_text,
                           request));
        if (r.disconnect)
            std::fprintf(stderr, "auth-server: disconnect requested by %s\n",
                         address_text(peer).c_str());

        if (!plan.packet) { // no answer at all
            if (c)
                c->fd.reset();
            return;
        }
        // The key goes along so that delivered can record the random under the right client once
        // the packet really leaves.
        pending_answer answer{*plan.packet, plan.random, key, plan.readable};
        if (c)
            answer_tcp(f, std::move(answer), *c, now);
        else
            answer_udp(f, std::move(answer), peer, now, after_flood);
    }

    // The answer over TCP, now or as the fault delays, holds, stalls or drips it.
    void answer_tcp(const fault& f, pending_answer answer, tcp_connection& c,
                    clock_type::time_point now) {
        // Every branch except the last leaves the connection open in a new state. run_due or
        // release finishes it later.
        switch (f.kind) {
        case fault_kind::delay:
            c.state = tcp_connection::delayed;
            c.deadline = now + std::chrono::milliseconds(f.argument);
            c.answer = std::move(answer);
            return;
        case fault_kind::stall: {
            // A start of the answer, so the client is inside its receive loop when it stalls.
            const std::size_t head = std::min<std::size_t>(3, answer.packet.size());
            // Blocking only for these 3 bytes, so they leave in full before the connection waits.
            set_blocking(c.fd.get(), true);
            send_all(c.fd.get(), answer.packet.data(), head);
            set_blocking(c.fd.get(), false);
            answer.packet.erase(answer.packet.begin(), answer.packet.begin() + head);
            c.state = tcp_connection::held;
            c.answer = std::move(answer);
            return;
        }
        case fault_kind::hold:
            c.state = tcp_connection::held;
            c.answer = std::move(answer);
            return;
        // A deadline of now makes the first piece go out at this round's run_due.
        case fault_kind::drip:
            c.state = tcp_connection::dripping;
            c.answer = std::move(answer);
            c.piece = f.argument;
            c.interval = std::chrono::milliseconds(f.interval);
            c.deadline = now;
            return;
        default:
            c.answer = std::move(answer);
            finish_tcp(c);
        }
    }

    // The answer over UDP, with what the fault sends around it.
    void answer_udp(const fault& f, pending_answer answer, const sockaddr_in& peer,
                    clock_type::time_point now, bool after_flood) {
        // A delayed answer is queued and sent by run_due. The fault's argument is in milliseconds,
        // so "delay 500" sends it half a second later.
        if (f.kind == fault_kind::delay) {
            udp_delayed_.push_back(
                {peer, now + std::chrono::milliseconds(f.argument), std::move(answer)});
            return;
        }
        // Only one flood runs at a time: a flood for any peer replaces the one before, together
        // with its waiting answer.
        if (f.kind == fault_kind::flood) {
            flood_ =
                udp_flood{peer, now + std::chrono::milliseconds(f.argument), std::move(answer)};
            return;
        }
        // This request ended a flood, so its answer waits 100 ms, as the existing comment in
        // exchange explains.
        if (after_flood) {
            udp_delayed_.push_back({peer, now + std::chrono::milliseconds(100), std::move(answer)});
            return;
        }
        // Junk and forged answers always go out before the real answer, so a client reading in
        // order meets them first.
        if (f.kind == fault_kind::junk)
            for (const bytes& junk : junk_answers(fresh_random()))
                sendto(udp_.get(), junk.data(), junk.size(), 0,
                       reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        if (f.kind == fault_kind::stranger) {
            const bytes forged =
                stranger_answer(static_cast<stranger_kind>(f.argument), fresh_random());
            sendto(stranger_.get(), forged.data(), forged.size(), 0,
                   reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        }
        send_udp(peer, answer);
        // The extra datagram has no random and is not readable, so sending it changes no
        // remembered random. "late 512" sends 512 zero bytes 150 ms after the answer.
        if (f.kind == fault_kind::late) {
            pending_answer extra;
            extra.packet = bytes(f.argument, 0);
            udp_delayed_.push_back({peer, now + std::chrono::milliseconds(150), std::move(extra)});
        }
    }

    // Only a request from the flooded peer, the same address and port, ends the flood. Its waiting
    // answer is dropped unsent.
    bool end_flood(const sockaddr_in& peer) {
        if (!flood_ || flood_->peer.sin_addr.s_addr != peer.sin_addr.s_addr ||
            flood_->peer.sin_port != peer.sin_port)
            return false;
        flood_.reset();
        return true;
    }

    // One burst of the flood, or its end with the answer.
    void flood_step(clock_type::time_point now) {
        // The flood's answer goes out only when its time is over. From then on, earliest_due stops
        // asking for bursts.
        if (now >= flood_->until) {
            send_udp(flood_->peer, flood_->answer);
            flood_.reset();
            return;
        }
        static const unsigned char junk[] = {0x44, 0x4C};
        // Each burst forges a refusal with a fresh random from the stranger's port. The 2-byte
        // datagrams come from the server's own port.
        const bytes forged = stranger_answer(stranger_error, fresh_random());
        const auto* to = reinterpret_cast<const sockaddr*>(&flood_->peer);
        // More than a client reads in the time: its socket never runs dry.
        for (int i = 0; i < 160; ++i)
            sendto(udp_.get(), junk, sizeof junk, 0, to, sizeof flood_->peer);
        for (int i = 0; i < 8; ++i)
            sendto(stranger_.get(), forged.data(), forged.size(), 0, to, sizeof flood_->peer);
    }

    // The next piece of a dripping answer; the connection closes after the last one.
    void drip(tcp_connection& c) {
        bytes& rest = c.answer.packet;
        const std::size_t size = std::min(c.piece, rest.size());
        set_blocking(c.fd.get(), true);
        const bool sent = send_all(c.fd.get(), rest.data(), size);
        set_blocking(c.fd.get(), false);
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size));
        if (!sent)
            return c.fd.reset();
        if (!rest.empty()) {
            c.deadline = clock_type::now() + c.interval;
            return;
        }
        delivered(c.answer);
        close_tcp(c);
    }

    // Gives false when the account, the last random for key, or an 8-byte encrypted_random is
    // missing. Otherwise it encrypts the last random with a key made from the account's password
    // and compares all 8 bytes. With no login, the empty login is the account.
    bool verify(const parsed_request& r, const std::string& key) {
        const auto account = accounts_.find(r.login ? *r.login : std::string());
        const auto given = last_random_.find(key);
        if (account == accounts_.end() || given == last_random_.end() || r.encrypted->size() != 8)
            return false;
        const auto expected = auth::encrypt_random(auth::make_key(account->second), given->second);
        return std::memcmp(expected.data(), r.encrypted->data(), 8) == 0;
    }

    // Fills the challenge from the 8 bytes of one 64-bit draw, and draws again in the rare case
    // set out in the loop condition.
    auth::server_random fresh_random() {
        auth::server_random r{};
        do {
            const std::uint64_t v = random_();
            std::memcpy(r.data(), &v, 8);
        } while (r == auth::server_random{});
        return r;
    }

    // The answer left: its random is now the one the client is to answer.
    void delivered(const pending_answer& a) {
        // Unreadable answers and answers without a random leave the earlier random in force, so a
        // client is checked against the last one it could read.
        if (a.readable && a.random)
            last_random_[a.random_key] = *a.random;
    }

    // The random counts as given only when sendto succeeds.
    void send_udp(const sockaddr_in& peer, const pending_answer& a) {
        if (sendto(udp_.get(), a.packet.data(), a.packet.size(), 0,
                   reinterpret_cast<const sockaddr*>(&peer), sizeof peer) >= 0)
            delivered(a);
    }

    // Blocking with a 2 s send timeout: each send waits at most that long before the answer is
    // given up. A client that reads nothing holds the loop only for a bounded time.
    void finish_tcp(tcp_connection& c) {
        set_blocking(c.fd.get(), true);
        timeval limit{2, 0};
        setsockopt(c.fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (send_all(c.fd.get(), c.answer.packet.data(), c.answer.packet.size()))
            delivered(c.answer);
        close_tcp(c);
    }

    // Closes with a FIN: unread bytes would make the close a reset and could cost the client
    // the answer.
    void close_tcp(tcp_connection& c) {
        shutdown(c.fd.get(), SHUT_WR);
        set_blocking(c.fd.get(), false);
        unsigned char sink[1024];
        // Reads and discards until recv returns 0 or would block, so no unread input remains when
        // the socket is closed.
        while (recv(c.fd.get(), sink, sizeof sink, 0) > 0) {
        }
        c.fd.reset();
    }

    // Closes held connections without sending their answers. Their randoms are never recorded.
    void drop_held() {
        for (auto& c : connections_)
            if (c.state == tcp_connection::held)
                close_tcp(c);
    }

    // ---- timers ----

    std::optional<clock_type::time_point> earliest_due() const {
        std::optional<clock_type::time_point> next;
        for (const auto& c : connections_)
            if (c.state != tcp_connection::held && (!next || c.deadline < *next))
                next = c.deadline;
        for (const auto& d : udp_delayed_)
            if (!next || d.due < *next)
                next = d.due;
        if (flood_) { // a burst every millisecond
            const auto burst = clock_type::now() + std::chrono::milliseconds(1);
            if (!next || burst < *next)
                next = burst;
        }
        return next;
    }

    // Fires what is due in this order: TCP connections by state, one flood burst, then due UDP
    // datagrams in the order they were queued.
    void run_due() {
        const auto now = clock_type::now();
        for (auto& c : connections_) {
            // Connections closed earlier in this round stay in the list until run removes them, so
            // they are skipped here.
            if (c.fd.get() < 0 || c.state == tcp_connection::held || c.deadline > now)
                continue;
            if (c.state == tcp_connection::delayed)
                finish_tcp(c);
            else if (c.state == tcp_connection::dripping)
                drip(c);
            else
                exchange(true, c.peer, c.request, &c, true); // too slow: judged as it is
        }
        if (flood_)
            flood_step(now);
        for (auto d = udp_delayed_.begin(); d != udp_delayed_.end();) {
            if (d->due <= now) {
                send_udp(d->peer, d->answer);
                d = udp_delayed_.erase(d);
            } else {
                ++d;
            }
        }
    }

    options options_;
    // Login to password. The empty login is the account for requests identified by IP address.
    std::map<std::string, std::string> accounts_;
    // Key to the random last delivered in a readable answer. verify checks encrypted_random
    // against it.
    std::map<std::string, auth::server_random> last_random_;
    // The fault for the coming exchanges. take_fault counts it down, and apply_fault replaces it.
    fault fault_;
    // Pending info. It is cleared only once a readable answer has carried it.
    info_message info_;
    std::mt19937_64 random_;
    const clock_type::time_point start_ = clock_type::now();
    fd_guard control_, udp_, tcp_, stranger_;
    fd_guard filler_; // while TCP is unreachable: the connection that fills the backlog
    std::string control_input_;
    // The port shared by UDP and TCP, set by open_sockets and used by block_tcp to connect the
    // filler.
    unsigned short port_ = 0;
    // A list, so the pointers and references that handlers hold stay valid while connections are
    // added.
    std::list<tcp_connection> connections_;
    std::list<udp_delayed> udp_delayed_;
    std::optional<udp_flood> flood_;
    long seq_ = 0;
    bool quit_ = false;
};

// Every bad command line ends with status 64.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "auth-server: %s (see --help)\n", text.c_str());
    return 64;
}

} // namespace

// Options are read in order. A later --fault or --info replaces an earlier one, while accounts
// accumulate, a repeated login keeping its last password.
int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        // Every option other than --help and --quiet takes the next argument as its value.
        if (i + 1 >= argc)
            return usage_error("unknown option or missing value: " + arg);
        const std::string value = argv[++i];
        std::optional<std::string> problem;
        if (arg == "--listen") {
            if (!parse_address(value, o.listen))
                return usage_error("bad address " + value);
            // Only addresses whose first octet is 127 are served.
            if ((ntohl(o.listen.sin_addr.s_addr) >> 24) != 127)
                return usage_error("only loopback addresses (127.x.x.x) are served");
            o.have_listen = true;
        } else if (arg == "--control") {
            sockaddr_in a{};
            // The control address needs a real port, since the server connects to it.
            if (!parse_address(value, a) || a.sin_port == 0)
                return usage_error("bad control address " + value);
            o.control = a;
        } else if (arg == "--account") {
            std::string login, password;
            problem = parse_account(value, login, password);
            if (!problem)
                o.accounts[login] = password;
        } else if (arg == "--accounts") {
            std::ifstream file(value);
            if (!file)
                return usage_error("cannot read " + value);
            std::string line;
            // Reading stops at the first bad line, which is then reported as a usage error.
            while (!problem && std::getline(file, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                std::string login, password;
                problem = parse_account(line, login, password);
                if (!problem)
                    o.accounts[login] = password;
            }
        } else if (arg == "--fault") {
            problem = parse_fault(value, o.start_fault);
        } else if (arg == "--info") {
            problem = parse_info(value, o.start_info);
        } else if (arg == "--lifetime") {
            char* end = nullptr;
            o.lifetime_s = std::strtol(value.c_str(), &end, 10);
            // The lifetime must be a whole positive number of seconds: "30s" or "0" are refused.
            if (*end || o.lifetime_s <= 0)
                return usage_error("bad lifetime " + value);
        } else {
            return usage_error("unknown option " + arg);
        }
        if (problem)
            return usage_error(*problem);
    }
    if (!o.have_listen)
        return usage_error("--listen is required");

    if (pipe(signal_pipe) != 0)
        return 3;
    // The write end is non-blocking, so the signal handler never blocks on a full pipe.
    fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of killing the
    // server; send_all also passes MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);

    server_loop loop(std::move(o));
    // 0 after a normal end, 1 when the control connection fails, 2 when the sockets cannot be
    // opened, and 3 when poll fails.
    const int status = loop.run();
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    return status;
}
