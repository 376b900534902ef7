/* The MSI package's deferred custom actions of the service mode (the property SERVICE=1): the
   computer's service AuthClient, which runs "AuthClient.exe --service" from boot on.

     StopService    CustomActionData "keep" or "delete": stops the service, if there is one,
                    before files are replaced or removed, and deletes it unless it stays
     SetUpService   CustomActionData the installation folder: creates the service (or points
                    the one that was kept at this folder) and starts it
     RemoveService  the rollback of SetUpService: stops and deletes it

   They run with the installer's rights (LocalSystem), not as the user. */
#include "custom_action_data.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <stdio.h>
#include <wchar.h>

#define SERVICE_NAME L"AuthClient"
#define SERVICE_DISPLAY_NAME L"Клиент авторизации"
#define SERVICE_DESCRIPTION                                                                                                                                                  \
    L"Держит доступ компьютера в Интернет открытым до входа в систему и для всех пользователей. " \
    L"Программа «Клиент авторизации» в сеансе пользователя показывает её состояние."

/* A line in the installation's log (msiexec /l*v). */
static void note(MSIHANDLE install, const wchar_t* text, DWORD error) {
    wchar_t line[256];
    swprintf(line, 256, L"AuthClient service: %ls (%lu)", text, (unsigned long)error);
    MSIHANDLE record = MsiCreateRecord(1);
    if (!record)
        return;
    MsiRecordSetStringW(record, 0, line);
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

/* Stops the service and waits, boundedly, until it has stopped and its process has ended, so
   that its file can be replaced. While it stops it sends the server its disconnect request,
   which it allows itself some 10 s for. */
static void stop(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    HANDLE process = NULL;
    for (int tries = 0; tries < 150; ++tries) { /* 30 s */
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&status, sizeof status,
                                  &needed))
            break;
        if (!process && status.dwProcessId)
            process = OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId);
        if (status.dwCurrentState == SERVICE_STOPPED)
            break;
        /* A service that is still starting refuses the control: it is asked again. */
        if (status.dwCurrentState != SERVICE_STOP_PENDING) {
            SERVICE_STATUS ignored;
            ControlService(service, SERVICE_CONTROL_STOP, &ignored);
        }
        Sleep(200);
    }
    if (process) {
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

static SC_HANDLE open_manager(void) {
    return OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
}

/* Stops the service if there is one, and deletes it when asked. */
static UINT stop_service(MSIHANDLE install, BOOL remove) {
    SC_HANDLE manager = open_manager();
    if (!manager) {
        note(install, L"no access to the service control manager", GetLastError());
        return ERROR_SUCCESS; /* there is nothing of ours to stop then */
    }
    SC_HANDLE service = OpenServiceW(manager, SERVICE_NAME, SERVICE_ALL_ACCESS);
    if (service) {
        stop(service);
        if (remove && !DeleteService(service))
            note(install, L"DeleteService failed", GetLastError());
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ERROR_SUCCESS;
}

__declspec(dllexport) UINT __stdcall StopService(MSIHANDLE install) {
    wchar_t data[16];
    read_custom_action_data(install, data, 16);
    return stop_service(install, wcscmp(data, L"keep") != 0);
}

__declspec(dllexport) UINT __stdcall RemoveService(MSIHANDLE install) {
    return stop_service(install, TRUE);
}

/* The description and a restart a minute after a crash (three times a day); neither is worth
   failing the installation for. */
static void describe(SC_HANDLE service) {
    SERVICE_DESCRIPTIONW description = {(wchar_t*)SERVICE_DESCRIPTION};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    SC_ACTION restart[3] = {
        {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure = {86400, NULL, NULL, 3, restart};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
}

__declspec(dllexport) UINT __stdcall SetUpService(MSIHANDLE install) {
    wchar_t folder[MAX_PATH + 1];
    if (!read_custom_action_data(install, folder, MAX_PATH + 1))
        return ERROR_INSTALL_FAILURE;
    /* Quoted: Program Files has a blank. INSTALLDIR ends with a backslash. */
    wchar_t command[MAX_PATH + 64];
    swprintf(command, MAX_PATH + 64, L"\"%ls%lsAuthClient.exe\" --service", folder,
             folder[wcslen(folder) - 1] == L'\\' ? L"" : L"\\");

    SC_HANDLE manager = open_manager();
    if (!manager) {
        note(install, L"no access to the service control manager", GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    /* One kept from before is reconfigured: a deleted one of the same name may only be marked
       for deletion while anything holds it open, and a new one cannot be made until then. */
    SC_HANDLE service = OpenServiceW(manager, SERVICE_NAME, SERVICE_ALL_ACCESS);
    if (service) {
        if (!ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command, NULL, NULL, NULL, NULL, NULL,
                                  SERVICE_DISPLAY_NAME)) {
            note(install, L"ChangeServiceConfig failed", GetLastError());
            CloseServiceHandle(service);
            service = NULL;
        }
    } else {
        service =
            CreateServiceW(manager, SERVICE_NAME, SERVICE_DISPLAY_NAME, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                           command, NULL, NULL, NULL, NULL /* LocalSystem */, NULL);
        if (!service)
            note(install, L"CreateService failed", GetLastError());
    }
    UINT result = ERROR_INSTALL_FAILURE;
    if (service) {
        describe(service);
        if (StartServiceW(service, 0, NULL) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)
            result = ERROR_SUCCESS;
        else
            note(install, L"StartService failed", GetLastError());
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}
