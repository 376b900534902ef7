/*
 * Chooses where the log files go and clears old dated files from the fallback folder. chosen()
 * probes the working directory by creating and removing a file, or asks a check set by a test, and
 * only when that fails uses fallback(), creating it and pruning it with delete_older(). The result
 * is cached per working directory under one mutex, which also guards the test's check.
 * day_of_name() reads a file's date back through the same pattern the logger names files with, and
 * day_number() turns that date into a day count.
 */
#include "support/log_folder.h"

#include "support/text.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace log_folder {
namespace {

std::mutex& choice_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The folder chosen for each working directory (a program keeps one; tests change it).
std::map<std::string, std::string>& choices() {
    static std::map<std::string, std::string> folders;
    return folders;
}

std::function<bool(const std::string&)>& writable_check() {
    static std::function<bool(const std::string&)> check;
    return check;
}

std::atomic<std::uintmax_t>& cap() {
    static std::atomic<std::uintmax_t> value{default_size_cap};
    return value;
}

// Whether a file can be created in `folder` ("": the working directory).
bool writable(const std::string& folder) {
    if (writable_check())
        return writable_check()(folder);
    // Append mode does not truncate a file already there; the probe is removed whenever it was
    // opened.
    const std::string probe = folder + "authclient-write-probe.tmp";
    bool created = false;
    {
        std::ofstream file(probe, std::ios::out | std::ios::app);
        created = file.is_open();
    }
    std::error_code ignored;
    if (created)
        fs::remove(probe, ignored);
    return created;
}

// Reads exactly `count` decimal digits at `at` into `value`, for example "1970" with count 4 gives
// 1970; false when the text is too short or any character is not a digit.
bool digits(const std::string& text, size_t at, size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

// Years are counted from March, so a leap day falls at a year's end; for 1 January 1970: year
// 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4·146097 + 135080 − 719468
// = 0.
long day_number(int year, int month, int day) {
    // Days from civil, proleptic Gregorian calendar.
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long year_of_era = year - era * 400;
    const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

long today() {
    const std::tm now = local_time(std::time(nullptr));
    return day_number(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

std::optional<long> day_of_name(const std::string& file_name, const std::string& file_pattern) {
    int day = 0, month = 0, year = 0;
    size_t at = 0;
    // A % and its next character take 4 digits for Y and 2 for any other letter, of which only d,
    // m and Y are kept; every other pattern character must equal the name's character exactly, and
    // a lone % at the pattern's end is matched literally.
    for (size_t p = 0; p < file_pattern.size(); ++p) {
        if (file_pattern[p] == '%' && p + 1 < file_pattern.size()) {
            const char field = file_pattern[++p];
            const size_t width = field == 'Y' ? 4 : 2;
            int value = 0;
            if (!digits(file_name, at, width, value))
                return std::nullopt;
            at += width;
            if (field == 'd')
                day = value;
            else if (field == 'm')
                month = value;
            else if (field == 'Y')
                year = value;
            continue;
        }
        if (at >= file_name.size() || file_name[at] != file_pattern[p])
            return std::nullopt;
        ++at;
    }
    // The whole name must be used up; a pattern without %d, %m or %Y leaves that field 0 and so
    // never matches.
    if (at != file_name.size() || day < 1 || day > 31 || month < 1 || month > 12 || year == 0)
        return std::nullopt;
    return day_number(year, month, day);
}

// Only regular files with a parsable name dated more than `days` back go: with 30 days, a file
// dated 31 days back is deleted and one dated 30 days back stays. An iteration error ends the
// walk, and a failed removal is simply not counted.
int delete_older(const std::string& folder, const std::string& file_pattern, long today, int days) {
    int deleted = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), error), end;
         !error && it != end; it.increment(error)) {
        const std::optional<long> day = day_of_name(it->path().filename().string(), file_pattern);
        std::error_code ignored;
        if (day && today - *day > days && it->is_regular_file(ignored) &&
            fs::remove(it->path(), ignored))
            ++deleted;
    }
    return deleted;
}

std::string fallback() {
    const char* base = std::getenv("LOCALAPPDATA");
    if (!base || !*base)
        base = std::getenv("TEMP");
    const char separator = static_cast<char>(fs::path::preferred_separator);
    std::string folder = base ? base : ".";
    if (folder.back() != '\\' && folder.back() != '/')
        folder += separator;
    return folder + "AuthClient" + separator + "Logs" + separator;
}

// Probes, creates and prunes only at the first call for a working directory; later calls return
// the cached folder until forget_choice().
std::string chosen(const std::string& file_pattern) {
    std::lock_guard<std::mutex> lock(choice_mutex());
    std::error_code unknown;
    const std::string here = fs::current_path(unknown).string();
    const auto known = choices().find(here);
    if (known != choices().end())
        return known->second;
    std::string folder;
    if (!writable("")) {
        folder = fallback();
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        delete_older(folder, file_pattern, today());
    }
    choices()[here] = folder;
    return folder;
}

std::uintmax_t size_cap() {
    return cap().load();
}

void set_writable_check(std::function<bool(const std::string& folder)> check) {
    std::lock_guard<std::mutex> lock(choice_mutex());
    writable_check() = std::move(check);
}

void set_size_cap(std::uintmax_t value) {
    cap() = value;
}

void forget_choice() {
    std::lock_guard<std::mutex> lock(choice_mutex());
    choices().clear();
}

} // namespace log_folder
