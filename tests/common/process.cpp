/*
 * Wraps a child process handle. One constructor runs a quoted program with arguments in a chosen
 * folder, and the other runs a wide command line that CreateProcessW searches as written. A
 * process still running when destroyed is terminated with code 99, with up to 10 s allowed for it
 * to end. end_every_process_of ends every other process with a given file name, taking fresh
 * snapshots until a round finds none, at most five rounds.
 */
#include "tests/common/process.h"

#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace test {

// /tmp/a/b becomes Z:\tmp\a\b; relative paths are returned unchanged.
std::string windows_path(const std::string& unix_path) {
    if (unix_path.empty() || unix_path[0] != '/')
        return unix_path;
    std::string path = "Z:" + unix_path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

process::process(const std::string& program, const std::string& arguments,
                 const std::string& folder)
    : command_line_("\"" + program + "\"") {
    if (!arguments.empty())
        command_line_ += " " + arguments;
    // CreateProcessA may write into the command-line buffer, so it gets a copy that ends in a null
    // character.
    std::vector<char> writable(command_line_.begin(), command_line_.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Naming the program explicitly means no search path is used; an empty folder means the new
    // process starts in this process's folder.
    if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        throw std::runtime_error("cannot start " + command_line_ + ": error " +
                                 std::to_string(GetLastError()));
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
}

process::process(const std::wstring& command_line) {
    std::vector<wchar_t> writable(command_line.begin(), command_line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        throw std::runtime_error("cannot start a wide command line: error " +
                                 std::to_string(GetLastError()));
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
    // For messages only: what the ANSI code page cannot show becomes "?".
    const int size =
        WideCharToMultiByte(CP_ACP, 0, command_line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> ansi(static_cast<std::size_t>(size > 0 ? size : 1));
    WideCharToMultiByte(CP_ACP, 0, command_line.c_str(), -1, ansi.data(), size, nullptr, nullptr);
    command_line_ = ansi.data();
}

process::~process() {
    kill();
}

void process::kill() {
    if (running()) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 10000);
    }
}

bool process::wait_input_idle(DWORD timeout_ms) const {
    // True only when WaitForInputIdle returns 0; a time-out or failure gives false.
    return WaitForInputIdle(process_.get(), timeout_ms) == 0;
}

std::optional<DWORD> process::wait_exit(DWORD timeout_ms) const {
    // Gives nullopt on a time-out or a failed wait.
    if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool process::running() const {
    // False when no handle is held.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

void end_every_process_of(const wchar_t* file_name) {
    // A process started while a round was ending can appear in the next snapshot, so rounds
    // continue while one found a process.
    for (int round = 0; round < 5; ++round) {
        const unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot)
            return;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        bool found = false;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
             more = Process32NextW(snapshot.get(), &entry)) {
            // Never this process; names are compared without regard to case.
            if (entry.th32ProcessID == GetCurrentProcessId() ||
                _wcsicmp(entry.szExeFile, file_name) != 0)
                continue;
            const unique_handle other(
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
            // A process that cannot be opened is skipped and does not count as found.
            if (!other)
                continue;
            found = true;
            TerminateProcess(other.get(), 99);
            WaitForSingleObject(other.get(), 10000);
        }
        if (!found)
            return;
    }
}

} // namespace test
