/* The CustomActionData of a deferred custom action: the only property such an action may read,
   which the package sets for it to the text it needs. */
#pragma once

#include <windows.h>

#include <msi.h>

/* Copies it into `text`, which holds `capacity` characters; FALSE when it cannot be read or is
   empty. */
BOOL read_custom_action_data(MSIHANDLE install, wchar_t* text, DWORD capacity);
