/*
 * Builds the support report from the settings, the system, a name lookup, one test exchange with
 * the server and the tail of the day's log, and writes it to a file. write_diagnostics_file starts
 * WinSock for itself, asks a running copy for its status, chooses the log folder, then calls
 * support_report and saves the text. support_report fills its sections in a fixed order; its
 * helpers describe network and file failures in the returned text rather than stopping the report.
 */
#include "app/diagnostics.h"

#include "app/remote_command.h"
#include "app/report_settings.h"
#include "auth/packet.h"
#include "auth/socket.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/log_folder.h"
#include "support/program_path.h"
#include "support/string_table.h"
#include "support/system_error.h"
#include "support/text.h"
#include "support/wide_text.h"
#include "support/win_handle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Both log_section and probable_log_folder pass this to local_time_text, so they look for the same
// file name.
const char* const log_pattern = "zerva_client_%d.%m.%Y.log";
// Upper bound on the log lines kept; older ones drop out of the deque as the file is read.
constexpr size_t log_tail_lines = 200;

// The program's own texts (registry values, system messages, the log) are in the ANSI code page.
std::string from_ansi(const std::string& text) {
    // Goes through wide text because the report itself is UTF-8.
    return to_utf8(to_wide(text, CP_ACP));
}

std::string trimmed(std::string text) {
    // Strips trailing line ends and spaces, so error texts and log lines do not carry their own
    // breaks into the lines the report assembles.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string module_path() {
    return to_utf8(program_path());
}

