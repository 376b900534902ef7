/*
 * Gives a test its own HKCU and HKLM for this process. The constructor creates two scratch keys
 * under the real HKCU, seeds the machine one with the system keys, and then redirects both
 * predefined handles onto them. restore undoes the mapping before deleting the keys, and both the
 * destructor and a failing constructor call it.
 */
#include "tests/common/registry_override.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace test {

namespace {

const char* const tests_root = "Software\\AuthClientTests";

// Creates the key under the real HKCU, or opens it if it is already there. It is only called
// before any mapping, so the path never lands inside a scratch key.
HKEY create_scratch(const std::string& path) {
    HKEY key = nullptr;
    const LONG status =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the scratch key " + path + ": " +
                                 std::to_string(status));
    return key;
}

// What the system itself reads from HKLM in this process and must still find there: the
// cryptographic providers, without which DPAPI refuses to protect anything.
const char* const system_keys[] = {"Software\\Microsoft\\Cryptography"};

// Copies each listed HKLM key, read from the 64-bit view, to the same relative path under the
// machine scratch key, so that HKLM\Software\Microsoft\Cryptography still resolves once HKLM is
// mapped. A key the system lacks is skipped. A failed create or copy throws after both handles are
// closed.
void copy_system_keys(HKEY machine_scratch) {
    for (const char* path : system_keys) {
        HKEY source = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &source) !=
            ERROR_SUCCESS)
            continue; // the system lacks it too
        HKEY target = nullptr;
        LONG status = RegCreateKeyExA(machine_scratch, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &target, nullptr);
        if (status == ERROR_SUCCESS)
            status = RegCopyTreeA(source, nullptr, target);
        RegCloseKey(source);
        if (target)
            RegCloseKey(target);
        if (status != ERROR_SUCCESS)
            throw std::runtime_error(std::string("cannot copy HKLM\\") + path + ": " +
                                     std::to_string(status));
    }
}

} // namespace

// Joins the process id, the milliseconds since boot and a per-process counter: pid 1234 at tick
// 5678 gives "1234-5678-1" on the first call, and "1234-5678-2" if a second call lands in the same
// tick.
std::string registry_override::unique_name() {
    static std::atomic<unsigned> sequence{0};
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
           std::to_string(++sequence);
}

registry_override::registry_override()
    : path_(std::string(tests_root) + "\\" + unique_name()), machine_path_(path_ + "-machine") {
    try {
        scratch_ = create_scratch(path_);
        machine_scratch_ = create_scratch(machine_path_);
        copy_system_keys(machine_scratch_);
        // HKLM first: HKCU, once mapped, no longer reaches the scratch keys' parent.
        LONG status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_scratch_);
        if (status != ERROR_SUCCESS)
            throw std::runtime_error("cannot map HKEY_LOCAL_MACHINE onto " + machine_path_ + ": " +
                                     std::to_string(status));
        status = RegOverridePredefKey(HKEY_CURRENT_USER, scratch_);
        if (status != ERROR_SUCCESS)
            throw std::runtime_error("cannot map HKEY_CURRENT_USER onto " + path_ + ": " +
                                     std::to_string(status));
    } catch (...) {
        // Whatever was created or mapped before the failure is undone here; restore skips keys
        // that are still null.
        restore();
        throw;
    }
}

LONG registry_override::restore() {
    if (!scratch_ && !machine_scratch_)
        return ERROR_SUCCESS;
    // Unmapping comes first so that HKEY_CURRENT_USER below means the real hive, where the scratch
    // keys lie.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    LONG status = ERROR_SUCCESS;
    for (auto [key, path] :
         {std::pair<HKEY*, const std::string*>{&scratch_, &path_},
          std::pair<HKEY*, const std::string*>{&machine_scratch_, &machine_path_}}) {
        if (!*key)
            continue;
        RegCloseKey(*key);
        *key = nullptr;
        // status keeps the first failed tree removal; the results of the key deletes that follow
        // are not checked.
        const LONG deleted = RegDeleteTreeA(HKEY_CURRENT_USER, path->c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path->c_str());
        if (status == ERROR_SUCCESS)
            status = deleted;
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, tests_root); // only succeeds once no other run holds a key
    return status;
}

} // namespace test
