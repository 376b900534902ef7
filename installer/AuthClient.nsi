; Setup of the auth client for 64-bit Windows.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DEXE=/path/AuthClient.exe \
;            -DOUTFILE=/path/AuthClient-X.Y.Z-setup.exe installer/AuthClient.nsi
;
; The scripts build it through build_setup (scripts/lib.sh), which also passes the company
; (-DCOMPANY, -DCOPYRIGHT) and, when signing is set up, -DSIGN=scripts/sign.sh: that signs
; the uninstaller before it is packed and the setup once it is written.
;
; Installs for the current user by default (%LOCALAPPDATA%\Programs\AuthClient, no
; administrator rights), or for all users (Program Files, administrators only) by choice on
; the first page or with /AllUsers. Silent switches:
;   setup:     /S  /CurrentUser  /AllUsers  /D=FOLDER (last, unquoted)
;              /AUTH_SERVER=  /AUTH_PORT=  /AUTH_PROTOCOL=  /AUTH_TYPE=  /RECONNECT_PERIOD=
;              /LINK_PERSONAL=  (for all users only: the computer's default settings)
;              /Service, /Service=0  (for all users only: run as the computer's service, or not)
;   uninstall: /S  /REMOVESETTINGS  _?=FOLDER (last: runs in place and waits)
; The uninstaller always removes the autostart value and the service; the user's settings and
; saved password (and the service's) go only when asked (the check box on its second page, or
; /REMOVESETTINGS).

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "pass the version: -DVERSION=x.y.z"
!endif
!ifndef EXE
  !error "pass the program: -DEXE=path/AuthClient.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "AuthClient-${VERSION}-setup.exe"
!endif
!ifndef ICON
  !define ICON "../res/icons/app.ico" ; makensis works in the script's folder
!endif
!ifndef COPYRIGHT
  !define COPYRIGHT " "
!endif
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define APP_NAME "Клиент авторизации"
!define EXE_NAME "AuthClient.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AuthClient"
!define SETTINGS_KEY "Software\Auth Client"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "AuthClient"
; The class of the program's main window, by which a running copy is found: read from the
; header that the program and its resources are built with.
!searchparse /file "${__FILEDIR__}/../res/resource.h" '#define MAIN_WINDOW_CLASS "' MAIN_WINDOW_CLASS '"'
; The MSI package's UpgradeCode, read from its source: the package installs for all users into
; the same folder, so an all-users installation here must not go over it.
!searchparse /file "${__FILEDIR__}/AuthClient.wxs" 'UpgradeCode="' MSI_UPGRADE_CODE '"'
; The access list of an all-users folder, shared with the MSI package's custom action.
!searchparse /file "${__FILEDIR__}/folder_permissions.h" '#define INSTALL_FOLDER_SDDL L"' INSTALL_FOLDER_SDDL '"'

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${APP_NAME} ${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${COPYRIGHT}"
!ifdef COMPANY
  VIAddVersionKey /LANG=1049 "CompanyName" "${COMPANY}"
!endif

; Administrators may choose either mode; everybody else installs for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "AuthClient"
; An earlier all-users installation makes all users the default for an administrator.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_FUNCTION OnInstallModeChosen
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The finish page never starts the program with the setup's administrator rights.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
Page custom ServicePageShow ServicePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

Var CommandLineDir ; /D=FOLDER, which the install mode must not overwrite
Var ServiceSwitch  ; "1" for /Service, "0" for /Service=0, "" when not given
Var ServiceWanted  ; "1" or "0" once decided: the page's check box, else the switch
Var ServiceBox

; Asks a running copy to close the way its own "Выход" does (it saves its choices and says
; goodbye to the server), then waits until it is gone, so that its file can be replaced.
!macro CLOSE_RUNNING_FUNCTION UN
Function ${UN}CloseRunning
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  StrCmp $0 0 closed
  DetailPrint "Закрытие запущенной программы ${APP_NAME}"
ask:
  ; The program waits up to 5 s for its worker while it closes.
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=10000
  StrCpy $1 0
wait:
  Sleep 200
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  StrCmp $0 0 gone
  IntOp $1 $1 + 1
  IntCmp $1 75 0 wait
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "Программа ${APP_NAME} не закрылась. Закройте её и нажмите «Повтор»." \
    /SD IDCANCEL IDRETRY ask
  SetErrorLevel 2
  Abort "Программа ${APP_NAME} ещё запущена."
gone:
  Sleep 500 ; the window goes with the process: give the process time to release its file
closed:
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_FUNCTION ""
!insertmacro CLOSE_RUNNING_FUNCTION "un."

; The MSI package and an all-users installation of this setup would share Program Files'
; folder, shortcut and program: each would remove the other's files. Administrators use one.
Function RefuseOverMsi
  System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r1) i .r0'
  StrCmp $0 0 0 done
  MessageBox MB_OK|MB_ICONSTOP \
    "Программа ${APP_NAME} уже установлена для всех пользователей из пакета MSI. Обновляйте \
её новым пакетом MSI или удалите её в «Программах и компонентах»." \
    /SD IDOK
  SetErrorLevel 2
  Quit
done:
FunctionEnd

; An all-users folder may be any folder (/D=), one that every user can write to among them (a
; new folder under C:\ inherits that): its owner and access list are set, not inherited, before
; the program goes in, so that nobody but an administrator can put a file beside it. The
; installation stops rather than leave the folder open.
Function LockInstallFolder
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${INSTALL_FOLDER_SDDL}", i 1, *p .r1, p 0) i .r0'
  StrCmp $0 0 failed
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i .r0'
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r5, *i .r4) i .r6'
  ${If} $0 <> 0
  ${AndIf} $2 <> 0
  ${AndIf} $6 <> 0
    ; SE_FILE_OBJECT; OWNER_, DACL_ and PROTECTED_DACL_SECURITY_INFORMATION
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000005, p r5, p 0, p r3, p 0) i .r0'
  ${Else}
    StrCpy $0 1
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r1)'
  StrCmp $0 0 done
