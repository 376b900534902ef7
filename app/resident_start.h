// A command start of "--connect" that found no copy running becomes the copy itself, as a start
// with the same command line always did (its window shown unless "--tray" is there too). Whoever
// started it learns the outcome from its line, and the console companion, which would otherwise
// wait for the copy to end, from one of the two events it passed down.
#pragma once

#include <windows.h>

// The variable through which the companion passes its events: "DONE:REFUSED", handle values.
constexpr const wchar_t* companion_events_variable = L"AUTHCLIENT_COMPANION_EVENTS";

// Called once the start-up has applied "--connect": `started` tells whether it connected.
void report_resident_start(bool started) noexcept;
