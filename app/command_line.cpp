/*
 * Turns the already split arguments into a start request and names each remote command's word.
 * Only the first argument is read: the diagnostics, service and service-credentials switches
 * return at once, and otherwise the first argument is matched against the word of each command in
 * the table, leaving none when nothing matches.
 */
#include "app/command_line.h"

namespace {

// Every command but none; a command left out of this table is never recognised by
// read_start_request, whatever command_word returns for it.
const remote_command commands[] = {remote_command::status, remote_command::connect,
                                   remote_command::disconnect, remote_command::renew,
                                   remote_command::exit};

} // namespace

const char* command_word(remote_command command) {
    switch (command) {
    case remote_command::status:
        return "--status";
    case remote_command::connect:
        return "--connect";
    case remote_command::disconnect:
        return "--disconnect";
    case remote_command::renew:
        return "--renew";
    case remote_command::exit:
        return "--exit";
    case remote_command::none:
        break;
    }
    // Only none gets here, and since none is not in the table, an empty first argument never
    // selects a command.
    return "";
}

start_request read_start_request(const std::vector<std::string>& arguments) {
    start_request request;
    if (arguments.empty())
        return request;
    if (arguments[0] == "--diagnostics") {
        // Without a file name the report goes beside the working directory's log.
        request.diagnostics_file =
            arguments.size() > 1 ? arguments[1] : std::string("authclient-report.txt");
        return request;
    }
    if (arguments[0] == "--service") {
        request.service = true;
        return request;
    }
    if (arguments[0] == "--service-credentials") {
        request.service_credentials = true;
        return request;
    }
    for (const remote_command command : commands)
        if (arguments[0] == command_word(command))
            request.command = command;
    return request;
}
