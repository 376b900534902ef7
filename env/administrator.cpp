/*
 * Builds the built-in Administrators SID and asks whether this process's token holds it enabled.
 */
#include "env/administrator.h"

#include <windows.h>

namespace env {

bool is_administrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    // A failure of either call answers false; `member` is read only after both succeed.
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

} // namespace env
