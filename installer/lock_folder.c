/* The MSI package's deferred custom action LockFolder: sets the installation folder's owner and
   access list (folder_permissions.h), replacing whatever it inherited. Its CustomActionData is
   the folder. Runs with the installer's rights, before the files are installed, so that they
   inherit the list; a failure fails the installation rather than leave the folder open. */
#include "custom_action_data.h"
#include "folder_permissions.h"

#include <windows.h>

#include <aclapi.h>
#include <msi.h>
#include <sddl.h>

static DWORD lock(const wchar_t* folder) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    PACL dacl = NULL;
    PSID owner = NULL;
    BOOL present = FALSE, defaulted = FALSE;
    DWORD error;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(INSTALL_FOLDER_SDDL, SDDL_REVISION_1,
                                                              &descriptor, NULL))
        return GetLastError();
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
        error = ERROR_INVALID_SECURITY_DESCR;
    else
        error = SetNamedSecurityInfoW((wchar_t*)folder, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                      owner, NULL, dacl, NULL);
    LocalFree(descriptor);
    return error;
}

__declspec(dllexport) UINT __stdcall LockFolder(MSIHANDLE install) {
    wchar_t folder[MAX_PATH + 1];
    if (!read_custom_action_data(install, folder, MAX_PATH + 1))
        return ERROR_INSTALL_FAILURE;
    return lock(folder) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
