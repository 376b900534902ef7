/*
 * Loads a DLL by name from the system folder only, holds the module for function lookups until
 * destruction, and keeps the load error when loading fails.
 */
#include "support/system_library.h"

#include <string>

system_library::system_library(const wchar_t* name) noexcept {
    module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Only ERROR_INVALID_PARAMETER leads to the second try; any other failure is final and its
    // error is kept below.
    if (!module_ && GetLastError() == ERROR_INVALID_PARAMETER) {
        // The flag is unknown before KB2533623: name the system folder instead.
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        // A zero length is a failure, and a length of MAX_PATH or more did not fit, so both skip
        // the second try.
        if (length > 0 && length < MAX_PATH) {
            try {
                const std::wstring path = std::wstring(folder, length) + L"\\" + name;
                module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            } catch (...) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            }
        }
    }
    if (!module_)
        error_ = GetLastError();
}

system_library::~system_library() {
    if (module_)
        FreeLibrary(module_);
}
