// The command words of a start that speaks to the running copy instead of becoming one, and the
// diagnostics report's switch. Portable: the arguments come already split.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class remote_command : int {
    none = 0,
    status = 1,
    connect = 2,
    disconnect = 3,
    renew = 4,
    exit = 5,
};

// Exit codes of a command start.
enum command_exit : int {
    exit_done = 0,
    exit_authorised = 0,
    exit_busy = 1,
    exit_error = 2,
    exit_idle = 3,
    exit_not_running = 4,
    exit_refused = 5,
    exit_not_delivered = 6,
};

struct start_request {
    remote_command command = remote_command::none;
    std::optional<std::string> diagnostics_file; // "--diagnostics FILE"
    bool service_credentials = false;            // "--service-credentials"
    bool service = false;                        // "--service", from the service manager
};

// `arguments` without the program's path. A command word counts only as the first argument, so
// the autostart's "--tray --connect" and every earlier command line keep their meaning.
start_request read_start_request(const std::vector<std::string>& arguments);

// "--status" for remote_command::status, and so on; "" for none.
const char* command_word(remote_command command);
