#include "ui/properties.h"

#include "app/application.h"
#include "env/administrator.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/string_table.h"
#include "support/text.h"
#include "ui/dpi.h"
#include "ui/error_report.h"
#include "ui/main_window.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// The platform's first-form sizes, spelt so that the compiler can check them: its own macros
// compute the same through a null pointer, which is no constant expression.
#ifndef _WIN64
static_assert(offsetof(PROPSHEETHEADERA, pfnCallback) + sizeof(PFNPROPSHEETCALLBACK) == 40,
              "PROPSHEETHEADERA_V1_SIZE: the sheet's header in its first, 40-byte form");
static_assert(offsetof(PROPSHEETPAGEA, pcRefParent) + sizeof(UINT*) == 40,
              "PROPSHEETPAGEA_V1_SIZE: the pages in their first, 40-byte form");
#endif

namespace {

// Texts read back from the fields: at most 253 characters, as the main window's.
constexpr int field_bytes = field_buffer_bytes;

const env::c_env& environment() {
    if (!app || !app->environment)
        EX_RAISE(c_application::c_exception, "The settings are not available.");
    return *app->environment;
}

HINSTANCE instance() {
    return app ? app->instance : GetModuleHandleA(nullptr);
}

void fill_list(HWND page, int list, UINT items, int selected) {
    for (const std::string& item : split(load_text(instance(), items), "\n"))
        SendDlgItemMessageA(page, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendDlgItemMessageA(page, list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

std::string field_text(HWND page, int field) {
    char text[field_bytes] = {};
    GetDlgItemTextA(page, field, text, sizeof text);
    return text;
}

int selection(HWND page, int list) {
    return static_cast<int>(SendDlgItemMessageA(page, list, CB_GETCURSEL, 0, 0));
}

// What the lists' items stand for, in the order of their lines in the string table
// (IDS_AUTH_TYPES, IDS_PROTOCOLS).
constexpr int auth_types[] = {env::type_ip, env::type_login, env::type_local_ip};
constexpr int protocols[] = {env::protocol_tcp, env::protocol_udp};

// The item that stands for `value`, or -1 when none does.
template <std::size_t n> int item_of(const int (&values)[n], int value) {
    const int* const found = std::find(std::begin(values), std::end(values), value);
    return found == std::end(values) ? -1 : static_cast<int>(found - std::begin(values));
}

// The value that `item` stands for, or -1 for no item (CB_ERR) or one out of the list.
template <std::size_t n> int value_of(const int (&values)[n], int item) {
    return item >= 0 && static_cast<std::size_t>(item) < n ? values[item] : -1;
}

// The service's settings are the computer's: only an administrator writes them.
bool service_settings_locked() {
    return app && app->service_mode && !env::is_administrator();
}

bool editable() {
    return settings_editable(environment().value(env::setting::PROTECT_SETTINGS).get_int()) &&
           !service_settings_locked();
}

// The general page's controls and the settings they show.
struct bound_control {
    int control;
    env::setting setting;
};
constexpr bound_control general_controls[] = {{IDC_SERVER, env::setting::AUTH_SERVER},
                                              {IDC_PORT, env::setting::AUTH_PORT},
                                              {IDC_PROTOCOL, env::setting::AUTH_PROTOCOL},
                                              {IDC_TYPE, env::setting::AUTH_TYPE},
                                              {IDC_LINK_PERSONAL, env::setting::LINK_PERSONAL}};

bool enforced(env::setting setting) {
    return environment().value(setting).enforced();
}

// A value that a policy enforces is shown, disabled, with a line that says who set it; a
// protection that a policy enforces locks every control of the page.
void lock_enforced(HWND page) {
    const bool service_locked = service_settings_locked();
    const bool sheet_locked =
        service_locked || (enforced(env::setting::PROTECT_SETTINGS) && !editable());
    bool any = sheet_locked;
    for (const bound_control& c : general_controls) {
        const bool locked = sheet_locked || enforced(c.setting);
        EnableWindow(GetDlgItem(page, c.control), !locked);
        any = any || locked;
    }
    if (any) {
        const UINT note = service_locked ? IDS_SERVICE_SETTINGS_NOTE : IDS_SET_BY_ADMIN;
        SetDlgItemTextA(page, IDC_ADMIN_NOTE, load_text(instance(), note).c_str());
        ShowWindow(GetDlgItem(page, IDC_ADMIN_NOTE), SW_SHOW);
    }
}

// Every page, when it is created, enables the sheet's OK button by the protection.
void enable_ok(HWND page) {
    EnableWindow(GetDlgItem(GetParent(page), IDOK), editable());
}

// Runs a page's handler inside the guard that keeps an exception from the dialog manager.
template <class Handler> INT_PTR handled(Handler handler) {
    return guarded([&]() -> INT_PTR {
        handler();
        return 0;
    });
}

bool is_apply(LPARAM lparam) {
    return reinterpret_cast<const NMHDR*>(lparam)->code == static_cast<UINT>(PSN_APPLY);
}

// --- the general page ------------------------------------------------------------------------

void fill_general(HWND page) {
    const env::c_env& settings = environment();
    SetDlgItemTextA(page, IDC_SERVER, settings.value(env::setting::AUTH_SERVER).get_str().c_str());
    fill_list(page, IDC_TYPE, IDS_AUTH_TYPES,
              auth_type_item(settings.value(env::setting::AUTH_TYPE).get_int()));
    fill_list(page, IDC_PROTOCOL, IDS_PROTOCOLS,
              auth_protocol_item(settings.value(env::setting::AUTH_PROTOCOL).get_int()));
    SetDlgItemTextA(page, IDC_PORT, settings.value(env::setting::AUTH_PORT).get_str().c_str());
    SetDlgItemTextA(page, IDC_LINK_PERSONAL,
                    settings.value(env::setting::LINK_PERSONAL).get_str().c_str());
    lock_enforced(page);
    enable_ok(page);
}

// A value is written unless a policy enforces it (the user's own value then stays as it was,
// for the day the policy goes) or it is the computer's default left as it was (stored as the
// user's, it would hide a later change of the default).
void write_unless_enforced(env::setting setting, const std::string& text) {
    const env::c_reg_value& value = environment().value(setting);
    const env::value_source source = value.source();
    if (source == env::value_source::policy)
        return;
    if (source == env::value_source::machine && value.get_str() == text)
        return;
    value.set(text);
}

// OK, whichever page is in front: the sheet asks every page that has been created.
void apply_general(HWND page) {
    // The disabled OK button is not the only way to OK (the sheet can be told to press it).
    if (!editable())
        return;
    write_unless_enforced(env::setting::AUTH_SERVER, field_text(page, IDC_SERVER));
    write_unless_enforced(env::setting::AUTH_PORT, field_text(page, IDC_PORT));
    write_unless_enforced(env::setting::LINK_PERSONAL, field_text(page, IDC_LINK_PERSONAL));
    if (const int type = auth_type_value(selection(page, IDC_TYPE)); type != -1)
        write_unless_enforced(env::setting::AUTH_TYPE, std::to_string(type));
    if (const int protocol = auth_protocol_value(selection(page, IDC_PROTOCOL)); protocol != -1)
        write_unless_enforced(env::setting::AUTH_PROTOCOL, std::to_string(protocol));
}

// --- the about page --------------------------------------------------------------------------

// The emblem as drawn for the page's DPI; the template has the 100 % one.
void show_emblem(HWND page) {
    show_picture(page, IDC_EMBLEM, load_picture(instance(), IDB_EMBLEM, window_dpi(page)));
}

void fill_about(HWND page) {
    SetDlgItemTextA(page, IDC_PRODUCT, load_text(instance(), IDS_PRODUCT_LINE).c_str());
    SetDlgItemTextA(page, IDC_VERSION, load_text(instance(), IDS_VERSION).c_str());
    enable_ok(page);
    show_emblem(page);
}

// The sheet among the windows that `owner` owns: a dialog with a current page.
BOOL CALLBACK cancel_if_sheet(HWND window, LPARAM owner) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) &&
        std::strcmp(name, "#32770") == 0 && PropSheet_GetCurrentPageHwnd(window))
        PropSheet_PressButton(window, PSBTN_CANCEL);
    return TRUE;
}

} // namespace

