/*
 * Reads and changes the service's settings through the service control manager. Each function
 * opens the manager and the service afresh, with only the rights it needs, and both handles close
 * on return.
 */
#include "app/service_manager.h"

#include "app/service.h"
#include "support/win_handle.h"

#include <vector>

namespace service_manager {

namespace {

// The service opened with `rights`; null when it is not installed or the rights are refused.
unique_service_handle open_service(DWORD rights) {
    // The connect right is enough to open a service; the service's handle is used on its own after
    // the manager's closes.
    const unique_service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return nullptr;
    return unique_service_handle(OpenServiceW(manager.get(), service_name, rights));
}

} // namespace

bool installed() {
    return open_service(SERVICE_QUERY_STATUS) != nullptr;
}

DWORD running_process() {
    const unique_service_handle service = open_service(SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
        return 0;
    // 0 stands for not installed, not queryable or in any state other than running, such as a
    // pending start.
    return status.dwCurrentState == SERVICE_RUNNING ? status.dwProcessId : 0;
}

std::optional<bool> starts_automatically() {
    const unique_service_handle service = open_service(SERVICE_QUERY_CONFIG);
    if (!service)
        return std::nullopt;
    DWORD needed = 0;
    // The first call only learns the size; its failure is expected, and a `needed` of 0 means a
    // failure of another kind.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed))
        return std::nullopt;
    // Demand start, disabled and every other start type give false.
    return config->dwStartType == SERVICE_AUTO_START;
}

bool set_starts_automatically(bool automatic) {
    const unique_service_handle service = open_service(SERVICE_CHANGE_CONFIG);
    // Only the start type changes; SERVICE_NO_CHANGE and the null arguments leave the other
    // settings as they are.
    return service && ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE,
                                           automatic ? SERVICE_AUTO_START : SERVICE_DEMAND_START,
                                           SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
}

} // namespace service_manager
