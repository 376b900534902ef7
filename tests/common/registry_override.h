// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process mapped onto scratch keys of its own,
// so that what a test or a benchmark writes there neither sees nor disturbs a real profile, the
// computer's settings (an installed package's defaults, policies) or another run. The scratch
// keys lie under HKCU\Software\AuthClientTests and are removed again, with everything written
// into them. HKLM's starts with the few keys the system itself needs in the process (the
// cryptographic providers).
#pragma once

#include <windows.h>

#include <string>

namespace test {

class registry_override {
public:
    registry_override(); // creates the scratch keys and maps HKCU, HKLM; throws if it cannot
    ~registry_override() { restore(); }
    registry_override(const registry_override&) = delete;
    registry_override& operator=(const registry_override&) = delete;

    // Maps HKCU and HKLM back and deletes the scratch keys; ERROR_SUCCESS, or why a key stays.
    // Once done, it does nothing.
    LONG restore();

    // The scratch key's path under the real HKCU, e.g. "Software\AuthClientTests\1234-1".
    const std::string& path() const { return path_; }

    // A name no other process uses at the same time, for keys and folders of a test's own.
    static std::string unique_name();

private:
    std::string path_;
    std::string machine_path_; // HKLM's scratch key, beside HKCU's
    HKEY scratch_ = nullptr;
    HKEY machine_scratch_ = nullptr;
};

} // namespace test
