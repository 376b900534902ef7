// Runs a program with its standard output and error going into a pipe, as a script that reads
// its output does, and collects what it wrote.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace test {

struct captured_run {
    std::optional<DWORD> exit_code; // nothing: still running after the time (then killed)
    std::string output;             // the bytes written to standard output and error
};

// `"program" arguments` in `folder` (empty: ours); waits at most `timeout_ms` for the program
// to end. A program that it starts in turn may keep the pipe open: what was written up to the
// end is read, not more. With `input`, the program's standard input is a pipe that holds it
// and then ends; without, it has none.
captured_run run_captured(const std::string& program, const std::string& arguments,
                          DWORD timeout_ms, const std::string& folder = "",
                          const std::optional<std::string>& input = std::nullopt);

} // namespace test
