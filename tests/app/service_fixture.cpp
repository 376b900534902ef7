/*
 * Sets up each service test. The constructor starts Winsock, launches the reference server, points
 * the machine settings at its port, deletes old service logs and installs the service without
 * starting it. The destructor stops the service, then releases the server before cleaning up
 * Winsock. Tests call start before expecting requests. request and request_with read what the
 * server received, and log_text joins every matching log file.
 */
#include "tests/app/service_fixture.h"

#include <winsock2.h>

#include <fstream>
#include <iterator>
#include <optional>

std::string service_log_folder() {
    char data[MAX_PATH] = {};
    GetEnvironmentVariableA("ProgramData", data, MAX_PATH);
    return std::string(data) + "\\AuthClient\\Logs\\";
}

std::vector<std::string> service_log_files() {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found{};
    const HANDLE search =
        FindFirstFileA((service_log_folder() + "zerva_client_*.log").c_str(), &found);
    // No matching file, or no folder at all, gives an empty list.
    if (search == INVALID_HANDLE_VALUE)
        return files;
    // A do-while, because FindFirstFileA has already filled in the first match.
    do
        files.push_back(service_log_folder() + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::string read_all(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ServiceFixture::ServiceFixture() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    server =
        std::make_unique<test_auth_server>(std::vector<std::string>{"--account", "user:secret"});
    // The computer's settings, in the real HKLM: the service reads no other.
    set_machine("AUTH_SERVER", "127.0.0.1");
    set_machine("AUTH_PORT", std::to_string(server->port()));
    set_machine("AUTH_TYPE", "2");
    set_machine("LOG_LEVEL", "5");
    // Old logs are deleted so that log_text and the one-log check see only this test's output.
    for (const std::string& file : service_log_files())
        DeleteFileA(file.c_str());
    const std::string failure = service.install(test::service_command_line(AUTHCLIENT_EXE_PATH),
                                                L"Клиент авторизации", "user", "secret");
    // A failed install is recorded but does not end the test; start then fails its check on the
    // service handle.
    EXPECT_TRUE(failure.empty()) << failure;
}

ServiceFixture::~ServiceFixture() {
    // Only an installed service is stopped.
    if (service)
        stop();
    server.reset();
    WSACleanup();
}

void ServiceFixture::start() {
    ASSERT_TRUE(service);
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(service.wait_state(SERVICE_RUNNING));
}

void ServiceFixture::stop() {
    EXPECT_TRUE(service.stop());
}

std::string ServiceFixture::request() {
    const std::optional<std::string> line = server->next_request(30000);
    EXPECT_TRUE(line) << "the server saw no request";
    // On a timeout this returns "{}", so the caller's field lookups find nothing instead of
    // reading a missing value.
    return line.value_or("{}");
}

bool ServiceFixture::request_with(const char* field, int max) {
    // Each pass consumes one request, and a timeout ends the search early. A field that is null
    // counts as not satisfied.
    for (int i = 0; i < max; ++i) {
        const std::optional<std::string> line = server->next_request(30000);
        if (!line)
            return false;
        if (!test_auth_server::is_null(*line, field) && test_auth_server::bool_field(*line, field))
            return true;
    }
    return false;
}

std::string ServiceFixture::log_text() const {
    std::string text;
    for (const std::string& file : service_log_files())
        text += read_all(file);
    return text;
}
