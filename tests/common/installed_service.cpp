/*
 * Installs the real service for one test run and removes all traces of it afterwards. set_machine
 * writes a value under the computer's settings key and records its name. install saves the service
 * credentials, opens the service manager, stops and deletes any service of the same name, and
 * creates a demand-start service. The destructor stops and deletes the service, deletes the saved
 * credentials and removes every recorded value from the 64-bit registry view. State queries poll
 * the manager every 50 ms through pump_until.
 */
#include "tests/common/installed_service.h"

#include "app/service.h"
#include "env/policy.h"
#include "env/service_credentials.h"
#include "tests/common/message_pump.h"
#include "tests/common/settings_registry.h"

namespace test {

namespace {

// A failed query leaves the zeroed status, so the state and process id read as 0.
SERVICE_STATUS_PROCESS status_of(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                         sizeof status, &needed);
    return status;
}

bool wait_for(SC_HANDLE service, DWORD state, DWORD timeout_ms) {
    return pump_until([&] { return status_of(service).dwCurrentState == state; }, timeout_ms, 50);
}

// When ControlService refuses, for example because the service is not running, the result is true
// without waiting.
bool stop_and_wait(SC_HANDLE service, DWORD timeout_ms) {
    SERVICE_STATUS status{};
    return !ControlService(service, SERVICE_CONTROL_STOP, &status) ||
           wait_for(service, SERVICE_STOPPED, timeout_ms);
}

// Reads GetLastError at once, so it must be called right after the failing call.
std::string failure(const char* call) {
    return std::string(call) + " failed: " + std::to_string(GetLastError());
}

} // namespace

installed_service::~installed_service() {
    if (service_) {
        stop();
        // Only when install created a service; the credentials and values below are removed in
        // either case.
        DeleteService(service_.get());
    }
    env::delete_service_credentials();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, env::machine_path, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      &key) == ERROR_SUCCESS) {
        const unique_reg_key owned(key);
        // A name recorded twice is deleted twice; RegDeleteValueA's result is ignored.
        for (const std::string& name : machine_values_)
            RegDeleteValueA(key, name.c_str());
    }
}

void installed_service::set_machine(const char* name, const std::string& value) {
    admin::set(admin::place::machine, name, value);
    machine_values_.emplace_back(name);
}

std::string installed_service::install(const std::wstring& command_line,
                                       const wchar_t* display_name, const std::string& login,
                                       const std::string& password) {
    env::save_service_credentials({login, password});
    // Only after the registry's writes: under Wine, removing a service left by a killed run has
    // been seen to close this process's handle of HKEY_LOCAL_MACHINE.
    manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager_)
        return failure("OpenSCManager");
    // One left by a run that was killed would make the creation fail.
    if (const unique_service_handle left{
            OpenServiceW(manager_.get(), service_name, SERVICE_ALL_ACCESS)}) {
        stop_and_wait(left.get(), 30000);
        DeleteService(left.get());
    }
    service_.reset(CreateServiceW(manager_.get(), service_name, display_name, SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
    return service_ ? std::string() : failure("CreateService");
}

DWORD installed_service::state() const {
    return status_of(service_.get()).dwCurrentState;
}

DWORD installed_service::process_id() const {
    return status_of(service_.get()).dwProcessId;
}

bool installed_service::wait_state(DWORD state, DWORD timeout_ms) const {
    return wait_for(service_.get(), state, timeout_ms);
}

bool installed_service::stop(DWORD timeout_ms) const {
    return stop_and_wait(service_.get(), timeout_ms);
}

std::wstring service_command_line(const char* program) {
    char full[MAX_PATH] = {};
    // Resolves a relative program path against this process's current folder.
    GetFullPathNameA(program, MAX_PATH, full, nullptr);
    const std::string narrow = std::string("\"") + full + "\" --service";
    return std::wstring(narrow.begin(), narrow.end()); // the build path is ASCII
}

} // namespace test
