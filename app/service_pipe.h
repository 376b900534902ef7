// The service's pipe: its instances with their explicit DACL, and who is at the other end.
#pragma once

#include "support/win_handle.h"

#include <windows.h>

#include <string>

namespace service {

// SYSTEM and Administrators: full access. Interactive users: read and write, but not
// FILE_CREATE_PIPE_INSTANCE (FILE_GENERIC_READ | FILE_GENERIC_WRITE without FILE_APPEND_DATA),
// so none of them can serve an instance of the service's name. Nobody else; nothing inherited.
// Front ends served at once, one instance each; the next one waits for a free instance.
constexpr DWORD max_front_ends = 16;

constexpr const wchar_t* pipe_dacl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019b;;;IU)";

// A new instance of the service's pipe, overlapped, in message mode both ways, local clients
// only. `first`: no instance of the service's holds the name, which must then not exist at all
// (FILE_FLAG_FIRST_PIPE_INSTANCE). An invalid handle on failure, with the system's error in
// `error`.
unique_handle create_pipe_instance(bool first, DWORD& error);

// Whether the error of a first instance means that another process holds the name: Windows
// says ERROR_ACCESS_DENIED, Wine ERROR_PIPE_BUSY.
bool name_taken(DWORD error);

// Whether a pipe of the service's name exists, found without connecting to it (a server of a
// fake pipe would get a client to impersonate). Asked before a first instance is created:
// Wine does not refuse FILE_FLAG_FIRST_PIPE_INSTANCE beside another process's instances.
bool name_exists();

// Who sent the message just read from `pipe`, found by impersonating the client for a moment.
struct caller {
    bool known = false; // the impersonation worked
    bool admin = false; // a member of Administrators
    std::string name;   // DOMAIN\\name of the user, for the log
};
caller identify(HANDLE pipe);

// The user (DOMAIN\name) whose process is at the other end of `pipe`, for the log; empty when
// the system will not tell.
std::string client_user(HANDLE pipe);

} // namespace service
