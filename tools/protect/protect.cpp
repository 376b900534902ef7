// The stored form of a saved login or password, for administrators and scripts that pre-set
// them with `reg add`. The form is a DPAPI blob of the user who runs this tool: run it as the
// user (and on the computer) whose program will read the value. The text comes from standard
// input, never from the command line, where other users' tools could see it.
//
//   authclient-protect < text        prints the stored form of the text
//   authclient-protect --read < value prints the text of a stored value (either form)
#include "env/protector.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The first line of standard input, in the ANSI code page, without its line end.
std::string first_line() {
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void wipe(std::string& secret) {
    if (!secret.empty())
        SecureZeroMemory(&secret[0], secret.size());
}

int usage() {
    std::fprintf(stderr, "usage: authclient-protect [--read] < TEXT\n"
                         "  prints the stored form of the text read from standard input, or\n"
                         "  with --read the text of a stored value read from standard input\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const bool reading = argc == 2 && std::strcmp(argv[1], "--read") == 0;
    if (argc > 2 || (argc == 2 && !reading))
        return usage();
    std::string input = first_line();
    if (reading) {
        env::c_protector protector;
        protector.read_volume_key();
        env::c_protector::reading r = protector.read(input.c_str());
        if (r.kind == env::c_protector::form::unreadable) {
            std::fprintf(stderr, "authclient-protect: the value cannot be read back here\n");
            return 1;
        }
        std::printf("%s\n", r.text.c_str());
        wipe(r.text);
        return 0;
    }
    const auto stored = env::c_protector::protect_for_user(input);
    wipe(input);
    if (!stored) {
        std::fprintf(stderr, "authclient-protect: the system refused to protect the text (%lu)\n",
                     GetLastError());
        return 1;
    }
    std::printf("%s\n", stored->c_str());
    return 0;
}
