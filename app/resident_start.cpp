#include "app/resident_start.h"

#include "app/command_line.h"
#include "app/output_line.h"
#include "app/remote_command.h"
#include "res/resource.h"
#include "support/win_handle.h"
#include "ui/remote_commands.h"

#include <cwchar>

namespace {

HANDLE as_handle(unsigned long long value) {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

// Sets the companion's event for `started` and closes both. The variable is removed, so that
// nothing this copy starts later inherits it.
void signal_companion(bool started) {
    wchar_t value[64] = {};
    const DWORD length = GetEnvironmentVariableW(companion_events_variable, value, 64);
    SetEnvironmentVariableW(companion_events_variable, nullptr);
    if (length == 0 || length >= 64)
        return;
    wchar_t* rest = nullptr;
    const unsigned long long done = std::wcstoull(value, &rest, 10);
    if (!rest || *rest != L':')
        return;
    const unsigned long long refused = std::wcstoull(rest + 1, &rest, 10);
    if (!rest || *rest != L'\0' || done == refused)
        return;
    const unique_handle done_event(as_handle(done)), refused_event(as_handle(refused));
    SetEvent(started ? done_event.get() : refused_event.get());
}

} // namespace

void report_resident_start(bool started) noexcept {
    try {
        write_output_line(started ? details_line(L"done")
                                  : L"refused " + remote::wide_text(IDS_NO_PASSWORD));
        signal_companion(started);
    } catch (...) {
        // The copy runs on whatever its starter learns.
    }
    release_standard_handles();
}
