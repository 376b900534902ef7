// The service mode against the per-user program, in one run: start to `authorised`, a front
// end's start to showing the service's state, and the idle cost of each process.
#pragma once

namespace bench {

// REPETITIONS starts of each (StartService; "AuthClient.exe --tray --connect") to the server's
// verified request, one front end start (when the build has front ends), and IDLE_SECONDS of
// each process authorised: wake-ups, CPU time and private bytes.
int run_service_mode(int repetitions, int idle_seconds);

} // namespace bench