failed:
  MessageBox MB_OK|MB_ICONSTOP "Не удалось установить права доступа к папке $INSTDIR." /SD IDOK
  SetErrorLevel 2
  Quit
done:
FunctionEnd

Function OnInstallModeChosen
  ${If} $CommandLineDir != ""
    StrCpy $INSTDIR $CommandLineDir
    Return
  ${EndIf}
  ; Installing again goes to the folder of the earlier installation in the same mode.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; An elevated setup (whose rights a program it starts would inherit) hands the start to
; Explorer, the signed-in user's shell, which starts the program with that user's own rights.
Function StartProgram
  ${If} $MultiUser.Privileges == "Admin"
  ${OrIf} $MultiUser.Privileges == "Power"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE_NAME}"'
  ${Else}
    Exec '"$INSTDIR\${EXE_NAME}"'
  ${EndIf}
FunctionEnd

; Without a shell to hand it to, an elevated setup offers no start at all.
Function FinishPageShow
  ${If} $MultiUser.Privileges == "Admin"
  ${OrIf} $MultiUser.Privileges == "Power"
    FindWindow $0 "Shell_TrayWnd"
    ${If} $0 == 0
      SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
      ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $CommandLineDir $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/Service" $1
  ${IfNot} ${Errors}
    StrCpy $ServiceSwitch 1
    ${If} $1 == "=0"
      StrCpy $ServiceSwitch 0
    ${EndIf}
  ${EndIf}
  ; A silent per-user setup has nobody to tell that the service was left out: it stops.
  ${If} ${Silent}
  ${AndIf} $ServiceSwitch == 1
  ${AndIf} $MultiUser.InstallMode != "AllUsers"
    MessageBox MB_OK|MB_ICONSTOP \
      "Службу можно установить только для всех пользователей: добавьте /AllUsers." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

;--------------------------------------------------------------------------------------------
; The computer's default settings. For all users, /AUTH_SERVER=... and the like are written
; into HKLM\Software\Auth Client, where the program reads them after a policy and the user's
; own value; a switch left out leaves the value as it is (an upgrade keeps it). The uninstall
; key notes each value written, so that removal deletes those and not what an administrator
; wrote there by hand.

