// authclient.com: the console companion of AuthClient.exe. cmd.exe does not wait for a window
// program, and PowerShell sets no exit code for one; for "AuthClient --status" both find this
// console program first (.com before .exe), which runs AuthClient.exe beside it with the same
// arguments and standard handles, waits, and ends with its exit code.
#include "app/resident_start.h"
#include "support/win_handle.h"

#include <string>

namespace {

// The command line without the program's own name, as the system split it.
const wchar_t* arguments_of(const wchar_t* command_line) {
    const wchar_t* p = command_line;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    return p;
}

std::wstring program_beside_us() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    std::wstring folder(path, length < 32768 ? length : 0);
    const size_t slash = folder.find_last_of(L"\\/");
    folder.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return folder + L"AuthClient.exe";
}

HANDLE inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

int wmain() {
    const std::wstring program = program_beside_us();
    std::wstring command_line = L"\"" + program + L"\"" + arguments_of(GetCommandLineW());

    // A "--connect" that finds no copy makes AuthClient.exe the copy, which runs on: it tells
    // through one of these whether it connected, and the companion ends then.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const unique_handle done(CreateEventW(&inherit, TRUE, FALSE, nullptr));
    const unique_handle refused(CreateEventW(&inherit, TRUE, FALSE, nullptr));
    if (done && refused) {
        const std::wstring value = std::to_wstring(reinterpret_cast<ULONG_PTR>(done.get())) + L":" +
                                   std::to_wstring(reinterpret_cast<ULONG_PTR>(refused.get()));
        SetEnvironmentVariableW(companion_events_variable, value.c_str());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
        const std::string line = "not-running: AuthClient.exe cannot be started\r\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                  &written, nullptr);
        return 4;
    }
    CloseHandle(started.hThread);
    const unique_handle process(started.hProcess);

    const HANDLE waits[] = {process.get(), done.get(), refused.get()};
    const DWORD count = done && refused ? 3 : 1;
    const DWORD which = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    DWORD code = 1;
    if (which == WAIT_OBJECT_0 + 1)
        code = 0;
    else if (which == WAIT_OBJECT_0 + 2)
        code = 5;
    else
        GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}
