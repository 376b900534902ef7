// Where the daily log goes when the working directory cannot take it, how long old days stay
// there, and where a day's file stops growing.
#include "support/log_folder.h"
#include "support/logger.h"

#include "tests/common/case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// %d, %m and %Y are strftime's day, month and four-digit year. day_of_name reads names of this
// shape, and name_of_day writes them.
const char* const pattern = "zerva_client_%d.%m.%Y.log";

// _putenv_s on Windows, setenv elsewhere; both replace an existing value for this process.
void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The name of the daily file of `day` (days since 1970).
std::string name_of_day(long day) {
    // Civil from days, the inverse of log_folder::day_number.
    day += 719468;
    // Days are shifted so that 0 is 1 March of year 0, and split into 400-year eras of 146097
    // days. A negative day has 146096 taken off first, so the division rounds down. For day 0 (1
    // January 1970): 719468 gives era 4 and day_of_era 135080.
    const long era = (day >= 0 ? day : day - 146096) / 146097;
    const long day_of_era = day - era * 146097;
    const long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March, so mp 10 is January. For day_of_year 306: mp = 1532 / 153 = 10 and
    // d = 306 - 306 + 1 = 1, which gives month 1 of year 369 + 1600 + 1 = 1970.
    const long mp = (5 * day_of_year + 2) / 153;
    const long d = day_of_year - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = year_of_era + era * 400 + (m <= 2);
    char name[64];
    // Two-digit day and month and a four-digit year, so the result equals the name the logger
    // makes for that day.
    std::snprintf(name, sizeof name, "zerva_client_%02ld.%02ld.%04ld.log", d, m, y);
    return name;
}

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error_code keeps a missing folder from throwing; it gives an empty set.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// A fresh working directory and a fresh LOCALAPPDATA for each test; the seams back to normal.
class LogFolder : public ::testing::Test {
protected:
    // The root's name joins the test's name with a steady-clock count, so reruns get a folder of
    // their own. forget_choice comes after both the working directory and LOCALAPPDATA are moved,
    // so the next choice is made against this test's folders.
    void SetUp() override {
        previous_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("authclient-logfolder-" + std::string(info->name()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (const char* sub : {"work", "local"})
            fs::create_directories(root_ / sub);
        fs::current_path(root_ / "work");
        saved_local_ = std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "";
        set_variable("LOCALAPPDATA", (root_ / "local").string());
        log_folder::forget_choice();
    }
    // The seams and the remembered choice are reset before the directory changes back. The root is
    // removed last, and errors there are ignored.
    void TearDown() override {
        log_folder::set_writable_check(nullptr);
        log_folder::set_size_cap(log_folder::default_size_cap);
        log_folder::forget_choice();
        set_variable("LOCALAPPDATA", saved_local_);
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The working directory refuses new files (as a program folder does to a plain user).
    static void working_directory_read_only() {
        log_folder::set_writable_check([](const std::string& folder) { return !folder.empty(); });
    }

    // The fallback folder that the tests expect under LOCALAPPDATA.
    fs::path fallback() const { return root_ / "local" / "AuthClient" / "Logs"; }
    fs::path work() const { return root_ / "work"; }

    fs::path previous_;
    fs::path root_;
    std::string saved_local_;
};

struct fallback_case {
    const char* name;
    bool working_directory_writable;
};

void PrintTo(const fallback_case& c, std::ostream* out) {
    *out << c.name;
}

class LogFolderChoice : public LogFolder, public ::testing::WithParamInterface<fallback_case> {};

// The working directory when it takes files; otherwise the user's own folder, created for it.
TEST_P(LogFolderChoice, LineGoesWhereItCanBeWritten) {
    if (!GetParam().working_directory_writable)
        working_directory_read_only();
    const c_logger logger(6, pattern, "T");
    LOG(logger, LOG_ERROR, "the line");

    // The day's file must be in the expected folder and not in the other one. The fallback folder
    // may exist only when it was used, and the write probe must not stay behind in the working
    // directory.
    const std::string today = name_of_day(log_folder::today());
    const fs::path expected = (GetParam().working_directory_writable ? work() : fallback()) / today;
    const fs::path other = (GetParam().working_directory_writable ? fallback() : work()) / today;
    EXPECT_NE(read(expected).find("[ERROR] T - the line"), std::string::npos) << expected;
    EXPECT_FALSE(fs::exists(other)) << other;
    EXPECT_EQ(fs::exists(fallback()), !GetParam().working_directory_writable);
    EXPECT_EQ(names_in(work()).count("authclient-write-probe.tmp"), 0u) << "the probe stayed";
}

INSTANTIATE_TEST_SUITE_P(LogFolder, LogFolderChoice,
                         ::testing::Values(fallback_case{"WorkingDirectory", true},
                                           fallback_case{"Fallback", false}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Without the seam: a working directory removed under the program takes no file (even for
// root, who ignores permission bits). Windows does not let a working directory be removed.
TEST_F(LogFolder, UnwritableWorkingDirectoryIsDetected) {
    // The working directory is removed while the process is still in it.
    const fs::path gone = work() / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    const std::string folder = log_folder::chosen(pattern);
    // The test returns to work() before asserting, so a failure does not leave the process in the
    // removed folder.
    fs::current_path(work());
    EXPECT_EQ(folder, log_folder::fallback());
}
#endif

// At start-up in the fallback folder, days more than 30 days old go; today, the 30th day back,
// and files the pattern does not name stay.
TEST_F(LogFolder, OldDaysAreDeletedAtStartUp) {
    fs::create_directories(fallback());
    const long today = log_folder::today();
    // 31 days back is the first day deleted; 30 days back stays. The kept list also has names that
    // the pattern does not date: letters in the day, another extension and a trailing suffix.
    const std::vector<std::string> old = {name_of_day(today - 31), name_of_day(today - 400)};
    const std::vector<std::string> kept = {name_of_day(today),
                                           name_of_day(today - 30),
                                           name_of_day(today - 1),
                                           "zerva_client_xx.01.2020.log",
                                           "notes.txt",
                                           "zerva_client_01.01.2000.log.bak"};
    for (const auto& name : old)
        std::ofstream(fallback() / name) << "old\n";
    for (const auto& name : kept)
        std::ofstream(fallback() / name) << "kept\n";

    // The clean-up runs when chosen() settles on the fallback folder, so the working directory is
    // made to refuse files first.
    working_directory_read_only();
    EXPECT_EQ(log_folder::chosen(pattern), log_folder::fallback());

    const std::set<std::string> left = names_in(fallback());
    for (const auto& name : old)
        EXPECT_EQ(left.count(name), 0u) << name << " is still there";
    for (const auto& name : kept)
        EXPECT_EQ(left.count(name), 1u) << name << " was deleted";
}

struct name_case {
    const char* name;
    const char* file;
    bool dated;
};

void PrintTo(const name_case& c, std::ostream* out) {
    *out << c.file;
}

class LogFileDate : public ::testing::TestWithParam<name_case> {};

TEST_P(LogFileDate, OnlyNamesOfThePatternCarryADate) {
    // A dated name must turn back into the same text through name_of_day, e.g. 29.02.2024. So
    // day_of_name and name_of_day agree on leap days too.
    const auto day = log_folder::day_of_name(GetParam().file, pattern);
    EXPECT_EQ(day.has_value(), GetParam().dated);
    if (day && GetParam().dated) {
        EXPECT_EQ(name_of_day(*day), GetParam().file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LogFolder, LogFileDate,
    ::testing::Values(name_case{"Plain", "zerva_client_06.12.2026.log", true},
                      name_case{"LeapDay", "zerva_client_29.02.2024.log", true},
                      name_case{"MonthThirteen", "zerva_client_06.13.2026.log", false},
                      name_case{"ShortYear", "zerva_client_06.12.26.log", false},
                      name_case{"OtherPrefix", "other_client_06.12.2026.log", false},
                      name_case{"TrailingText", "zerva_client_06.12.2026.log.old", false},
                      name_case{"Letters", "zerva_client_0a.12.2026.log", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A day's file stops growing at the cap with one notice, also across runs of the program.
TEST_F(LogFolder, DayFileStopsAtTheCapWithOneNotice) {
    // The cap is small, so 40 lines pass it early.
    constexpr std::uintmax_t cap = 400;
    log_folder::set_size_cap(cap);
    const fs::path file = work() / name_of_day(log_folder::today());
    {
        const c_logger logger(6, pattern, "T");
        for (int i = 0; i < 40; ++i)
            LOG(logger, LOG_ERROR, "line number " << i);
    }
    const std::string first_run = read(file);
    {
        // A second logger, created after the first is destroyed, stands for a new run. Its line
        // must not reach the capped file.
        const c_logger next_run(6, pattern, "T");
        LOG(next_run, LOG_ERROR, "x");
    }
    EXPECT_EQ(read(file), first_run) << "the capped file grew again";

    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on line feeds. A final line feed adds no empty line, because the loop ends when
    // `start` reaches the size.
    while (start < first_run.size()) {
        const size_t end = first_run.find('\n', start);
        lines.push_back(first_run.substr(start, end - start));
        start = end == std::string::npos ? first_run.size() : end + 1;
    }
    // The last line must be the notice and the line before it an ordinary one. Only one line may
    // mention the stop.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("[WARNING] T - The day's log file stops here"), std::string::npos)
        << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find("line number"), std::string::npos);
    int notices = 0;
    for (const auto& line : lines)
        notices += line.find("stops here") != std::string::npos;
    EXPECT_EQ(notices, 1);
    // With a cap of 400 the file must be between 301 and 599 bytes: near the cap, neither far past
    // nor far short.
    EXPECT_LT(first_run.size(), cap + 200) << "far past the cap";
    EXPECT_GT(first_run.size(), cap - 100) << "stopped long before the cap";
}

} // namespace
