// The tray menu's "Сохранить отчёт для поддержки…": a save dialog, then the report.
#pragma once

#include <windows.h>

void save_support_report(HWND owner);
