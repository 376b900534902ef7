/*
 * Creates instances of the service's named pipe under an explicit DACL, tells whether that pipe
 * name is already in use, and finds out who is at the other end. identify() impersonates the
 * client through an RAII guard and reads its token; client_user() reaches the token through the
 * client's process instead. Both hand the token to user_of(), which returns an empty name on any
 * failure.
 */
#include "app/service_pipe.h"

#include "app/service.h"
#include "auth/pipe_message.h"

#include <sddl.h>

namespace service {

namespace {

// Both directions' buffers are sized to the largest pipe message, so one whole message fits in
// each.
constexpr DWORD buffer_size = static_cast<DWORD>(auth::pipe::max_message_size);

// The impersonation of the pipe's client, always reverted, also when a step in between fails.
class impersonation {
public:
    // active_ records whether impersonation succeeded, so the destructor reverts only then.
    explicit impersonation(HANDLE pipe) : active_(ImpersonateNamedPipeClient(pipe) != FALSE) {}
    ~impersonation() {
        if (active_)
            RevertToSelf();
    }
    impersonation(const impersonation&) = delete;
    impersonation& operator=(const impersonation&) = delete;
    bool active() const { return active_; }

private:
    bool active_;
};

bool is_admin(HANDLE token) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    // member stays FALSE unless both calls succeed, so a failure in either counts as not an
    // administrator.
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(token, sid, &member) && member;
}

// DOMAIN\name of the token's user; empty when the system will not tell.
std::string user_of(HANDLE token) {
    // The buffer holds the TOKEN_USER and then the SID it points to. The alignment makes the cast
    // at the lookup valid.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        return {};
    char name[256] = {};
    char domain[256] = {};
    DWORD name_size = sizeof name;
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use{};
    if (!LookupAccountSidA(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name,
                           &name_size, domain, &domain_size, &use))
        return {};
    return std::string(domain) + "\\" + name;
}

} // namespace

unique_handle create_pipe_instance(bool first, DWORD& error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(pipe_dacl, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = GetLastError();
        return unique_handle();
    }
    // owned keeps the descriptor alive until the function returns, which is after CreateNamedPipeW
    // has used it.
    const unique_local<void> owned(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const DWORD open_mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipe_mode =
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    unique_handle pipe(CreateNamedPipeW(service_pipe_name, open_mode, pipe_mode, max_front_ends,
                                        buffer_size, buffer_size, 0, &attributes));
    // error is set on success as well, so the caller always reads a defined value.
    error = pipe ? ERROR_SUCCESS : GetLastError();
    return pipe;
}

bool name_taken(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY;
}

std::string client_user(HANDLE pipe) {
    ULONG process_id = 0;
    if (!GetNamedPipeClientProcessId(pipe, &process_id))
        return {};
    const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    HANDLE raw = nullptr;
    if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, &raw))
        return {};
    const unique_handle token(raw);
    return user_of(token.get());
}

bool name_exists() {
    // A 1 ms wait succeeds only when a free instance exists. Only ERROR_FILE_NOT_FOUND means no
    // pipe of that name exists; any other error, such as a timeout while all instances are busy,
    // still counts as existing.
    return WaitNamedPipeW(service_pipe_name, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

caller identify(HANDLE pipe) {
    caller who;
    // The destructor reverts on every return below, including the early ones.
    const impersonation as_client(pipe);
    if (!as_client.active())
        return who;
    HANDLE raw = nullptr;
    // As the service itself: the client's token may not be allowed to open its own thread.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw))
        return who;
    const unique_handle token(raw);
    // known is set only after the token opened, so any earlier failure returns all fields at their
    // defaults.
    who.known = true;
    who.admin = is_admin(token.get());
    who.name = user_of(token.get());
    return who;
}

} // namespace service
