// Identifiers of the program's resources and its main window's class, shared by the resource
// script, the code and the tests.
#pragma once

// String table
#define IDS_APP_NAME 40000         // "Клиент авторизации"
#define IDS_VERSION 40001          // AUTHCLIENT_VERSION
#define IDS_DEFAULT_SERVER 40002   // default AUTH_SERVER
#define IDS_DEFAULT_PORT 40003     // "777"
#define IDS_DEFAULT_PROTOCOL 40004 // "6"
#define IDS_DEFAULT_TYPE 40005     // "2"
#define IDS_DEFAULT_PERIOD 40006   // "20"
#define IDS_PROPERTIES 40009       // "Свойства"
#define IDS_PRODUCT_LINE 40010     // "Клиент авторизации для АСР Zerva"
#define IDS_DEFAULT_LINK 40011     // default LINK_PERSONAL
#define IDS_AUTH_TYPES 40012       // the three identification texts, one per line
#define IDS_PROTOCOLS 40013        // "TCP\nUDP"
#define IDS_NO_CHALLENGE 40030     // a first connect whose answers bring no challenge
// What a screen reader reads for the state picture and the warning badge.
#define IDS_STATE_IDLE 40080 // "Интернет не подключен", also in the error state
#define IDS_STATE_BUSY 40081 // "Подключение…"
#define IDS_STATE_AUTHORISED 40082 // "Интернет подключен"
#define IDS_STATE_STOPPING 40083   // "Отключение…": busy after a running state
#define IDS_RENEWAL_FAILED 40084   // the badge, when the failure gives no reason
#define IDS_SET_BY_ADMIN 40060     // the properties' line under values a policy enforces
// Lines of the command starts and the support report
#define IDS_SERVER_WORD 40040     // "сервер"
#define IDS_SINCE_WORD 40041      // "с"
#define IDS_NO_PASSWORD 40042     // refused: nothing to connect with
#define IDS_ALREADY_RUNNING 40043 // refused: connected or connecting already
#define IDS_NOT_CONNECTED 40044   // refused: nothing to disconnect or renew
#define IDS_NOT_RUNNING 40045     // no copy runs
#define IDS_NOT_DELIVERED 40046   // no answer within the time
#define IDS_CLOSING 40047         // refused: the copy is closing
#define IDS_REPORT_SAVED 40048    // the report was written
#define IDS_REPORT_FAILED 40049   // the report could not be written
#define IDS_REPORT_FILTER 40050   // the save dialog's file types
#define IDS_LAST_FAILURE 40051    // "последняя ошибка"
// "--service-credentials"
#define IDS_SERVICE_CREDENTIALS_SAVED 40110   // the service's login and password were saved
#define IDS_SERVICE_CREDENTIALS_DELETED 40111 // an empty password line removed them
#define IDS_SERVICE_NOT_ADMIN 40112           // refused: not an administrator
#define IDS_SERVICE_SAVING_FORBIDDEN 40113    // refused: DISABLE_SAVE_PASSWORD
#define IDS_SERVICE_NO_LOGIN 40114            // refused: a password without a login
#define IDS_SERVICE_CREDENTIALS_FAILED 40115  // the system would not store them
#define IDS_SERVICE_NOTHING_SAVED 40120 // refused over the pipe: the service has no saved login
#define IDS_SERVICE_PROTECTED 40121     // refused over the pipe: only administrators may
#define IDS_SERVICE_EMPTY_PASSWORD 40122 // refused over the pipe: a connect without a password

// The front end of the service.
#define IDS_SERVICE_UNAVAILABLE 40140  // the pipe is lost or the service is not running
#define IDS_SERVICE_IMPOSTOR 40141     // the pipe's server is not the service
#define IDS_SERVICE_NOT_RUNNING 40142  // a command start: the service does not answer
#define IDS_SERVICE_SETTINGS_NOTE 40143 // the properties: only administrators change them

// ---- Dialogs, menu, bitmaps and icons ----

// Icons
#define IDI_APP 102         // the program: globe with a key
#define IDI_GLOBE 144       // tray, authorised: coloured globe with a green check
#define IDI_GLOBE_GREY 146  // tray, idle or busy: grey globe
#define IDI_GLOBE_ERROR 148 // tray, error: grey globe with a red cross

// Bitmaps
#define IDB_CONNECTED 116       // main window picture, authorised
#define IDB_DISCONNECTED 118    // main window picture, every other state
#define IDB_WARNING 120         // badge over the picture in the error state
#define IDB_EMBLEM 136          // globe with a key: about page, default message picture
#define IDB_ROADWORKS 138       // message picture for icon=1
#define IDB_MESSAGE_WARNING 142 // message picture for icon=2
// Each picture also exists at 125, 150 and 200 %, under its number plus one, two and three steps.
#define IDB_SCALE_STEP 1000

// Dialog templates
#define IDD_MAIN 101
#define IDD_PROP_GENERAL 126
#define IDD_PROP_ABOUT 128
#define IDD_MESSAGE 134

// Tray menu
#define IDM_TRAY 150
#define IDM_EXIT 40001 // "Выход"
#define IDM_SHOW 40002 // "Клиент авторизации", the default item

// "Сохранить отчёт для поддержки…"
#define IDM_REPORT 40003

// Main window: its window class, by which other programs find it, and its controls. The setup
// (installer/AuthClient.nsi) reads the class from this line to close a running copy: keep it
// one plain #define of a string.
#define MAIN_WINDOW_CLASS "MainDlgClass-{102394812}"
#define IDC_PROPERTIES 1000
#define IDC_PASSWORD 1001
#define IDC_CONNECT 1002
#define IDC_DISCONNECT 1003
#define IDC_PICTURE 1004
#define IDC_LOGIN 1005
#define IDC_BADGE 1006
#define IDC_PASSWORD_LABEL 1007
#define IDC_LOGIN_LABEL 1008
#define IDC_AUTOSTART 1009
#define IDC_SAVE 1010
#define IDC_LINK 40010

// Properties, general page
#define IDC_SERVER 1002
#define IDC_TYPE 1003
#define IDC_PROTOCOL 1005
#define IDC_PORT 1007
#define IDC_LINK_PERSONAL 1009
#define IDC_ADMIN_NOTE 1020 // hidden unless a policy enforces a value of the page

// Properties, about page
#define IDC_EMBLEM 1000
#define IDC_VERSION 1004
#define IDC_PRODUCT 1005

// Server message window
#define IDC_MESSAGE_TITLE 1001
#define IDC_MESSAGE_TEXT 1002
#define IDC_MESSAGE_PICTURE 1011
