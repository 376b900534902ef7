// The real service, made for one test or benchmark run: the computer's settings it is given and
// the service's saved credentials written first, a service left by a killed run removed, then
// the service created (started on demand). At the end it is stopped and deleted with all it
// wrote to HKEY_LOCAL_MACHINE.
#pragma once

#include "support/win_handle.h"

#include <string>
#include <vector>

namespace test {

class installed_service {
public:
    installed_service() = default;
    ~installed_service();
    installed_service(const installed_service&) = delete;
    installed_service& operator=(const installed_service&) = delete;

    // A value in the computer's key, removed at the end.
    void set_machine(const char* name, const std::string& value);

    // Saves the credentials and creates the service that runs `command_line`; what failed, with
    // its error code, or an empty text.
    std::string install(const std::wstring& command_line, const wchar_t* display_name,
                        const std::string& login, const std::string& password);

    // The service's state (SERVICE_RUNNING, ...), 0 when it cannot be read.
    DWORD state() const;
    DWORD process_id() const;
    // Waits for `state`, polling, as the service manager sends no event; messages keep flowing.
    bool wait_state(DWORD state, DWORD timeout_ms = 30000) const;
    // Asks the service to stop; whether it did (true also when it was not running).
    bool stop(DWORD timeout_ms = 30000) const;

    SC_HANDLE get() const { return service_.get(); }
    explicit operator bool() const { return service_ != nullptr; }

private:
    std::vector<std::string> machine_values_;
    unique_service_handle manager_;
    unique_service_handle service_;
};

// The program's service command line, with its full path: the service manager's folder is not
// the test's.
std::wstring service_command_line(const char* program);

} // namespace test
