// The process's entry: one application object, the main window, the message loop.
#include "app/application.h"
#include "app/commands_to_service.h"
#include "app/diagnostics.h"
#include "app/dll_search.h"
#include "app/output_line.h"
#include "app/remote_command.h"
#include "app/resident_start.h"
#include "app/service.h"
#include "app/service_credentials_command.h"
#include "res/resource.h"
#include "support/system_error.h"
#include "support/wide_text.h"
#include "support/win_handle.h"
#include "ui/dialog_keys.h"
#include "ui/error_report.h"
#include "ui/main_window.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

void c_application::run() {
    const HWND window =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DlgProcMain, 0);
    // The window took itself down; what stopped it is reported like any start-up error.
    if (start_failure) {
        if (window && IsWindow(window))
            DestroyWindow(window);
        std::rethrow_exception(std::exchange(start_failure, nullptr));
    }
    if (!window)
        EX_RAISE(c_exception, "'CreateDialog' failed.\n" + system_error_text(GetLastError()));

    // Plain substring search over the whole command line, program path included.
    const std::string command_line = GetCommandLineA();
    if (command_line.find("--tray") == std::string::npos)
        ShowWindow(window, SW_SHOW);
    bool connecting = false;
    if (command_line.find("--connect") != std::string::npos) {
        char password[field_buffer_bytes] = {};
        GetDlgItemTextA(window, IDC_PASSWORD, password, sizeof password);
        connecting = password[0] != '\0';
        if (connecting)
            SendMessageA(window, WM_COMMAND, IDC_CONNECT, 0); // as a click on "Подключить"
    }
    if (command_start)
        report_resident_start(connecting);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(dialog_for(message.hwnd, window), &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

namespace {

// The arguments after the program's path, split as the system splits them, in UTF-8.
start_request read_own_start_request() {
    int count = 0;
    const unique_local<wchar_t*> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> words;
    for (int i = 1; arguments && i < count; ++i)
        words.push_back(to_utf8(arguments.get()[i]));
    return read_start_request(words);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    restrict_dll_search();
    const start_request request = read_own_start_request();
    if (request.diagnostics_file)
        return write_diagnostics_file(*request.diagnostics_file);
    if (request.service)
        return run_service();
    if (request.service_credentials) {
        const remote::outcome outcome =
            service_command::set_credentials(service_command::read_standard_input());
        write_output_line(outcome.line);
        return outcome.exit_code;
    }
    bool command_start = false;
    if (request.command != remote_command::none) {
        // The service, when installed, takes the commands itself, front end or none.
        if (const auto served = commands_to_service::carry_out(request.command)) {
            write_output_line(served->line);
            return served->exit_code;
        }
        // Handed to the running copy; only a "--connect" that finds none starts one.
        const auto outcome = remote::hand_over(request.command);
        if (outcome || request.command != remote_command::connect) {
            write_output_line(outcome ? outcome->line : remote::not_running_line());
            return outcome ? outcome->exit_code : exit_not_running;
        }
        command_start = true;
    }
    try {
        app = std::make_unique<c_application>(instance);
        app->command_start = command_start;
        app->run();
    } catch (const ex::c_exception& e) {
        show_error(e);
    } catch (...) {
        show_system_error();
    }
    app.reset();
    return 1;
}
