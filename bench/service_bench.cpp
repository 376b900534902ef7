#include "bench/service_bench.h"

#include "bench/client_run.h"
#include "env/settings.h"
#include "res/resource.h"
#include "tests/common/installed_service.h"
#include "tests/common/process.h"
#include "tests/common/process_windows.h"
#include "tests/common/settings_registry.h"

#include <winsock2.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {
namespace {

// The computer's settings and the service's credentials, pointing at the server; the service
// made (started on demand) and, at the end, deleted with them.
class bench_service {
public:
    bench_service(const std::string& program, unsigned short port) {
        service_.set_machine("AUTH_SERVER", "127.0.0.1");
        service_.set_machine("AUTH_PORT", std::to_string(port));
        service_.set_machine("AUTH_TYPE", "2");
        service_.set_machine("AUTH_PROTOCOL", std::to_string(env::protocol_udp));
        const std::string line = program + " --service";
        const std::string failure = service_.install(std::wstring(line.begin(), line.end()),
                                                     L"AuthClient bench", login, password);
        if (!failure.empty())
            fail(failure);
    }
    ~bench_service() { stop(); }
    bench_service(const bench_service&) = delete;
    bench_service& operator=(const bench_service&) = delete;

    void start() {
        if (!StartServiceW(service_.get(), 0, nullptr))
            fail("StartService failed: " + std::to_string(GetLastError()));
    }
    void stop() { service_.stop(60000); }
    DWORD process_id() const { return service_.process_id(); }

private:
    test::installed_service service_;
};

// Until the server has seen the verified request of a connect.
void await_authorised(test_auth_server& server, anomaly_log& checks) {
    const auto exchange = records(server, 2, 30000);
    if (exchange.size() != 2 || !contains(exchange[1], "\"verified\":true"))
        checks.note("the connect was not answered and verified");
}

// Asks the program's window to close as "Выход" does, and waits for it to end.
void close_program(test::process& p) {
    if (const HWND main = test::window_of(p.id(), MAIN_WINDOW_CLASS))
        PostMessageA(main, WM_CLOSE, 0, 0);
    if (!p.wait_exit(30000))
        p.kill();
}

// ---- idle cost of another process ----

// Wine runs a Windows process as a Linux process whose arguments are the Windows ones, without
// quotes: the one whose command line holds `text` (the bench tree's path is this run's own).
std::string linux_process(const std::string& text) {
    std::vector<std::string> matches;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    do {
        const std::string pid = found.cFileName;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = read_file("Z:\\proc\\" + pid + "\\cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos)
            matches.push_back(pid);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return matches.size() == 1 ? matches[0] : std::string();
}

// Time on the CPU (ns) and times scheduled in, over all of a process's threads.
struct schedule {
    double run_ns = 0;
    double timeslices = 0;
};

schedule process_schedule(const std::string& pid) {
    schedule total;
    WIN32_FIND_DATAA found;
    const std::string tasks = "Z:\\proc\\" + pid + "\\task\\";
    const HANDLE search = FindFirstFileA((tasks + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return total;
    do {
        if (found.cFileName[0] == '.')
            continue;
        double run = 0, wait = 0, slices = 0;
        const std::string text = read_file(tasks + found.cFileName + "\\schedstat");
        if (std::sscanf(text.c_str(), "%lf %lf %lf", &run, &wait, &slices) == 3) {
            total.run_ns += run;
            total.timeslices += slices;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return total;
}

// GetProcessMemoryInfo's PrivateUsage (or the commit charge where Wine leaves it 0).
double private_bytes(DWORD process_id) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (!process)
        return 0;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    double bytes = 0;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters))
        bytes = static_cast<double>(counters.PrivateUsage ? counters.PrivateUsage
                                                          : counters.PagefileUsage);
    CloseHandle(process);
    return bytes;
}

// Watches an authorised process for `seconds`, from half a period after its authorization so
// that every renewal lies inside: seconds in which it ran at all (runs of them count once),
// its CPU time, its private bytes at the end, and the renewals the server saw.
void idle_cost(const char* id, const std::string& command_text, DWORD process_id, int seconds,
               test_auth_server& server) {
    pump_until([] { return false; }, 10000); // half the default period
    records(server, 0, 1000);
    const std::string pid = linux_process(command_text);
    if (pid.empty())
        fail(std::string(id) + ": cannot tell the process among the Linux processes");
    const double t_start = now_us();
    const schedule start = process_schedule(pid);
    double previous = start.timeslices;
    int episodes = 0;
    bool woke_before = false;
    for (int second = 1; second <= seconds; ++second) {
        pump_until([] { return false; },
                   static_cast<DWORD>(std::max(0.0, t_start + second * 1e6 - now_us()) / 1000));
        const double now = process_schedule(pid).timeslices;
        const bool woke = now != previous;
        episodes += woke && !woke_before;
        woke_before = woke;
        previous = now;
    }
    const schedule end = process_schedule(pid);
    const double t_end = now_us();
    int passes = 0;
    for (const auto& r : records(server, 0, 1000))
        passes += !contains(r, "\"disconnect\":true");
    result(id)
        .number("seconds", (t_end - t_start) / 1e6)
        .number("wake_episodes", episodes)
        .number("timeslices", end.timeslices - start.timeslices)
        .number("cpu_ms", (end.run_ns - start.run_ns) / 1e6)
        .number("private_bytes", private_bytes(process_id))
        .number("passes", passes);
}

} // namespace

int run_service_mode(int repetitions, int idle_seconds) {
    // The per-user program: the user's settings point at the server, with saved credentials.
    program_served run;

    std::vector<double> user_us, service_us;
    anomaly_log user_checks, service_checks;
    // The per-user program first: once the service is installed, a build with front ends
    // would start a front end instead.
    for (int i = -1; i < repetitions; ++i) { // the first round warms up
        const double t0 = now_us();
        test::process p(run.program, "--tray --connect", run.folder);
        await_authorised(run.server, user_checks);
        if (i >= 0)
            user_us.push_back(now_us() - t0);
        close_program(p);
        records(run.server, 0, 1000);
    }
    {
        test::process p(run.program, "--tray --connect", run.folder);
        await_authorised(run.server, user_checks);
        idle_cost("idle_user", run.program + " --tray --connect", p.id(), idle_seconds, run.server);
        close_program(p);
        records(run.server, 0, 1000);
    }
    // A front end must not connect by itself: no credentials of the user's.
    test::settings::clear();
    test::settings::point_at(run.server.port());

    bench_service service(run.program, run.server.port());
    for (int i = -1; i < repetitions; ++i) {
        const double t0 = now_us();
        service.start();
        await_authorised(run.server, service_checks);
        if (i >= 0)
            service_us.push_back(now_us() - t0);
        service.stop();
        records(run.server, 0, 1000);
    }
    service.start();
    await_authorised(run.server, service_checks);

    // A front end shows the service's state: its main window with "Отключить" enabled. A build
    // without front ends starts a copy of its own, which stays idle without credentials.
    {
        const double t0 = now_us();
        test::process p(run.program, "", run.folder);
        HWND main = nullptr;
        const bool shown = pump_until(
            [&] {
                main = main ? main : test::window_of(p.id(), MAIN_WINDOW_CLASS);
                return main && IsWindowEnabled(GetDlgItem(main, IDC_DISCONNECT));
            },
            20000, 10);
        const double us = now_us() - t0;
        if (shown)
            result("front_end_start").numbers("samples_us", {us});
        else
            result("front_end_start")
                .text("skipped", "the program started beside the service did not show its "
                                 "state within 20 s: this build has no front end");
        close_program(p);
    }
    idle_cost("idle_service", run.program + " --service", service.process_id(), idle_seconds,
              run.server);

    test::settings::clear();
    result("service_start")
        .numbers("samples_us", service_us)
        .number("anomalies", service_checks.anomalies)
        .text("first_anomaly", service_checks.first);
    result("user_start")
        .numbers("samples_us", user_us)
        .number("anomalies", user_checks.anomalies)
        .text("first_anomaly", user_checks.first);
    return 0;
}

} // namespace bench
