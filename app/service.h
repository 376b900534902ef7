// "--service": the program as the service control manager starts it. The worker runs for the
// whole computer with the computer's settings and the service's saved credentials; no window.
#pragma once

// The service's name for the service control manager.
constexpr const wchar_t* service_name = L"AuthClient";
// The service's pipe, which its front ends open.
constexpr const wchar_t* service_pipe_name = L"\\\\.\\pipe\\AuthClient";

// Hands the process to the service control manager; returns the process's exit code once the
// service has stopped (1 when the process was not started as a service).
int run_service();
