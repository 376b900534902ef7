/*
 * Runs a program with its standard output and error both sent to one pipe, optionally with
 * standard input from a second pipe filled beforehand. The input is written before the program
 * starts and its writing end is closed, so the program reads it and then sees the end. The parent
 * keeps only the reading end of the output pipe and drains it in 20 ms slices while it waits for
 * the program to exit. On exit the exit code is recorded and the pipe drained once more. When the
 * time runs out the program is ended with code 99 and exit_code stays empty.
 */
#include "tests/common/captured_run.h"

#include "support/win_handle.h"

#include <stdexcept>
#include <vector>

namespace test {
namespace {

// Whatever the pipe holds now, without waiting for more.
void read_available(HANDLE pipe, std::string& out) {
    DWORD available = 0;
    // PeekNamedPipe reports how many bytes are waiting, so ReadFile never blocks. The loop stops
    // when the pipe is empty or a call fails, for example once every writer has closed.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::vector<char> chunk(available);
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), available, &got, nullptr) || got == 0)
            return;
        out.append(chunk.data(), got);
    }
}

} // namespace

captured_run run_captured(const std::string& program, const std::string& arguments,
                          DWORD timeout_ms, const std::string& folder,
                          const std::optional<std::string>& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        throw std::runtime_error("no pipe");
    const unique_handle reader(read_end);
    unique_handle writer(write_end);
    // The reading end stays out of the child; the child gets only the writing end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    // Small enough for the pipe's buffer: written whole before the program starts.
    unique_handle input_reader;
    if (input) {
        HANDLE in_read = nullptr;
        HANDLE in_write = nullptr;
        if (!CreatePipe(&in_read, &in_write, &inherit, 0))
            throw std::runtime_error("no input pipe");
        input_reader.reset(in_read);
        // Closed at the end of this block, after the write, so the program sees end of input after
        // the data.
        const unique_handle input_writer(in_write);
        DWORD written = 0;
        if (!WriteFile(in_write, input->data(), static_cast<DWORD>(input->size()), &written,
                       nullptr) ||
            written != input->size())
            throw std::runtime_error("cannot write the input");
    }

    std::string command_line = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_reader.get();
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        throw std::runtime_error("cannot start " + command_line);
    CloseHandle(info.hThread);
    const unique_handle process(info.hProcess);
    // Dropping the parent's copies leaves the pipe ends with the program alone; the program's
    // copies are inherited through the TRUE inherit flag.
    writer.reset(); // only the program holds the writing end now
    input_reader.reset();

    captured_run run;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // The pipe is drained while the program runs, so that it never blocks on a full pipe.
    for (;;) {
        read_available(read_end, run.output);
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        // Waits in steps of at most 20 ms; with 7 ms left the last wait is 7 ms.
        const DWORD slice = deadline - now < 20 ? static_cast<DWORD>(deadline - now) : 20;
        if (WaitForSingleObject(process.get(), slice) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.get(), &code);
            run.exit_code = code;
            read_available(read_end, run.output);
            return run;
        }
    }
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), 10000);
    return run;
}

} // namespace test