int auth_type_item(int auth_type) {
    return item_of(auth_types, auth_type);
}

int auth_type_value(int item) {
    return value_of(auth_types, item);
}

int auth_protocol_item(int protocol) {
    return item_of(protocols, protocol);
}

int auth_protocol_value(int item) {
    return value_of(protocols, item);
}

bool settings_editable(int protect_settings) {
    return protect_settings == 0;
}

INT_PTR CALLBACK DlgProcPropGeneral(HWND page, UINT message, WPARAM, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        return handled([&] { fill_general(page); });
    case WM_NOTIFY:
        if (is_apply(lparam))
            return handled([&] { apply_general(page); }); // PSNRET_NOERROR: the sheet closes
        return 0;
    default:
        return 0;
    }
}

INT_PTR CALLBACK DlgProcPropAbout(HWND page, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return handled([&] { fill_about(page); });
    case WM_DPICHANGED_AFTER_PARENT: // the sheet moved to a monitor of another scale
        show_emblem(page);
        return 0;
    case WM_DESTROY:
        release_picture(page, IDC_EMBLEM);
        return 0;
    default:
        return 0; // OK has nothing to write here
    }
}

void show_properties(HWND owner) {
    const std::string caption = environment().value(env::setting::APP_CAPTION).get_str() + " - " +
                                load_text(instance(), IDS_PROPERTIES);

    // The sheet steps through the page records by their dwSize, so the records are laid out
    // one after the other in their first form, whatever size the structure has here.
    const std::size_t page_size = PROPSHEETPAGEA_V1_SIZE;
    struct page_kind {
        int dialog;
        DLGPROC procedure;
    };
    const page_kind kinds[] = {{IDD_PROP_GENERAL, DlgProcPropGeneral},
                               {IDD_PROP_ABOUT, DlgProcPropAbout}};
    std::vector<unsigned char> pages(page_size * std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        PROPSHEETPAGEA page = {};
        page.dwSize = PROPSHEETPAGEA_V1_SIZE;
        page.dwFlags = 0;
        page.hInstance = instance();
        page.pszTemplate = MAKEINTRESOURCEA(kinds[i].dialog);
        page.pfnDlgProc = kinds[i].procedure;
        std::memcpy(pages.data() + i * page_size, &page, page_size);
    }

    PROPSHEETHEADERA header = {};
    header.dwSize = PROPSHEETHEADERA_V1_SIZE;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.hInstance = instance();
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(std::size(kinds));
    header.nStartPage = 0;
    header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(pages.data());
    PropertySheetA(&header);
}

void cancel_properties(HWND owner) {
    EnumThreadWindows(GetCurrentThreadId(), cancel_if_sheet, reinterpret_cast<LPARAM>(owner));
}
