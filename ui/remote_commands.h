// The main window's side of the command starts: it answers their WM_COPYDATA and describes the
// client's state in the one line they print.
#pragma once

#include "auth/state.h"

#include <windows.h>

#include <string>

// Handles one request: checks it like any input from another program, carries out the command
// as the window's own buttons and menu would, sends the line to `reply_to` and returns the
// value for WM_COPYDATA's result (0 for anything that is not a request).
LRESULT answer_remote_command(HWND window, HWND reply_to, const COPYDATASTRUCT* data);

// The window has initialised itself: from now on requests are carried out. Before, they are
// left unanswered (the initialisation may take sent messages while it waits for the
// notification area), and the command start asks again.
void accept_remote_commands();

// The client reported `state`: remembered with the time, for "since when".
void note_client_state(auth::client_state state);

// "authorised сервер HOST:PORT, TCP, с DATE", and for `error` the reason as the tray tip says
// (in the other states the last failure, when there was one).
std::wstring state_line();
// The same details after another first word.
std::wstring details_line(const wchar_t* word);
