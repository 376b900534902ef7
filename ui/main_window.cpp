#include "ui/main_window.h"

#include "app/application.h"
#include "app/service_link.h"
#include "app/service_manager.h"
#include "auth/client.h"
#include "env/administrator.h"
#include "env/autostart.h"
#include "env/env.h"
#include "env/policy.h"
#include "env/saved_credentials.h"
#include "res/resource.h"
#include "support/system_error.h"
#include "ui/dpi.h"
#include "ui/error_report.h"
#include "ui/link_button.h"
#include "ui/message_window.h"
#include "ui/personal_link.h"
#include "ui/properties.h"
#include "ui/remote_commands.h"
#include "ui/state_picture.h"
#include "ui/support_report.h"
#include "ui/tray_icon.h"

#include <shellapi.h>

#include <exception>
#include <optional>
#include <string>

namespace {

const char* const link_font_property = "AuthClient.LinkFont";

// The user connected or clicked the save box in this run: only then does the close write the
// credentials, so a box that came up unticked because AUTH_SAVE could not be read empties
// nothing.
bool credentials_chosen = false;

env::c_env& environment() {
    return *app->environment;
}

std::string setting(env::setting key) {
    return environment().value(key).get_str();
}

bool is_login_type() {
    return environment().value(env::setting::AUTH_TYPE).get_int() == env::type_login;
}

bool checked(HWND window, int id) {
    return IsDlgButtonChecked(window, id) == BST_CHECKED;
}

void enable(HWND window, int id, bool on) {
    EnableWindow(GetDlgItem(window, id), on);
}

// At most 253 characters, as typed.
std::string field_text(HWND window, int id) {
    char text[field_buffer_bytes] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

int picture_for(auth::client_state state) {
    return state == auth::client_state::authorised ? IDB_CONNECTED : IDB_DISCONNECTED;
}

int tray_icon_for(auth::client_state state) {
    return state == auth::client_state::authorised ? IDI_GLOBE
           : state == auth::client_state::error    ? IDI_GLOBE_ERROR
                                                   : IDI_GLOBE_GREY;
}

void apply_login_rule(HWND window) {
    enable(window, IDC_LOGIN_LABEL, is_login_type());
    enable(window, IDC_LOGIN, is_login_type());
}

// A copy of the control's font (or a stock one) with the underline flag; again after a DPI
// change, when the system has given the link the plain font for the new DPI.
void underline_link(HWND window) {
    const HWND link = GetDlgItem(window, IDC_LINK);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(link, WM_GETFONT, 0, 0));
    if (!font)
        font = GetStockObject(DEFAULT_GUI_FONT);
    if (!font)
        font = GetStockObject(ANSI_VAR_FONT);
    LOGFONTA description{};
    if (!font || !GetObjectA(font, sizeof description, &description))
        return;
    description.lfUnderline = TRUE;
    const HFONT underlined = CreateFontIndirectA(&description);
    SendMessageA(link, WM_SETFONT, reinterpret_cast<WPARAM>(underlined), FALSE);
    const HANDLE earlier = GetPropA(window, link_font_property);
    SetPropA(window, link_font_property, underlined); // released when the window goes
    if (earlier)
        DeleteObject(earlier);
}

// The badge and the window's icons as drawn for `dpi`; the template has the 100 % badge.
void show_art(HWND window, UINT dpi) {
    show_picture(window, IDC_BADGE, load_picture(app->instance, IDB_WARNING, dpi));
    set_window_icons(window, app->instance, IDI_APP, dpi);
}

// Where a policy forbids keeping the login and password, what an earlier run saved goes
// before it is loaded, and the box that would save them again cannot be ticked.
void forget_credentials_if_forbidden(HWND window) {
    if (!env::saving_credentials_forbidden())
        return;
    environment().value(env::setting::AUTH_LOGIN).remove();
    environment().value(env::setting::AUTH_PASSWD).remove();
    environment().value(env::setting::AUTH_SAVE).set(0);
    CheckDlgButton(window, IDC_SAVE, BST_UNCHECKED);
    enable(window, IDC_SAVE, false);
}

// The service mode: the service's start type stands for the autostart box, which only an
// administrator may change.
void show_service_autostart(HWND window) {
    CheckDlgButton(window, IDC_AUTOSTART,
                   service_manager::starts_automatically().value_or(false) ? BST_CHECKED
                                                                           : BST_UNCHECKED);
    enable(window, IDC_AUTOSTART, env::is_administrator());
}

// The per-user mode: the user's saved login and password, and the autostart value.
void show_own_choices(HWND window) {
    CheckDlgButton(window, IDC_SAVE,
                   environment().value(env::setting::AUTH_SAVE).get_int() != 0 ? BST_CHECKED
                                                                               : BST_UNCHECKED);
    forget_credentials_if_forbidden(window);
    const env::saved_credentials saved = env::read_saved_credentials(environment());
    if (is_login_type())
        SetDlgItemTextA(window, IDC_LOGIN, saved.login.c_str());
    SetDlgItemTextA(window, IDC_PASSWORD, saved.password.c_str());
    const std::optional<std::wstring> autostart = env::autostart::read();
    CheckDlgButton(window, IDC_AUTOSTART,
                   autostart && !autostart->empty() ? BST_CHECKED : BST_UNCHECKED);
}

void on_create(HWND window) {
    // With the service installed, this copy runs no worker: it shows and drives the service's,
    // with the computer's settings.
    app->service_mode = service_manager::installed();
    app->environment = std::make_unique<env::c_env>(
        window, app->service_mode ? env::c_env::scope::machine : env::c_env::scope::user);
    app->tray_icon = std::make_unique<c_tray_icon>(window);
    if (app->service_mode)
        app->client = std::make_unique<c_service_link>(*app->environment);
    else
        app->client = std::make_unique<auth::c_client>(*app->environment);

    const std::string caption = setting(env::setting::APP_CAPTION);
    SetWindowTextA(window, caption.c_str());
    app->tray_icon->add(IDI_GLOBE_GREY, caption.c_str(), 0);
    app->tray_icon->take_keyboard(0);
    environment().tray_menu = LoadMenuA(app->instance, MAKEINTRESOURCEA(IDM_TRAY));
    apply_login_rule(window);
    credentials_chosen = false;
    if (app->service_mode) {
        // The service keeps its credentials where no user reads them; a policy against
        // saving them holds for it too.
        enable(window, IDC_SAVE, !env::saving_credentials_forbidden());
        show_service_autostart(window);
    } else
        show_own_choices(window);
    underline_link(window);
    make_link_button(GetDlgItem(window, IDC_LINK));
    show_art(window, window_dpi(window));
    accept_remote_commands(); // the fields are filled: a command may act on them now
}

// What the user is told of a failure, without the line break that ends a system text.
std::string failure_text() {
    std::string text = app->client ? app->client->failure_text() : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The tray icon for `state` (added anew after Explorer restarted). In `error` its tip also says
// why access is closed, and when an error episode begins a balloon says it once.
void show_tray(auth::client_state state, DWORD command, bool episode_begins = false) {
    if (!app->tray_icon)
        return;
    const std::string caption = setting(env::setting::APP_CAPTION);
    const std::string why = state == auth::client_state::error ? failure_text() : std::string();
    const std::string tip = why.empty() ? caption : caption + "\n" + why;
    const int tip_bytes = why.empty() ? c_tray_icon::tip_limit : c_tray_icon::long_tip_limit;
    if (command == NIM_ADD) {
        app->tray_icon->add(tray_icon_for(state), tip.c_str(), 0, tip_bytes);
        app->tray_icon->take_keyboard(0);
    } else
        app->tray_icon->modify(tray_icon_for(state), tip.c_str(), 0, tip_bytes);
    if (episode_begins && !why.empty())
        app->tray_icon->warn(0, caption.c_str(), why.c_str());
}

bool badge_shown(HWND window) {
    return (GetWindowLongPtrA(GetDlgItem(window, IDC_BADGE), GWL_STYLE) & WS_VISIBLE) != 0;
}

// A control that a state change disabled would leave the window without keyboard focus.
void move_focus_from_disabled(HWND window, HWND focus) {
    if (!focus || GetParent(focus) != window || IsWindowEnabled(focus))
        return;
    const HWND next = GetNextDlgTabItem(window, focus, FALSE);
    if (next && next != focus && IsWindowEnabled(next))
        SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    else
        SetFocus(window);
}

// With the computer's settings protected, only an administrator gives the service other
// credentials or disconnects it (the service refuses the others); everyone sees its state.
bool may_drive_service() {
    return !app->service_mode ||
           environment().value(env::setting::PROTECT_SETTINGS).get_int() == 0 ||
           env::is_administrator();
}

void show_state(HWND window, auth::client_state state) {
    show_picture(window, IDC_PICTURE,
                 load_picture(app->instance, picture_for(state), window_dpi(window)));
    describe_state(GetDlgItem(window, IDC_PICTURE), GetDlgItem(window, IDC_BADGE), app->instance,
                   state, failure_text());

    // The badge still shows the state before: an error episode begins when it is not up yet.
    show_tray(state, NIM_MODIFY, state == auth::client_state::error && !badge_shown(window));

    const bool running =
        state == auth::client_state::error || state == auth::client_state::authorised;
    const bool editable = !running && state != auth::client_state::busy;
    const bool drives = may_drive_service();
    const HWND focus = GetFocus(); // disabling it drops the focus
    enable(window, IDC_CONNECT, editable && drives);
    enable(window, IDC_DISCONNECT, running && drives);
    enable(window, IDC_PROPERTIES, editable);
    if (is_login_type())
        enable(window, IDC_LOGIN, editable && drives);
    enable(window, IDC_PASSWORD, editable && drives);
    move_focus_from_disabled(window, focus);

    const HCURSOR cursor =
        LoadCursorA(nullptr, state == auth::client_state::busy ? IDC_WAIT : IDC_ARROW);
    SetClassLongPtrA(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    POINT at;
    if (GetCursorPos(&at)) { // a nudge, so the new cursor shows at once
        SetCursorPos(at.x + 1, at.y);
        SetCursorPos(at.x, at.y);
    }
    ShowWindow(GetDlgItem(window, IDC_BADGE),
               state == auth::client_state::error ? SW_SHOW : SW_HIDE);
}

void save_autostart(HWND window) {
    if (app->service_mode) {
        // What the service manager now holds, whether the change was allowed or not.
        service_manager::set_starts_automatically(checked(window, IDC_AUTOSTART));
        show_service_autostart(window);
        return;
    }
    if (checked(window, IDC_AUTOSTART))
        env::autostart::write(env::autostart::command());
    else
        env::autostart::remove();
}

// `at_logon`: the start-up's "--connect", which waits for the network rather than failing
// at once. Its fields hold what was saved and nobody chose anything: it saves nothing, so a box
// that came up unticked because AUTH_SAVE could not be read empties nothing either.
void connect(HWND window, bool at_logon) {
    if (is_login_type())
        environment().login = field_text(window, IDC_LOGIN);
    environment().password = field_text(window, IDC_PASSWORD);
    if (!at_logon && !app->service_mode) {
        credentials_chosen = true;
        environment().save_credentials(checked(window, IDC_SAVE));
    }
    app->client->connect(at_logon, !at_logon && checked(window, IDC_SAVE));
}

void on_command(HWND window, int id, LPARAM control) {
    switch (id) {
    case IDC_CONNECT:
        // A click comes from the button and names it; the start-up's "--connect" sends the
        // command without a control.
        connect(window, control == 0);
        break;
    case IDC_DISCONNECT:
        app->client->stop(0);
        break;
    case IDC_SAVE:
        // In the service mode the box goes with the next connect to the service.
        if (!app->service_mode) {
            credentials_chosen = true;
            environment().save_credentials(checked(window, IDC_SAVE));
        }
        break;
    case IDC_AUTOSTART:
        // At once: a crash or a power cut must not lose the choice.
        save_autostart(window);
        break;
    case IDC_PROPERTIES:
        show_properties(window);
        apply_login_rule(window); // AUTH_TYPE may have changed
        break;
    case IDC_LINK:
        if (app->client)
            open_personal_link(window, setting(env::setting::LINK_PERSONAL), app->client->logger());
        break;
    case IDCANCEL:
        EndDialog(window, 1); // hides the window; the program goes on in the notification area
        break;
    }
}

void bring_up(HWND window) {
    SetFocus(window);
    ShowWindow(window, SW_SHOW);
    ShowWindow(window, SW_RESTORE);
    // Lifted above the others without staying on top.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void toggle_visibility(HWND window) {
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    else
        bring_up(window);
}

void tray_menu(HWND window, POINT at) {
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    const int command = TrackPopupMenuEx(GetSubMenu(environment().tray_menu, 0),
                                         TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x,
                                         at.y, window, nullptr);
    // Without it the next menu may close as soon as it opens.
    PostMessageA(window, WM_NULL, 0, 0);
    if (command == IDM_EXIT)
        PostMessageA(window, WM_CLOSE, 0, 0);
    else if (command == IDM_SHOW)
        PostMessageA(window, c_tray_icon::callback_message, 0, WM_LBUTTONDOWN);
    else if (command == IDM_REPORT)
        save_support_report(window);
}

void on_tray(HWND window, LPARAM event) {
    switch (app->tray_icon ? app->tray_icon->request_for(static_cast<UINT>(event))
                           : c_tray_icon::request::none) {
    case c_tray_icon::request::toggle:
        toggle_visibility(window);
        break;
    case c_tray_icon::request::open:
        bring_up(window);
        SetForegroundWindow(window);
        break;
    case c_tray_icon::request::menu:
        tray_menu(window, app->tray_icon->menu_point(0, event == WM_CONTEXTMENU));
        break;
    case c_tray_icon::request::none:
        break;
    }
}

// The messages come from the client, not from the notification, which any program can send.
void on_server_info() {
    if (!app->client)
        return;
    for (const auth::server_info& message : app->client->take_server_messages())
        if (!show_server_message(app->instance, message))
            EX_RAISE_IN(c_application::c_exception,
                        "'CreateDialog' failed.\n" + system_error_text(GetLastError()),
                        "INT_PTR DlgProcMain(HWND, UINT, WPARAM, LPARAM)");
}

// The window moved to a monitor of another scale: its size, pictures and icons for the new DPI,
// and the tray icon at the size the notification area now asks for.
void on_dpi_changed(HWND window, WPARAM wparam, LPARAM lparam) {
    const UINT dpi = take_dpi_change(window, wparam, lparam);
    const auth::client_state state = app->client ? app->client->state() : auth::client_state::idle;
    show_picture(window, IDC_PICTURE, load_picture(app->instance, picture_for(state), dpi));
    show_art(window, dpi);
    show_tray(state, NIM_MODIFY);
}

// After the close (or the end of the session) the window no longer speaks for a client.
bool closed() {
    return !app->environment || !app->environment->main_window.load();
}

// What closing the window does, once: at WM_CLOSE and at the end of the session, which
// leaves less time for the goodbye to the server.
void close_window(HWND window, int stop_wait_ms) {
    if (closed())
        return;
    cancel_properties(window);
    app->tray_icon->remove(0);
    DestroyMenu(environment().tray_menu);
    environment().tray_menu = nullptr;
    // The service mode keeps nothing in the user's key; its box took effect when clicked.
    if (!app->service_mode) {
        if (credentials_chosen)
            environment().save_credentials(checked(window, IDC_SAVE));
        save_autostart(window);
    }
    ShowWindow(window, SW_HIDE);
    // No more reports from the worker: the main thread is about to wait for it.
    environment().main_window = nullptr;
    // The per-user worker ends with the window; the service's goes on.
    app->client->leave(stop_wait_ms);
    PostQuitMessage(0);
}

// A throw half-way through creation: nothing of it may stay visible or running; the start-up
// reports the error once the window is gone.
void on_init(HWND window) {
    try {
        on_create(window);
    } catch (...) {
        app->start_failure = std::current_exception();
        if (app->environment) {
            app->environment->main_window = nullptr;
            DestroyMenu(app->environment->tray_menu);
            app->environment->tray_menu = nullptr;
        }
        if (app->tray_icon)
            app->tray_icon->remove(0);
        app->client.reset();
        DestroyWindow(window);
    }
}

// The notification area forgets every icon when Explorer restarts; it says so with this.
UINT taskbar_created() {
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

} // namespace

INT_PTR CALLBACK DlgProcMain(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return guarded([&]() -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG:
            on_init(window);
            break;
        case WM_COMMAND:
            if (!closed()) // a click still queued at the close starts nothing
                on_command(window, LOWORD(wparam), lparam);
            break;
        case WM_SIZE:
            if (wparam == SIZE_MINIMIZED)
                ShowWindow(window, SW_HIDE);
            break;
        case WM_DRAWITEM:
            if (wparam == IDC_LINK) {
                draw_link_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
                return TRUE;
            }
            break;
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
            // A high-contrast theme switched on or off: the pictures draw themselves anew.
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            break;
        case WM_CLOSE:
            close_window(window, close_wait_ms);
            break;
        case WM_QUERYENDSESSION:
            // Nothing to ask the user: the session may end.
            SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_ENDSESSION:
            if (wparam)
                close_window(window, session_end_wait_ms);
            break;
        case WM_POWERBROADCAST:
            // Back from sleep: the session may have lapsed meanwhile.
            if ((wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND) &&
                app->client && !closed())
                app->client->resumed();
            break;
        case auth::WM_CLIENT_STATE:
            note_client_state(auth::state_of_lparam(lparam));
            show_state(window, auth::state_of_lparam(lparam));
            break;
        case WM_COPYDATA: // a command start
            SetWindowLongPtrA(window, DWLP_MSGRESULT,
                              answer_remote_command(window, reinterpret_cast<HWND>(wparam),
                                                    reinterpret_cast<COPYDATASTRUCT*>(lparam)));
            return TRUE;
        case auth::WM_SERVER_INFO:
            on_server_info();
            break;
        case c_tray_icon::callback_message: // from the notification area, or the menu
            on_tray(window, lparam);
            break;
        case WM_DPICHANGED:
            on_dpi_changed(window, wparam, lparam);
            break;
        case WM_DPI_FONTS:
            underline_link(window);
            break;
        case WM_DESTROY:
            if (const HANDLE font = RemovePropA(window, link_font_property))
                DeleteObject(font);
            release_window_icons(window);
            release_picture(window, IDC_PICTURE);
            release_picture(window, IDC_BADGE);
            break;
        default:
            if (message == taskbar_created() && app->client && !closed())
                show_tray(app->client->state(), NIM_ADD);
        }
        return 0;
    });
}
