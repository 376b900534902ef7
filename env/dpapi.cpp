/*
 * Wraps CryptProtectData and CryptUnprotectData, which are resolved once from crypt32 and kept in
 * a process-wide static that protect and unprotect share. Each call builds input and entropy blobs
 * that borrow the caller's string bytes. It passes a fixed entropy text chosen by scope and lets a
 * system_blob own the output the system allocates, so that output is wiped and freed on every
 * return path.
 */
#include "env/dpapi.h"

#include "support/system_library.h"

#include <windows.h>

#include <wincrypt.h>

namespace env::dpapi {

namespace {

using protect_data = decltype(&CryptProtectData);
using unprotect_data = decltype(&CryptUnprotectData);

struct crypt32 {
    system_library library{L"crypt32.dll"};
    protect_data protect = library.function<protect_data>("CryptProtectData");
    unprotect_data unprotect = library.function<unprotect_data>("CryptUnprotectData");
};

const crypt32& library() {
    // Built on the first call; protect and unprotect test each function pointer before using it.
    static const crypt32 loaded; // kept for the life of the process
    return loaded;
}

// Changing these texts makes every saved value unreadable.
std::string entropy_of(scope whose) {
    return whose == scope::machine ? "AuthClient saved credential (computer)"
                                   : "AuthClient saved credential (user)";
}

DWORD protect_flags(scope whose) {
    return CRYPTPROTECT_UI_FORBIDDEN | (whose == scope::machine ? CRYPTPROTECT_LOCAL_MACHINE : 0);
}

// The blob borrows the string's buffer without copying, so it is valid only while that string
// lives unchanged.
DATA_BLOB blob_of(const std::string& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The output blob that the system allocated, wiped and freed with it.
class system_blob {
public:
    system_blob() = default;
    ~system_blob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    system_blob(const system_blob&) = delete;
    system_blob& operator=(const system_blob&) = delete;

    std::string bytes() const {
        return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    }

    DATA_BLOB blob{0, nullptr};
};

} // namespace

std::optional<std::string> protect(const std::string& data, scope whose) {
    const crypt32& api = library();
    // A size of MAXDWORD or more would not fit the blob's DWORD length.
    if (!api.protect || data.size() >= MAXDWORD)
        return std::nullopt;
    DATA_BLOB in = blob_of(data);
    const std::string entropy_text = entropy_of(whose);
    DATA_BLOB entropy = blob_of(entropy_text);
    system_blob out;
    // With UI forbidden and no prompt structure, the call never shows a dialog; for the machine
    // scope, CRYPTPROTECT_LOCAL_MACHINE ties the blob to the computer rather than to the user.
    if (!api.protect(&in, L"", &entropy, nullptr, nullptr, protect_flags(whose), &out.blob))
        return std::nullopt;
    return out.bytes();
}

std::optional<std::string> unprotect(const std::string& blob, scope whose) {
    const crypt32& api = library();
    // Empty input is refused before the system is asked.
    if (!api.unprotect || blob.empty() || blob.size() >= MAXDWORD)
        return std::nullopt;
    DATA_BLOB in = blob_of(blob);
    const std::string entropy_text = entropy_of(whose);
    DATA_BLOB entropy = blob_of(entropy_text);
    system_blob out;
    // No scope flag is passed here: a blob of the other scope fails through its different entropy
    // text.
    if (!api.unprotect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                       &out.blob))
        return std::nullopt;
    return out.bytes();
}

} // namespace env::dpapi
