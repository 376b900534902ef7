#include "support/logger.h"

#include "support/log_folder.h"
#include "support/text.h"

#include <filesystem>
#include <mutex>

namespace {

// One table for every logger; index 7 names every level outside 0..6.
const std::string level_names[8] = {"",        "ERROR", "WARNING", "INFO",
                                    "MONITOR", "DEBUG", "TRACE",   "-"};

const char* const default_stamp_pattern = "[%d.%m.%Y %H:%i:%s]";

// The client's logger is used by the main thread and the worker at once: whole lines must not
// interleave in the shared daily file, so open, append and close happen under one lock.
std::mutex& line_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Control characters as visible escapes: no text from the server or the user may end a line
// early or forge one of its own.
std::string one_line(const std::string& message) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += '\\';
        switch (c) {
        case '\r':
            out += 'r';
            break;
        case '\n':
            out += 'n';
            break;
        case '\t':
            out += 't';
            break;
        default:
            out += 'x';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

const char* const cap_notice = "The day's log file stops here: it has reached its limit of ";

// Whether the file's last line is the notice (read only near the cap).
bool ends_with_cap_notice(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    const std::streamoff tail = size < 512 ? size : 512;
    file.seekg(size - tail);
    std::string last(static_cast<size_t>(tail > 0 ? tail : 0), '\0');
    file.read(&last[0], tail);
    const size_t line_start = last.find_last_of('\n', last.size() >= 2 ? last.size() - 2 : 0);
    return last.find(cap_notice, line_start == std::string::npos ? 0 : line_start) !=
           std::string::npos;
}

} // namespace

c_logger::c_logger(int level, const std::string& file_pattern)
    : c_logger(level, file_pattern, std::string(), default_stamp_pattern) {}

c_logger::c_logger(int level, const std::string& file_pattern, const std::string& tag)
    : c_logger(level, file_pattern, tag, default_stamp_pattern) {}

c_logger::c_logger(int level, const std::string& file_pattern, const std::string& tag,
                   const std::string& stamp_pattern)
    : level_(level), file_pattern_(file_pattern), tag_(tag), stamp_pattern_(stamp_pattern) {}

c_logger::c_logger(const c_logger& parent, const std::string& sub_tag)
    : level_(parent.level_), file_pattern_(parent.file_pattern_), tag_(parent.tag_ + ":" + sub_tag),
      stamp_pattern_(parent.stamp_pattern_) {}

const std::string& c_logger::level_name(int level) {
    return level >= 0 && level <= 6 ? level_names[level] : level_names[7];
}

std::string c_logger::time_stamp() const {
    return local_time_text(stamp_pattern_);
}

void c_logger::open(std::ofstream& stream) const {
    stream.open(file_path(), std::ios::out | std::ios::app);
}

std::string c_logger::file_path() const {
    return log_folder::chosen(file_pattern_) + local_time_text(file_pattern_);
}

void c_logger::close(std::ofstream& stream) const {
    if (stream.is_open())
        stream.close();
}

void c_logger::write_line(int level, const std::string& message) const noexcept {
    try {
        std::lock_guard<std::mutex> lock(line_mutex());
        const std::string path = file_path();
        const std::string stamp = time_stamp();
        int line_level = level;
        std::string text = one_line(message);
        // A day's file stops growing at the cap, with one last line saying so: the line that
        // would cross it is replaced by that notice, and nothing follows the notice.
        std::error_code unknown;
        const std::uintmax_t size = std::filesystem::file_size(path, unknown);
        const std::uintmax_t cap = log_folder::size_cap();
        if (!unknown &&
            size + stamp.size() + level_name(level).size() + tag_.size() + text.size() + 8 >= cap) {
            if (size >= cap || ends_with_cap_notice(path))
                return;
            line_level = LOG_WARNING;
            text = cap_notice + std::to_string(cap) + " bytes.";
        }
        std::ofstream stream;
        stream.open(path, std::ios::out | std::ios::app); // a failed stream drops insertions
        stream << stamp << " [" << level_name(line_level) << "] " << tag_ << " - " << text << '\n';
        stream.flush();
        close(stream);
    } catch (...) {
        // Logging must never disturb its caller.
    }
}
