/*
 * Asks for a path with the common save dialog, then builds the support report from the
 * environment, the current state line and the log folder. It writes the report there and says in a
 * message box whether that worked.
 */
#include "ui/support_report.h"

#include "app/application.h"
#include "app/diagnostics.h"
#include "app/remote_command.h"
#include "auth/client.h"
#include "env/env.h"
#include "res/resource.h"
#include "support/log_folder.h"
#include "ui/remote_commands.h"

#include <commdlg.h>

#include <string>

void save_support_report(HWND owner) {
    // The name first shown in the dialog; the dialog writes the chosen path back here, up to
    // nMaxFile characters.
    wchar_t path[MAX_PATH * 4] = L"authclient-report.txt";
    // "Text\n*.txt\n..." in the string table; the dialog wants zeros between the parts.
    std::wstring filter = remote::wide_text(IDS_REPORT_FILTER) + L'\n';
    for (auto& c : filter)
        if (c == L'\n')
            c = L'\0';
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH * 4;
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // A cancel or a dialog error returns with nothing written.
    if (!GetSaveFileNameW(&dialog))
        return;
    // The folder this copy's log goes to.
    const std::string report = support_report(*app->environment, state_line(),
                                              log_folder::chosen("zerva_client_%d.%m.%Y.log"));
    const bool saved = save_support_report(path, report);
    const std::wstring caption = remote::wide_text(IDS_APP_NAME);
    MessageBoxW(owner, remote::wide_text(saved ? IDS_REPORT_SAVED : IDS_REPORT_FAILED).c_str(),
                caption.c_str(), saved ? MB_ICONINFORMATION : MB_ICONERROR);
}
