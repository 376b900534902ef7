// The program as a service: installed and started through the service control manager, with
// the computer's settings and the service's saved credentials, and no user program of its own.
#include "app/service.h"
#include "env/policy.h"
#include "env/service_credentials.h"
#include "tests/common/auth_server.h"
#include "tests/common/settings_registry.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct service_closer {
    void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using unique_service = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, service_closer>;

// The service's path as the service manager, whose folder is not ours, must see it.
std::wstring program_path() {
    char full[MAX_PATH] = {};
    GetFullPathNameA(AUTHCLIENT_EXE_PATH, MAX_PATH, full, nullptr);
    const std::string narrow = std::string("\"") + full + "\" --service";
    return std::wstring(narrow.begin(), narrow.end()); // the build path is ASCII
}

DWORD service_state(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed))
        return 0;
    return status.dwCurrentState;
}

// The service's daily logs: %ProgramData%\AuthClient\Logs\zerva_client_*.log.
std::string log_folder() {
    char data[MAX_PATH] = {};
    GetEnvironmentVariableA("ProgramData", data, MAX_PATH);
    return std::string(data) + "\\AuthClient\\Logs\\";
}

std::vector<std::string> log_files() {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((log_folder() + "zerva_client_*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do
        files.push_back(log_folder() + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class Service : public ::testing::Test {
protected:
    Service() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        server = std::make_unique<test_auth_server>(
            std::vector<std::string>{"--account", "user:secret"});
        // The computer's settings, in the real HKLM: the service reads no other.
        test::admin::set(test::admin::place::machine, "AUTH_SERVER", "127.0.0.1");
        test::admin::set(test::admin::place::machine, "AUTH_PORT", std::to_string(server->port()));
        test::admin::set(test::admin::place::machine, "AUTH_TYPE", "2");
        test::admin::set(test::admin::place::machine, "LOG_LEVEL", "5");
        for (const std::string& file : log_files())
            DeleteFileA(file.c_str());
        env::save_service_credentials({"user", "secret"});

        manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        EXPECT_TRUE(manager) << GetLastError();
        // One left by a run that was killed would make the creation fail.
        if (const unique_service left{
                OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS)}) {
            SERVICE_STATUS status{};
            ControlService(left.get(), SERVICE_CONTROL_STOP, &status);
            DeleteService(left.get());
        }
        const std::wstring path = program_path();
        service.reset(CreateServiceW(manager.get(), service_name, L"Клиент авторизации",
                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(),
                                     nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service) << GetLastError();
    }

    ~Service() override {
        if (service) {
            stop();
            DeleteService(service.get());
        }
        env::delete_service_credentials();
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::machine_path, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                          &key) == ERROR_SUCCESS) {
            for (const char* name : {"AUTH_SERVER", "AUTH_PORT", "AUTH_TYPE", "LOG_LEVEL"})
                RegDeleteValueA(key, name);
            RegCloseKey(key);
        }
        server.reset();
        WSACleanup();
    }

    // Waits for the service to reach `state`, generously: the machine is shared.
    bool wait_state(DWORD state, DWORD timeout_ms = 30000) {
        const ULONGLONG until = GetTickCount64() + timeout_ms;
        while (service_state(service.get()) != state) {
            if (GetTickCount64() > until)
                return false;
            Sleep(50); // the service manager sends no event to wait for
        }
        return true;
    }

    void stop() {
        SERVICE_STATUS status{};
        if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            EXPECT_TRUE(wait_state(SERVICE_STOPPED));
        }
    }

    std::string request() {
        const std::optional<std::string> line = server->next_request(30000);
        EXPECT_TRUE(line) << "the server saw no request";
        return line.value_or("{}");
    }

    std::unique_ptr<test_auth_server> server;
    unique_service manager;
    unique_service service;
};

TEST_F(Service, AuthorisesWithNoUserProgramAndDisconnectsWhenStopped) {
    ASSERT_TRUE(service);
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(wait_state(SERVICE_RUNNING));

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
    const std::vector<std::string> logs = log_files();
    ASSERT_EQ(logs.size(), 1u) << log_folder();
    const std::string log = read_all(logs[0]);
    EXPECT_NE(log.find("SERVICE - state 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

} // namespace
