/* Reads back the owner and the access list of a file or folder as the system keeps them:

       folder_acl.exe PATH   ->   owner SID           (for example "owner BA")
                                  protected 0|1       (1: nothing inherited from the parent)
                                  ace TEXT            (one a line, in SDDL: "(A;OICI;FA;;;SY)")

   Exit code 0 when it could read them, 2 when not. */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    wchar_t* text = NULL;
    const wchar_t* dacl;
    const wchar_t* ace;
    if (argc != 2)
        return 2;
    if (GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, NULL, NULL,
                              NULL, NULL, &descriptor) != ERROR_SUCCESS)
        return 2;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, NULL)) {
        LocalFree(descriptor);
        return 2;
    }
    /* "O:BAD:PAI(A;...)(A;...)": the owner up to "D:", then the list's flags and its entries. */
    dacl = wcsstr(text, L"D:");
    if (!dacl || wcsncmp(text, L"O:", 2)) {
        LocalFree(text);
        LocalFree(descriptor);
        return 2;
    }
    wprintf(L"owner %.*ls\n", (int)(dacl - text - 2), text + 2);
    wprintf(L"protected %d\n", (control & SE_DACL_PROTECTED) ? 1 : 0);
    for (ace = wcschr(dacl, L'('); ace; ace = wcschr(ace + 1, L'(')) {
        const wchar_t* end = wcschr(ace, L')');
        if (!end)
            break;
        wprintf(L"ace %.*ls\n", (int)(end - ace + 1), ace);
    }
    LocalFree(text);
    LocalFree(descriptor);
    return 0;
}
