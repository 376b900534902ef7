// The service installed for one test: the reference server with the account user:secret, the
// computer's settings pointing at it, the service's credentials saved, the service created
// (not started) and removed afterwards with everything the test wrote to HKLM.
#pragma once

#include "tests/common/auth_server.h"
#include "tests/common/installed_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The service's daily logs: %ProgramData%\AuthClient\Logs\zerva_client_*.log.
std::string service_log_folder();
std::vector<std::string> service_log_files();
std::string read_all(const std::string& path);

class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture();
    ~ServiceFixture() override;

    // A value in the computer's key, removed after the test.
    void set_machine(const char* name, const std::string& value) {
        service.set_machine(name, value);
    }
    // Starts the service and waits until it runs.
    void start();
    void stop();
    // The next request the server saw; a failure when none comes within 30 s.
    std::string request();
    // The next request that satisfies `field` being true, within `max` requests.
    bool request_with(const char* field, int max = 5);
    // Everything the service has logged so far.
    std::string log_text() const;

    std::unique_ptr<test_auth_server> server;
    test::installed_service service;
};
