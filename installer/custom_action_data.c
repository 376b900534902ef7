/*
 * Copies the deferred action's CustomActionData into the caller's buffer, treating an empty value
 * as failure.
 */
#include "custom_action_data.h"

#include <msiquery.h>

BOOL read_custom_action_data(MSIHANDLE install, wchar_t* text, DWORD capacity) {
    DWORD size = capacity;
    text[0] = L'\0';
    return MsiGetPropertyW(install, L"CustomActionData", text, &size) == ERROR_SUCCESS &&
           text[0] != L'\0';
}
