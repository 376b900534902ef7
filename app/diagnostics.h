// The report for the support desk: a UTF-8 text of what the program is, where it runs, how it is
// set up, what a running copy says, whether the server can be reached, and the day's log. It
// never holds a password or a login, nor their stored forms.
#pragma once

#include <windows.h>

#include <string>

namespace env {
class c_env;
}

// How long the test exchange waits for the server.
constexpr DWORD report_exchange_timeout_ms = 3000;

// The report. `running_copy` is the line that describes the running copy (or says there is
// none); `log_folder` is where the day's log is read ("" for the working directory).
std::string support_report(const env::c_env& environment, const std::wstring& running_copy,
                           const std::string& log_folder);

// Writes the report to `path` (wide); false when the file cannot be written.
bool save_support_report(const std::wstring& path, const std::string& report);

// "--diagnostics FILE" (FILE in UTF-8): asks a running copy for its state and writes the
// report; the exit code is 0 when it is written, 2 when not.
int write_diagnostics_file(const std::string& utf8_path);