std::string windows_version() {
    // The documented call says what the manifest allows; the kernel's own says the truth.
    using get_version = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtl = ntdll ? reinterpret_cast<get_version>(
                                 reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    // "unknown" when ntdll or the export is missing, or the call returns a nonzero status.
    if (!rtl || rtl(&info) != 0)
        return "unknown";
    std::ostringstream out;
    out << info.dwMajorVersion << "." << info.dwMinorVersion << "." << info.dwBuildNumber;
    // The service pack text is added only when the system gives one.
    if (info.szCSDVersion[0])
        out << " " << to_utf8(info.szCSDVersion);
    return out.str();
}

std::string address_text(const sockaddr* address, size_t length) {
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST gives the address as digits with no reverse lookup; any failure shows as "?".
    if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

// Every address of `name` (numeric), or the resolver's error.
std::string resolved(const std::string& name, std::vector<sockaddr_in>* ipv4 = nullptr) {
    addrinfo hints{};
    // AF_UNSPEC lists IPv6 addresses as well as IPv4; fixing the socket type keeps each address
    // from appearing once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (error != 0)
        return "not resolved: " + from_ansi(trimmed(system_error_text(static_cast<DWORD>(error))));
    std::string text;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        text += (text.empty() ? "" : ", ") + address_text(a->ai_addr, a->ai_addrlen);
        // Only IPv4 addresses are collected, because test_exchange opens an AF_INET socket.
        if (ipv4 && a->ai_family == AF_INET)
            ipv4->push_back(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
    }
    freeaddrinfo(found);
    return text;
}

// Waits until `s` can be read (or written), at most until `deadline` (tick count).
bool wait_socket(SOCKET s, bool write, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    // An expired deadline returns false without calling select.
    if (now >= deadline)
        return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    const ULONGLONG left = deadline - now;
    // Remaining milliseconds become seconds and microseconds: 2345 ms gives 2 s and 345000 µs.
    timeval timeout{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &timeout);
    // True only when the socket is in the read or write set; a socket reported only in the failed
    // set, or a timeout, gives false.
    return ready > 0 && FD_ISSET(s, &set);
}

std::string answer_outcome(const std::vector<unsigned char>& answer) {
    // The packet is checked before read_answer walks its chunks.
    if (auth::check_answer(answer.data(), answer.size()) != auth::verdict::well_formed)
        return "an answer that is not a well-formed packet (" + std::to_string(answer.size()) +
               " bytes)";
    std::string outcome = "answered";
    bool random = false;
    auth::read_answer(answer.data(), answer.size(),
                      [&](unsigned char type, const unsigned char* data, size_t) {
                          if (type == auth::chunk_server_random)
                              random = true;
                          if (type == auth::chunk_error_code) {
                              const auto code = auth::read_error_code(data);
                              outcome += ", code " + std::to_string(code);
                              // A nonzero code also gets the server's text for it.
                              if (code)
                                  outcome += " (" + from_ansi(auth::server_error_text(code)) + ")";
                          }
                      });
    return outcome + (random ? ", with a challenge" : ", without a challenge");
}

// One challenge request (no login, no password), the answer's outcome, within the time.
std::string test_exchange(const env::c_env& environment) {
    const std::string server = environment.value(env::setting::AUTH_SERVER).get_str();
    const int port = environment.value(env::setting::AUTH_PORT).get_int();
    const bool udp = environment.value(env::setting::AUTH_PROTOCOL).get_int() == env::protocol_udp;
    std::vector<sockaddr_in> addresses;
    const std::string names = resolved(server, &addresses);
    // No IPv4 address means no attempt; `names` then holds the resolver's error or only IPv6
    // addresses.
    if (addresses.empty())
        return "not tried: the server name is " + names;
    // Only the first IPv4 address is tried, with the configured port.
    sockaddr_in to = addresses.front();
    to.sin_port = htons(static_cast<u_short>(port));

    unsigned char buffer[auth::packet_buffer_size] = {};
    auth::request request;
    request.version = "WIN-" + load_text(GetModuleHandleA(nullptr), IDS_VERSION);
    // The request carries only the version; the empty credentials make it a challenge request, and
    // request_size gives how many bytes to send.
    auth::build_request(buffer, request, {});
    const size_t size = auth::request_size(buffer);

    const std::string target = address_text(reinterpret_cast<const sockaddr*>(&to), sizeof to) +
                               ":" + std::to_string(port) + (udp ? " UDP" : " TCP") + ": ";
    const std::string silent =
        target + "no answer within " + std::to_string(report_exchange_timeout_ms / 1000) + " s";
    // One deadline covers connecting, sending and every read, so the whole exchange takes at most
    // report_exchange_timeout_ms.
    const ULONGLONG deadline = GetTickCount64() + report_exchange_timeout_ms;
    // The handle closes the socket on every return path.
    auth::socket_handle s(socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0));
    if (!s)
        return target + "no socket: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
    std::vector<unsigned char> answer(auth::packet_buffer_size);
    if (udp) {
        if (sendto(s.get(), reinterpret_cast<const char*>(buffer), static_cast<int>(size), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
            return target + "not sent: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
        // UDP reads one datagram; whatever arrives is judged as the whole answer.
        if (!wait_socket(s.get(), false, deadline))
            return silent;
        const int got = recv(s.get(), reinterpret_cast<char*>(answer.data()),
                             static_cast<int>(answer.size()), 0);
        if (got == SOCKET_ERROR)
            return target +
                   "no answer: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
        answer.resize(static_cast<size_t>(got));
        return target + answer_outcome(answer);
    }
    u_long non_blocking = 1;
    // Non-blocking, so connect returns WSAEWOULDBLOCK at once and wait_socket bounds the wait for
    // the connection.
    ioctlsocket(s.get(), FIONBIO, &non_blocking);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        return target +
               "no connection: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
    // The socket becomes writable once the connection is made.
    if (!wait_socket(s.get(), true, deadline))
        return target + "no connection within " +
               std::to_string(report_exchange_timeout_ms / 1000) + " s";
    // A send that takes fewer bytes than the request counts as not sent.
    if (send(s.get(), reinterpret_cast<const char*>(buffer), static_cast<int>(size), 0) !=
        static_cast<int>(size))
        return target + "not sent: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
    size_t received = 0;
    // Reads until the server closes, a read fails, the buffer is full, or the deadline passes.
    for (;;) {
        if (!wait_socket(s.get(), false, deadline))
            return received ? target + "the answer did not end within the time" : silent;
        const int got = recv(s.get(), reinterpret_cast<char*>(answer.data() + received),
                             static_cast<int>(answer.size() - received), 0);
        if (got <= 0)
            break;
        received += static_cast<size_t>(got);
        if (received == answer.size())
            break;
    }
    // The server closed or failed before sending a single byte.
    if (received == 0)
        return target + "the server closed the connection without an answer";
    answer.resize(received);
    return target + answer_outcome(answer);
}

std::string interface_addresses() {
    char host[256] = {};
    if (gethostname(host, sizeof host) != 0)
        return "unknown: " + from_ansi(trimmed(system_error_text(WSAGetLastError())));
    // The computer's own name, resolved, lists the addresses of its interfaces.
    return from_ansi(host) + ": " + resolved(host);
}

std::string log_section(const std::string& folder) {
    const std::string name = local_time_text(log_pattern);
    std::ifstream file(folder + name, std::ios::binary);
    std::string text =
        "Folder: " + (folder.empty() ? std::string("(working directory)") : from_ansi(folder)) +
        "\nFile: " + from_ansi(name) + "\n";
    // A missing or unreadable file is reported, not treated as an error.
    if (!file)
        return text + "(no log today)\n";
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(trimmed(line));
        if (lines.size() > log_tail_lines)
            lines.pop_front();
    }
    text += "Last " + std::to_string(lines.size()) + " lines:\n";
    for (const std::string& l : lines)
        text += from_ansi(l) + "\n";
    return text;
}

void section(std::string& report, const char* title) {
    report += "\n== ";
    report += title;
    report += " ==\n";
}

// Where the day's log of a program started from here would be: the working directory if it
// holds today's file or can take one, else the fallback folder.
std::string probable_log_folder() {
    const std::string name = local_time_text(log_pattern);
    // Today's file in the working directory wins: "" means the working directory.
    if (std::ifstream(name))
        return "";
    const std::string fallback = log_folder::fallback();
    if (std::ifstream(fallback + name))
        return fallback;
    // With today's file in neither place the working directory is assumed.
    return "";
}

} // namespace

std::string support_report(const env::c_env& environment, const std::wstring& running_copy,
                           const std::string& log_folder) {
    std::string report = "Support report of the authorization client, " +
                         local_time_text("%d.%m.%Y %H:%i:%s") + "\n";
    section(report, "Program");
    report += "Version: " + load_text(GetModuleHandleA(nullptr), IDS_VERSION) + "\n";
    report += "Path: " + module_path() + "\n";
    section(report, "Windows");
    report += "Version: " + windows_version() + "\n";
    section(report, "Settings");
    // Each setting is shown with where its value came from.
    for (const setting_row& row : report_settings(environment))
        report += row.name + " = " + from_ansi(row.value) + "  [" + from_ansi(row.source) + "]\n";
    section(report, "Credentials");
    const bool saved = environment.value(env::setting::AUTH_SAVE).get_int() != 0;
    // Only whether the login and password are present is written, never their values.
    report +=
        std::string("Saved: ") + (saved ? "yes" : "no") + "; login " +
        (environment.value(env::setting::AUTH_LOGIN).get_str().empty() ? "absent" : "present") +
        "; password " +
        (environment.value(env::setting::AUTH_PASSWD).get_str().empty() ? "absent" : "present") +
        "\n";
    section(report, "Running copy");
    report += to_utf8(running_copy) + "\n";
    section(report, "Server name");
    const std::string server = environment.value(env::setting::AUTH_SERVER).get_str();
    report += from_ansi(server) + ": " + resolved(server) + "\n";
    section(report, "Test exchange (a challenge request only)");
    // Reaches the network and can take up to report_exchange_timeout_ms.
    report += test_exchange(environment) + "\n";
    section(report, "Network interfaces");
    report += interface_addresses() + "\n";
    section(report, "Log");
    report += log_section(log_folder);
    return report;
}

bool save_support_report(const std::wstring& path, const std::string& report) {
    // CREATE_ALWAYS replaces an existing file; no sharing while it is written.
    const unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // False when the file did not open, the write failed, or fewer bytes were written than the
    // report holds.
    return file &&
           WriteFile(file.get(), report.data(), static_cast<DWORD>(report.size()), &written,
                     nullptr) &&
           written == report.size();
}

int write_diagnostics_file(const std::string& utf8_path) {
    WSADATA data;
    // Started here because this path runs without the application object; cleaned up only if it
    // started.
    const bool sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    const env::c_env environment(nullptr);
    // No answer from a copy gives the not-running line in the report.
    const auto copy = remote::hand_over(remote_command::status);
    const std::string report = support_report(
        environment, copy ? copy->line : remote::not_running_line(), probable_log_folder());
    const bool saved = save_support_report(to_wide(utf8_path, CP_UTF8), report);
    if (sockets)
        WSACleanup();
    // 0 when the report is saved, 2 when not.
    return saved ? 0 : 2;
}
