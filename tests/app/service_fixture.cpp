#include "tests/app/service_fixture.h"

#include "app/service.h"
#include "env/policy.h"
#include "env/service_credentials.h"
#include "tests/common/settings_registry.h"

#include <winsock2.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace {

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

} // namespace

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
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do
        files.push_back(service_log_folder() + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::string read_all(const std::string& path) {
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
    for (const std::string& file : service_log_files())
        DeleteFileA(file.c_str());
    env::save_service_credentials({"user", "secret"});

    manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(manager) << GetLastError();
    // One left by a run that was killed would make the creation fail.
    if (const unique_service left{OpenServiceW(manager.get(), service_name, SERVICE_ALL_ACCESS)}) {
        SERVICE_STATUS status{};
        ControlService(left.get(), SERVICE_CONTROL_STOP, &status);
        DeleteService(left.get());
    }
    const std::wstring path = program_path();
    service.reset(CreateServiceW(manager.get(), service_name, L"Клиент авторизации",
                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(service) << GetLastError();
}

ServiceFixture::~ServiceFixture() {
    if (service) {
        stop();
        DeleteService(service.get());
    }
    env::delete_service_credentials();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::machine_path, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      &key) == ERROR_SUCCESS) {
        for (const std::string& name : machine_values_)
            RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
    server.reset();
    WSACleanup();
}

void ServiceFixture::set_machine(const char* name, const std::string& value) {
    test::admin::set(test::admin::place::machine, name, value);
    machine_values_.emplace_back(name);
}

void ServiceFixture::start() {
    ASSERT_TRUE(service);
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(wait_state(SERVICE_RUNNING));
}

bool ServiceFixture::wait_state(DWORD state, DWORD timeout_ms) {
    const ULONGLONG until = GetTickCount64() + timeout_ms;
    while (service_state(service.get()) != state) {
        if (GetTickCount64() > until)
            return false;
        Sleep(50); // the service manager sends no event to wait for
    }
    return true;
}

void ServiceFixture::stop() {
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        EXPECT_TRUE(wait_state(SERVICE_STOPPED));
    }
}

std::string ServiceFixture::request() {
    const std::optional<std::string> line = server->next_request(30000);
    EXPECT_TRUE(line) << "the server saw no request";
    return line.value_or("{}");
}

bool ServiceFixture::request_with(const char* field, int max) {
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
