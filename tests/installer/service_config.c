/* Tells how the service control manager has the service AuthClient, one fact a line, texts in
   UTF-8:

       service_config.exe   ->   exists 0|1, and for an existing one: binary PATH, type N,
                                 start N, account NAME, display NAME, state N,
                                 description 0|1, process N (its process id, 0 when none)
       service_config.exe PID   ->   alive 0|1 (whether that process still runs)

   Exit code 0; 2 when the service control manager cannot be opened. */
#include <windows.h>

#include <stdio.h>

static void say(const char* name, const wchar_t* text) {
    char utf8[2048] = "";
    if (text)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    printf("%s %s\n", name, utf8);
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 1) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)_wtoi(argv[1]));
        printf("alive %d\n", process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT);
        if (process)
            CloseHandle(process);
        return 0;
    }
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    if (!manager)
        return 2;
    SC_HANDLE service =
        OpenServiceW(manager, L"AuthClient", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    printf("exists %d\n", service != NULL);
    if (service) {
        static BYTE buffer[8192];
        DWORD needed = 0;
        QUERY_SERVICE_CONFIGW* config = (QUERY_SERVICE_CONFIGW*)buffer;
        if (QueryServiceConfigW(service, config, sizeof buffer, &needed)) {
            say("binary", config->lpBinaryPathName);
            printf("type %lu\nstart %lu\n", config->dwServiceType, config->dwStartType);
            say("account", config->lpServiceStartName);
            say("display", config->lpDisplayName);
        }
        SERVICE_STATUS_PROCESS status;
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&status, sizeof status,
                                 &needed))
            printf("state %lu\nprocess %lu\n", status.dwCurrentState, status.dwProcessId);
        SERVICE_DESCRIPTIONW* description = (SERVICE_DESCRIPTIONW*)buffer;
        printf("description %d\n", QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer,
                                                        sizeof buffer, &needed) &&
                                       description->lpDescription && description->lpDescription[0]);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return 0;
}
