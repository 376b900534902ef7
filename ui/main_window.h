// The main window: a modeless dialog from template IDD_MAIN of the class MAIN_WINDOW_CLASS
// (res/resource.h), which the application registers.
#pragma once

#include <windows.h>

// What is read of a login or password field: 253 characters and the terminating zero.
constexpr int field_buffer_bytes = 254;

// How long the close waits for the worker's goodbye to the server; at the end of the session,
// which the system gives about 5 s, less.
constexpr int close_wait_ms = 5000;
constexpr int session_end_wait_ms = 3000;

INT_PTR CALLBACK DlgProcMain(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