!define MACHINE_KEY "Software\Auth Client"

; The value of the switch /NAME=VALUE ($R8 holds "NAME=") in the setup's parameters ($R9, with
; a blank in front), up to the next " /", so that an address keeps its slashes; quotes around
; it go. Sets the error flag when the switch is absent. Returns the value in $R0.
Function MachineSwitch
  StrCpy $R4 " /$R8"
  StrLen $R3 $R4
  StrLen $R2 $R9
  StrCpy $R6 0
  find:
    IntCmp $R6 $R2 absent 0 absent
    StrCpy $R5 $R9 $R3 $R6
    StrCmp $R5 $R4 found ; without regard to case
    IntOp $R6 $R6 + 1
    Goto find
  found:
    IntOp $R6 $R6 + $R3
    StrCpy $R7 $R6
  scan:
    IntCmp $R7 $R2 cut 0 cut
    StrCpy $R5 $R9 2 $R7
    StrCmp $R5 " /" cut
    IntOp $R7 $R7 + 1
    Goto scan
  cut:
    IntOp $R5 $R7 - $R6
    StrCpy $R0 $R9 $R5 $R6
  trim:
    StrCpy $R5 $R0 1 -1
    StrCmp $R5 " " 0 unquote
    StrCpy $R0 $R0 -1
    Goto trim
  unquote:
    StrCpy $R5 $R0 1
    StrCmp $R5 '"' 0 done
    StrCpy $R0 $R0 "" 1
    StrCpy $R5 $R0 1 -1
    StrCmp $R5 '"' 0 done
    StrCpy $R0 $R0 -1
  done:
    ClearErrors
    Return
  absent:
    SetErrors
FunctionEnd

!macro MACHINE_DEFAULT NAME
  StrCpy $R8 "${NAME}="
  Call MachineSwitch
  ${IfNot} ${Errors}
  ${AndIf} $R0 != "" ; as an empty MSI property: not given
    WriteRegStr HKLM "${MACHINE_KEY}" "${NAME}" $R0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MachineDefault.${NAME}" 1
  ${EndIf}
!macroend

!macro REMOVE_MACHINE_DEFAULT NAME
  ReadRegDWORD $R0 HKLM "${UNINSTALL_KEY}" "MachineDefault.${NAME}"
  ${If} $R0 == 1
    DeleteRegValue HKLM "${MACHINE_KEY}" "${NAME}"
  ${EndIf}
!macroend

!macro MACHINE_DEFAULTS MACRO
  !insertmacro ${MACRO} AUTH_SERVER
  !insertmacro ${MACRO} AUTH_PORT
  !insertmacro ${MACRO} AUTH_PROTOCOL
  !insertmacro ${MACRO} AUTH_TYPE
  !insertmacro ${MACRO} RECONNECT_PERIOD
  !insertmacro ${MACRO} LINK_PERSONAL
!macroend

Function WriteMachineDefaults
  ${GetParameters} $R9
  StrCpy $R9 " $R9"
  !insertmacro MACHINE_DEFAULTS MACHINE_DEFAULT
FunctionEnd

Function un.RemoveMachineDefaults
  !insertmacro MACHINE_DEFAULTS REMOVE_MACHINE_DEFAULT
  DeleteRegKey /ifempty HKLM "${MACHINE_KEY}"
FunctionEnd

;--------------------------------------------------------------------------------------------
; The service mode (all users only): the computer's service AuthClient runs the program with
; --service from boot on, before anyone logs on. The service itself is the record of the mode:
; an installation that has it keeps it unless told otherwise.

!define SERVICE_NAME "AuthClient"
!define SERVICE_DESCRIPTION "Держит доступ компьютера в Интернет открытым до входа в систему и для всех пользователей. Программа «${APP_NAME}» в сеансе пользователя показывает её состояние."
!define SC_MANAGER_ALL_ACCESS 0xF003F
!define SERVICE_ALL_ACCESS 0xF01FF
!define SERVICE_WIN32_OWN_PROCESS 0x10
!define SERVICE_AUTO_START 2
!define SERVICE_ERROR_NORMAL 1
!define SERVICE_STOPPED 1
!define SERVICE_STOP_PENDING 3

