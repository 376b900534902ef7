// The personal account link: opened with the default browser, and only when it is a web
// address. Anything else that the shell would open (a program, a share, a file, another
// protocol's handler) is refused, so a changed setting cannot make the link run something.
#pragma once

#include <windows.h>

#include <string>

class c_logger;

// An absolute http or https URL: the scheme (any case), "://", a host, and nothing that a
// handler's command line could take apart (blanks, control characters, quotes, backslashes).
bool is_web_link(const std::string& link);

// Opens `link` when it is a web link; otherwise opens nothing and logs a WARNING.
void open_personal_link(HWND owner, const std::string& link, const c_logger& log);

// What opens a web link: ShellExecuteA "open" unless a test has put its own in place. Returns
// the one it replaces.
using link_opener = void (*)(HWND owner, const char* link);
link_opener replace_link_opener(link_opener opener);
