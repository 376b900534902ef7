// A DLL that is not one of Windows' KnownDLLs, loaded from the system folder only. An implicit
// import of such a DLL would be looked for beside the program first, before any of our code
// runs, so the program imports none and takes its functions through this instead.
#pragma once

#include <windows.h>

class system_library {
public:
    // Loads `name` (for example L"crypt32.dll") from the system folder; on a system without
    // LOAD_LIBRARY_SEARCH_SYSTEM32 support, from the full path of the system folder.
    explicit system_library(const wchar_t* name) noexcept;
    ~system_library();
    system_library(const system_library&) = delete;
    system_library& operator=(const system_library&) = delete;

    bool loaded() const { return module_ != nullptr; }
    DWORD error() const { return error_; } // why not, when not loaded

    // The function `name` as a pointer of type F, or nullptr.
    template <typename F> F function(const char* name) const noexcept {
        return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)))
                       : nullptr;
    }

private:
    HMODULE module_ = nullptr;
    DWORD error_ = 0;
};