!macro SERVICE_FUNCTIONS UN
; Stops the service whose handle is in $9 and waits, boundedly, until it has stopped and its
; process is gone, so that its file can be replaced. A stopping service sends the server its
; disconnect request first (it allows itself some 10 s for that).
Function ${UN}StopServiceHandle
  System::Alloc 36 ; SERVICE_STATUS_PROCESS; SERVICE_STATUS is the first 28 bytes of it
  Pop $7
  StrCpy $6 0 ; the process, once known
  StrCpy $5 0
  query:
    System::Call 'advapi32::QueryServiceStatusEx(p r9, i 0, p r7, i 36, *i .r4) i .r0'
    StrCmp $0 0 stopped ; nothing to ask it: take it as stopped
    System::Call '*$7(i, i .r1, i, i, i, i, i, i .r2)'
    ${If} $6 == 0
    ${AndIf} $2 != 0
      System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r2) p .r6' ; SYNCHRONIZE
    ${EndIf}
    IntCmp $1 ${SERVICE_STOPPED} stopped
    ${If} $5 == 0
      DetailPrint "Остановка службы «${APP_NAME}»"
    ${EndIf}
    ; A service that is still starting refuses the control: it is asked again.
    ${If} $1 != ${SERVICE_STOP_PENDING}
      System::Call 'advapi32::ControlService(p r9, i 1, p r7) i .r0' ; SERVICE_CONTROL_STOP
    ${EndIf}
    IntOp $5 $5 + 1
    IntCmp $5 150 timeout ; 30 s
    Sleep 200
    Goto query
  timeout:
    DetailPrint "Служба «${APP_NAME}» не остановилась за 30 секунд."
  stopped:
  ${If} $6 != 0
    System::Call 'kernel32::WaitForSingleObject(p r6, i 10000) i .r0'
    System::Call 'kernel32::CloseHandle(p r6)'
  ${EndIf}
  System::Free $7
FunctionEnd

; Stops the service, if there is one, and deletes it when $0 is 1.
Function ${UN}StopService
  StrCpy $3 $0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_ALL_ACCESS}) p .r8'
  ${If} $8 != 0
    System::Call 'advapi32::OpenServiceW(p r8, w "${SERVICE_NAME}", i ${SERVICE_ALL_ACCESS}) p .r9'
    ${If} $9 != 0
      Call ${UN}StopServiceHandle
      ${If} $3 == 1
        DetailPrint "Удаление службы «${APP_NAME}»"
        System::Call 'advapi32::DeleteService(p r9) i .r0'
      ${EndIf}
      System::Call 'advapi32::CloseServiceHandle(p r9)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r8)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro SERVICE_FUNCTIONS ""
!insertmacro SERVICE_FUNCTIONS "un."

; $0: 1 when the service exists.
Function ServiceExists
  StrCpy $0 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p .r1' ; SC_MANAGER_CONNECT
  ${If} $1 != 0
    System::Call 'advapi32::OpenServiceW(p r1, w "${SERVICE_NAME}", i 4) p .r2' ; QUERY_STATUS
    ${If} $2 != 0
      StrCpy $0 1
      System::Call 'advapi32::CloseServiceHandle(p r2)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r1)'
  ${EndIf}
FunctionEnd

