// Which starts speak to the running copy: only a command word as the first argument, so that
// the autostart's switches and every earlier command line keep their meaning.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One start's arguments and what read_start_request should make of them; the two service flags
// default to false, so most cases can leave them out.
struct start_case {
    const char* name;
    std::vector<std::string> arguments;
    remote_command command;
    const char* diagnostics; // null: none
    bool service_credentials = false;
    bool service = false;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const start_case& c, std::ostream* out) {
    *out << c.name;
}

class StartRequest : public ::testing::TestWithParam<start_case> {};

TEST_P(StartRequest, CommandWordOnlyAsTheFirstArgument) {
    const start_request request = read_start_request(GetParam().arguments);
    EXPECT_EQ(request.command, GetParam().command);
    // Presence is compared on its own, and the path only when both sides have one, so a mismatch
    // fails once without reading an empty optional.
    EXPECT_EQ(request.diagnostics_file.has_value(), GetParam().diagnostics != nullptr);
    if (request.diagnostics_file && GetParam().diagnostics) {
        EXPECT_EQ(*request.diagnostics_file, GetParam().diagnostics);
    }
    EXPECT_EQ(request.service_credentials, GetParam().service_credentials);
    EXPECT_EQ(request.service, GetParam().service);
}

// A command word counts only in first place and only when spelled exactly. So the autostart's
// "--tray --connect" starts no command, while "--connect --tray" does, and "--statusx" and
// "--STATUS" start none. --diagnostics, --service and --service-credentials likewise count only
// when first, and a later --service-credentials leaves --status in force without setting its flag.
// The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartRequest,
    ::testing::Values(
        start_case{"Nothing", {}, remote_command::none, nullptr},
        start_case{"Status", {"--status"}, remote_command::status, nullptr},
        start_case{"Connect", {"--connect"}, remote_command::connect, nullptr},
        start_case{"Disconnect", {"--disconnect"}, remote_command::disconnect, nullptr},
        start_case{"Renew", {"--renew"}, remote_command::renew, nullptr},
        start_case{"Exit", {"--exit"}, remote_command::exit, nullptr},
        start_case{"Autostart", {"--tray", "--connect"}, remote_command::none, nullptr},
        start_case{"ConnectThenTray", {"--connect", "--tray"}, remote_command::connect, nullptr},
        start_case{"LongerWord", {"--statusx"}, remote_command::none, nullptr},
        start_case{"OtherCase", {"--STATUS"}, remote_command::none, nullptr},
        start_case{
            "Diagnostics", {"--diagnostics", "C:\\r.txt"}, remote_command::none, "C:\\r.txt"},
        start_case{"DiagnosticsNotFirst",
                   {"--tray", "--diagnostics", "r.txt"},
                   remote_command::none,
                   nullptr},
        start_case{
            "ServiceCredentials", {"--service-credentials"}, remote_command::none, nullptr, true},
        start_case{"Service", {"--service"}, remote_command::none, nullptr, false, true},
        start_case{"ServiceNotFirst", {"--tray", "--service"}, remote_command::none, nullptr},
        start_case{"ServiceCredentialsNotFirst",
                   {"--status", "--service-credentials"},
                   remote_command::status,
                   nullptr,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
