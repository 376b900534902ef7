#include "app/status_answer.h"

#include "app/command_line.h"
#include "auth/messages.h"

const wchar_t* state_word(int state) {
    switch (state) {
    case auth::authorised:
        return L"authorised";
    case auth::busy:
        return L"busy";
    case auth::error:
        return L"error";
    default:
        return L"idle";
    }
}

int status_exit_code(int state) {
    switch (state) {
    case auth::authorised:
        return exit_authorised;
    case auth::busy:
        return exit_busy;
    case auth::error:
        return exit_error;
    default:
        return exit_idle;
    }
}
