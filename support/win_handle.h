// Owners of Windows handles (Windows only). A handle that is a plain value (a kernel object, a
// socket) is a unique_value with traits; a handle that is a pointer is a std::unique_ptr with the
// one call that releases it.
#pragma once

#include "support/unique_value.h"

// Before <windows.h>, which would otherwise bring the older Winsock header.
#include <winsock2.h>

#include <windows.h>

#include <winsvc.h>

#include <memory>
#include <type_traits>

struct kernel_handle_traits {
    using value_type = HANDLE;
    static constexpr HANDLE none = nullptr;
    // Some calls fail with null, others with INVALID_HANDLE_VALUE: neither is closed.
    static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(HANDLE handle) { CloseHandle(handle); }
};

struct socket_traits {
    using value_type = SOCKET;
    static constexpr SOCKET none = INVALID_SOCKET;
    static bool valid(SOCKET s) { return s != INVALID_SOCKET; }
    static void close(SOCKET s) { closesocket(s); }
};

using unique_handle = unique_value<kernel_handle_traits>;
using unique_socket = unique_value<socket_traits>;

namespace handle_release {

struct reg_key {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct service {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
struct local {
    void operator()(void* memory) const { LocalFree(memory); }
};
struct gdi {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

} // namespace handle_release

using unique_reg_key = std::unique_ptr<std::remove_pointer_t<HKEY>, handle_release::reg_key>;
// A handle of the service control manager or of one service.
using unique_service_handle =
    std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, handle_release::service>;
// Memory that a call allocated with LocalAlloc for the caller: `T` is what it points to.
template <typename T> using unique_local = std::unique_ptr<T, handle_release::local>;
// A GDI object that this program created: `Handle` is its handle type (HFONT, HBITMAP, ...).
template <typename Handle>
using unique_gdi = std::unique_ptr<std::remove_pointer_t<Handle>, handle_release::gdi>;
