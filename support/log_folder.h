// Where the daily log files go. The working directory comes first, as always; when it cannot be
// written (the autostart's or an all-users installation's folder, say), the user's own
// %LOCALAPPDATA%\AuthClient\Logs, where old days are cleared away. Portable: the standard
// library's file system only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace log_folder {

constexpr int kept_days = 30;
constexpr std::uintmax_t default_size_cap = 50u * 1024u * 1024u;

// The folder of the daily files named by `file_pattern`, chosen at the first call for the
// working directory and kept: "" for the working directory, else the fallback folder with a
// separator at its end (created when needed, its files older than kept_days deleted then).
// Thread-safe.
std::string chosen(const std::string& file_pattern);

// %LOCALAPPDATA%\AuthClient\Logs\ (or from the environment's TEMP when that is not set).
std::string fallback();

// The date that `file_name` carries by the time pattern `file_pattern` (%d, %m, %Y), as days
// since 1 January 1970; nothing when the name does not follow the pattern.
std::optional<long> day_of_name(const std::string& file_name, const std::string& file_pattern);

// Deletes the files of `folder` named by `file_pattern` whose date lies more than `days` days
// before `today` (days since 1 January 1970). Returns how many went.
int delete_older(const std::string& folder, const std::string& file_pattern, long today,
                 int days = kept_days);

// Days since 1 January 1970 of a local calendar date.
long day_number(int year, int month, int day);
long today();

// How large a day's file may grow; tests set a small cap.
std::uintmax_t size_cap();

// For tests: how "can this folder be written" is answered (empty: by opening the file), the
// cap, and forgetting the choice made.
void set_writable_check(std::function<bool(const std::string& folder)> check);
void set_size_cap(std::uintmax_t cap);
void forget_choice();

} // namespace log_folder
