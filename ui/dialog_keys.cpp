#include "ui/dialog_keys.h"

#include <cstring>

HWND dialog_for(HWND target, HWND main_window) {
    const HWND root = target ? GetAncestor(target, GA_ROOT) : nullptr;
    if (!root || root == main_window)
        return main_window;
    char name[16] = {};
    GetClassNameA(root, name, sizeof name);
    return std::strcmp(name, "#32770") == 0 ? root : main_window; // the dialog class
}
