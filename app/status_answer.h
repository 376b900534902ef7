// What "--status" answers for a client state, whoever holds the state (the window of this
// session or the service): the first word for scripts and the exit code.
#pragma once

#include "auth/state.h"

const wchar_t* state_word(auth::client_state state);
int status_exit_code(auth::client_state state);
