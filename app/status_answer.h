// What "--status" answers for a client state, whoever holds the state (the window of this
// session or the service): the first word for scripts and the exit code.
#pragma once

const wchar_t* state_word(int state);
int status_exit_code(int state);