; Creates the service, or points the one of an earlier installation at this one, then starts
; it. Run after the files are in place. An existing service is reconfigured rather than
; deleted and made again: Windows only marks a service for deletion while anything (a services
; console, say) holds it open, and a new one of the same name cannot be made until then.
Function SetUpService
  StrCpy $3 '"$INSTDIR\${EXE_NAME}" --service' ; quoted: Program Files has a blank
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_ALL_ACCESS}) p .r8 ?e'
  Pop $0
  ${If} $8 == 0
    Goto failed
  ${EndIf}
  System::Call 'advapi32::OpenServiceW(p r8, w "${SERVICE_NAME}", i ${SERVICE_ALL_ACCESS}) p .r9'
  ${If} $9 == 0
    DetailPrint "Создание службы «${APP_NAME}»"
    ; LocalSystem (no account given)
    System::Call 'advapi32::CreateServiceW(p r8, w "${SERVICE_NAME}", w "${APP_NAME}", \
      i ${SERVICE_ALL_ACCESS}, i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, \
      i ${SERVICE_ERROR_NORMAL}, w r3, p 0, p 0, p 0, p 0, p 0) p .r9 ?e'
    Pop $0
  ${Else}
    DetailPrint "Настройка службы «${APP_NAME}»"
    System::Call 'advapi32::ChangeServiceConfigW(p r9, i ${SERVICE_WIN32_OWN_PROCESS}, \
      i ${SERVICE_AUTO_START}, i ${SERVICE_ERROR_NORMAL}, w r3, p 0, p 0, p 0, p 0, p 0, \
      w "${APP_NAME}") i .r1 ?e'
    Pop $0
    ${If} $1 == 0
      System::Call 'advapi32::CloseServiceHandle(p r9)'
      StrCpy $9 0
    ${EndIf}
  ${EndIf}
  ${If} $9 == 0
    System::Call 'advapi32::CloseServiceHandle(p r8)'
    Goto failed
  ${EndIf}

  ; The description (SERVICE_CONFIG_DESCRIPTION: one pointer to the text).
  System::Call '*(&w512 "${SERVICE_DESCRIPTION}") p .r5'
  System::Call '*(p r5) p .r4'
  System::Call 'advapi32::ChangeServiceConfig2W(p r9, i 1, p r4) i .r0'
  System::Free $4
  System::Free $5
  ; A crash restarts it after a minute, three times a day (SERVICE_CONFIG_FAILURE_ACTIONS,
  ; SC_ACTION_RESTART); the blank ints are the structure's padding on x64.
  System::Call '*(i 1, i 60000, i 1, i 60000, i 1, i 60000) p .r5'
  System::Call '*(i 86400, i 0, p 0, p 0, i 3, i 0, p r5) p .r4'
  System::Call 'advapi32::ChangeServiceConfig2W(p r9, i 2, p r4) i .r0'
  System::Free $4
  System::Free $5

  DetailPrint "Запуск службы «${APP_NAME}»"
  System::Call 'advapi32::StartServiceW(p r9, i 0, p 0) i .r1 ?e'
  Pop $0
  System::Call 'advapi32::CloseServiceHandle(p r9)'
  System::Call 'advapi32::CloseServiceHandle(p r8)'
  ${If} $1 == 0
  ${AndIf} $0 != 1056 ; ERROR_SERVICE_ALREADY_RUNNING
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "Служба «${APP_NAME}» установлена, но не запустилась (ошибка $0). Она запустится при \
следующей загрузке компьютера." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
  Return
failed:
  MessageBox MB_OK|MB_ICONSTOP "Не удалось установить службу «${APP_NAME}» (ошибка $0)." /SD IDOK
  SetErrorLevel 2
FunctionEnd

; Whether to run as the service: the page's choice, else /Service or /Service=0, else as the
; earlier installation did.
Function DecideService
  ${If} $ServiceWanted != ""
    Return
  ${EndIf}
  ${If} $ServiceSwitch != ""
    StrCpy $ServiceWanted $ServiceSwitch
  ${Else}
    Call ServiceExists
    StrCpy $ServiceWanted $0
  ${EndIf}
FunctionEnd

