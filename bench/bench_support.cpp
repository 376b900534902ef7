/*
 * Formats benchmark results as JSON lines and samples this process's resources. A result opens its
 * line with the id when built; each chained call appends one key and value, and the destructor
 * closes the brace, prints and flushes, so a line appears only once its result is destroyed. The
 * read helpers return whole files or pipe contents. Connection and descriptor counts come from the
 * /proc tree read through drive Z:, and resource sampling falls back on other sources where the
 * usual call reports zero.
 */
#include "bench/bench_support.h"

#include "tools/common/json_text.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace bench {

// ---- result lines ----

namespace {

// Always three decimals: 1234.5 becomes "1234.500", 0.0004 becomes "0.000".
std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

result::result(const std::string& id) : line_("{\"id\":" + json::quoted(id)) {}

// Flushed at once, so each line is out before any later output or exit of the process.
result::~result() {
    std::printf("%s}\n", line_.c_str());
    std::fflush(stdout);
}

result& result::number(const char* key, double value) {
    line_ += "," + json::quoted(key) + ":" + number_text(value);
    return *this;
}

result& result::text(const char* key, const std::string& value) {
    line_ += "," + json::quoted(key) + ":" + json::quoted(value);
    return *this;
}

result& result::flag(const char* key, bool value) {
    line_ += "," + json::quoted(key) + ":" + (value ? "true" : "false");
    return *this;
}

// An empty vector gives "key":[]; the comma goes before every element but the first.
result& result::numbers(const char* key, const std::vector<double>& values) {
    line_ += "," + json::quoted(key) + ":[";
    for (std::size_t i = 0; i < values.size(); ++i)
        line_ += (i ? "," : "") + number_text(values[i]);
    line_ += "]";
    return *this;
}

// Reads until ReadFile fails or returns no bytes, which ends a file or a pipe whose writers are
// closed; the handle stays open for the caller.
std::string read_all(HANDLE source) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(source, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    return text;
}

// A path that cannot be opened gives the same empty string as an empty file.
std::string read_file(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    std::string text = read_all(file);
    CloseHandle(file);
    return text;
}

// Converts in two steps through UTF-16, asking each call first for the size it needs; empty input
// gives empty output.
std::string utf8_of_ansi(const std::string& text) {
    const int wide_size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wide_size);
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), size, nullptr, nullptr);
    return out;
}

std::set<std::string> unanswered_connects(unsigned short port) {
    // Lines of "sl local remote st ...", addresses as hex "0100007F:1F90", st 02 is SYN_SENT.
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::set<std::string> out;
    std::istringstream lines(read_file("Z:\\proc\\net\\tcp"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        if (fields >> slot >> local >> peer >> state && peer == remote && state == "02")
            out.insert(local);
    }
    return out;
}

// Takes a copy, so sorting leaves the caller's samples in order: {3,1,2} gives 2, {4,1,3,2} gives
// (2+3)/2 = 2.5, none gives 0.
double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

namespace {

// SystemHandleInformation: every handle of every process, one entry each.
struct handle_entry {
    ULONG process;
    BYTE type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
// `entries` is declared with one element, but `count` entries follow the header in the buffer.
struct handle_table {
    ULONG count;
    handle_entry entries[1];
};
using query_system_information = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// Both the function and the buffer are static: the lookup is done once and a buffer grown for one
// sample is kept for the next. The buffer starts at 1 MiB and doubles on each failing query,
// giving 0 once it has reached 64 MiB.
double handles_in_system_table() {
    static const auto query = reinterpret_cast<query_system_information>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    static std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    while (query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) {
        if (buffer.size() >= (64u << 20))
            return 0;
        buffer.resize(buffer.size() * 2);
    }
    const auto* table = reinterpret_cast<const handle_table*>(buffer.data());
    const DWORD me = GetCurrentProcessId();
    double mine = 0;
    for (ULONG i = 0; i < table->count; ++i)
        mine += table->entries[i].process == me;
    return mine;
}

// Walks the address space from null, region after region, until VirtualQuery fails past the top or
// the next address would not advance.
double committed_private() {
    double total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += static_cast<double>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return total;
}

double unix_descriptors() {
    double count = 0;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("Z:\\proc\\self\\fd\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        count += found.cFileName[0] != '.';
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count; // the listing's own descriptor included, the same at every sample
}

} // namespace

resources sample_resources() {
    resources r;
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    // A count of zero is taken as the call not answering, and the system-wide handle table is
    // counted instead.
    r.handles = handles ? handles : handles_in_system_table();
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        // Without PrivateUsage the pagefile usage stands in; if the call fails, these fields keep
        // their defaults.
        r.private_bytes = static_cast<double>(counters.PrivateUsage ? counters.PrivateUsage
                                                                    : counters.PagefileUsage);
        r.working_set = static_cast<double>(counters.WorkingSetSize);
    }
    r.committed = committed_private();
    r.unix_fds = unix_descriptors();
    return r;
}

} // namespace bench
