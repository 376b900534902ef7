/*
 * Maps a client state to the word that "--status" prints and to its exit code. Every state not
 * listed explicitly is reported as idle.
 */
#include "app/status_answer.h"

#include "app/command_line.h"
#include "auth/state.h"

const wchar_t* state_word(auth::client_state state) {
    switch (state) {
    case auth::client_state::authorised:
        return L"authorised";
    case auth::client_state::busy:
        return L"busy";
    case auth::client_state::error:
        return L"error";
    // idle and any other enumerator land here.
    default:
        return L"idle";
    }
}

int status_exit_code(auth::client_state state) {
    switch (state) {
    case auth::client_state::authorised:
        return exit_authorised;
    case auth::client_state::busy:
        return exit_busy;
    case auth::client_state::error:
        return exit_error;
    default:
        return exit_idle;
    }
}