; The options page, for all users only: the service's check box.
Function ServicePageShow
  ${If} $MultiUser.InstallMode != "AllUsers"
    Abort
  ${EndIf}
  Call DecideService
  !insertmacro MUI_HEADER_TEXT "Параметры" "Как программа будет работать на этом компьютере."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateCheckbox} 0 0 100% 12u "&Работать как служба (до входа в систему)"
  Pop $ServiceBox
  ${If} $ServiceWanted == 1
    ${NSD_Check} $ServiceBox
  ${EndIf}
  ${NSD_CreateLabel} 12u 16u -12u 60u "Служба держит доступ компьютера в Интернет открытым \
с загрузки Windows, до входа в систему и для всех пользователей, с именем и паролем, \
сохранёнными для компьютера. Окно программы в сеансе пользователя показывает её состояние."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function ServicePageLeave
  ${NSD_GetState} $ServiceBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $ServiceWanted 1
  ${Else}
    StrCpy $ServiceWanted 0
  ${EndIf}
FunctionEnd

;--------------------------------------------------------------------------------------------

Section "Программа" SecProgram
  SectionIn RO
  ${If} $MultiUser.InstallMode == "AllUsers"
    Call RefuseOverMsi
    Call DecideService
    ; The running service holds the program's file: stopped first, and deleted when the
    ; computer goes back to the per-user mode.
    StrCpy $0 1
    ${If} $ServiceWanted == 1
      StrCpy $0 0
    ${EndIf}
    Call StopService
  ${ElseIf} $ServiceSwitch == 1
    MessageBox MB_OK|MB_ICONINFORMATION \
      "Службу можно установить только для всех пользователей: программа устанавливается \
без неё." /SD IDOK
  ${EndIf}
  Call CloseRunning
  SetOutPath "$INSTDIR"
  ${If} $MultiUser.InstallMode == "AllUsers"
    Call LockInstallFolder
  ${EndIf}
  File "/oname=${EXE_NAME}" "${EXE}"
!ifdef COMPANION ; authclient.com: cmd.exe and PowerShell wait for "AuthClient --status"
  File "/oname=authclient.com" "${COMPANION}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the program in its folder, where a log (LOG_LEVEL) is written.
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  ${If} $MultiUser.InstallMode == "AllUsers"
    Call WriteMachineDefaults
    ${If} $ServiceWanted == 1
      Call SetUpService
    ${EndIf}
  ${EndIf}
SectionEnd

Section "un.Программа" SecUnProgram
  SectionIn RO
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $0 1
    Call un.StopService
  ${EndIf}
  Call un.CloseRunning

  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\authclient.com"
  Delete "$INSTDIR\uninstall.exe"
  ; Run from its temporary copy, the uninstaller that started it may still be closing, and its
  ; file frees a moment later: on a busy computer several seconds later, so it is tried for up
  ; to 30 s; left behind, it would keep the folder. (Run in place, it cannot delete itself.)
  StrCmp "$EXEDIR" "$INSTDIR" uninstaller_deleted
  StrCpy $0 0
  uninstaller_in_use:
    IfFileExists "$INSTDIR\uninstall.exe" 0 uninstaller_deleted
    IntOp $0 $0 + 1
    IntCmp $0 300 uninstaller_deleted
    Sleep 100
    Delete "$INSTDIR\uninstall.exe"
    Goto uninstaller_in_use
  uninstaller_deleted:
  Delete "$INSTDIR\zerva_client_*.log"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"

  ; Autostart would start a program that is no longer there.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $MultiUser.InstallMode == "AllUsers"
    Call un.RemoveMachineDefaults
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Настройки и сохранённый пароль" SecUnSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${If} $MultiUser.InstallMode == "AllUsers"
    DeleteRegKey HKLM "${MACHINE_KEY}\Service" ; the service's login and password
    DeleteRegKey /ifempty HKLM "${MACHINE_KEY}"
  ${EndIf}
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ; The mode follows the installation that this uninstaller belongs to, not the user's rights.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    ${If} $MultiUser.Privileges != "Admin"
    ${AndIf} $MultiUser.Privileges != "Power"
      MessageBox MB_OK|MB_ICONSTOP \
        "Программа установлена для всех пользователей: удалить её может только администратор." \
        /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Call un.MultiUser.InstallMode.AllUsers
  ${Else}
    Call un.MultiUser.InstallMode.CurrentUser
  ${EndIf}

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnSettings} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
