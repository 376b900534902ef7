// The program as a service: installed and started through the service control manager, with
// the computer's settings and the service's saved credentials, and no user program of its own.
#include "tests/app/service_fixture.h"

#include <string>
#include <vector>

namespace {

using Service = ServiceFixture;

TEST_F(Service, AuthorisesWithNoUserProgramAndDisconnectsWhenStopped) {
    ASSERT_NO_FATAL_FAILURE(start());

    const std::string first = request();
    EXPECT_EQ(test_auth_server::field(first, "login"), "user");
    const std::string second = request();
    EXPECT_TRUE(test_auth_server::bool_field(second, "verified"));
    EXPECT_FALSE(test_auth_server::bool_field(second, "disconnect"));

    stop();
    // Renewals may come first, depending on the period; the disconnect request must follow.
    bool disconnected = false;
    for (int i = 0; i < 5 && !disconnected; ++i)
        disconnected = test_auth_server::bool_field(request(), "disconnect");
    EXPECT_TRUE(disconnected);

    // Its log lies in the computer's log folder, with the states and without the password.
    const std::vector<std::string> logs = service_log_files();
    ASSERT_EQ(logs.size(), 1u) << service_log_folder();
    const std::string log = read_all(logs[0]);
    EXPECT_NE(log.find("SERVICE - state 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

} // namespace
