// authclient-protect.exe as an administrator runs it: the text on standard input, the stored
// form on standard output, for the user who runs it.
#include "env/protector.h"
#include "support/win_handle.h"
#include "tests/common/case_name.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using env::c_protector;

struct run_result {
    // Kept unless GetExitCodeProcess fills it.
    DWORD exit_code = 0xFFFFFFFF;
    std::string output; // standard output, the line end removed
};

// Runs the tool with `arguments`, writes `input` to its standard input and closes it.
run_result run_tool(const std::string& arguments, const std::string& input) {
    // Both pipes are created inheritable so the child can take its ends as standard input and
    // output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0))
        throw std::runtime_error("cannot create the pipes");
    unique_handle child_in(in_read), to_child(in_write), from_child(out_read), child_out(out_write);
    // The parent's own ends must not be inherited: a child holding the write end of its own input
    // would never see that input end.
    SetHandleInformation(to_child.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child.get(), HANDLE_FLAG_INHERIT, 0);

    const std::string program = test::windows_path(PROTECT_TOOL);
    std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    // CreateProcessA may modify the command line it is given, so a writable copy with a
    // terminating null is passed.
    std::vector<char> writable(command.begin(), command.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in.get();
    startup.hStdOutput = child_out.get();
    // Standard error is the test's own, so the tool's messages show in the test output and not in
    // result.output.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + command);
    unique_handle process(info.hProcess), thread(info.hThread);
    // The parent closes the child's ends once the child holds them; otherwise ReadFile would not
    // report the end when the child exits.
    child_in.reset();
    child_out.reset();

    DWORD written = 0;
    WriteFile(to_child.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Closing the write end marks the end of input, which the tool reads up to.
    to_child.reset();
    run_result result;
    char buffer[4096];
    DWORD got = 0;
    // Reading stops when ReadFile fails or returns zero bytes, which happens once the child's
    // output end is closed.
    while (ReadFile(from_child.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.output.append(buffer, got);
    // The child gets 30 seconds; a timeout throws instead of leaving the test hanging.
    if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0)
        throw std::runtime_error("the tool did not end");
    GetExitCodeProcess(process.get(), &result.exit_code);
    // Every trailing CR and LF is removed, so "text\r\n" becomes "text".
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r'))
        result.output.pop_back();
    return result;
}

c_protector this_computer() {
    c_protector p;
    // The volume key is read so this protector can read both the old form and the current form.
    p.read_volume_key();
    return p;
}

TEST(ProtectTool, WritesTheCurrentFormOfTheTextOnItsInput) {
    // Only the first line is protected: the text after the first CR LF is not part of the result.
    const run_result r = run_tool("", "Пароль: 1 2\r\nthe next line is not part of it\r\n");
    ASSERT_EQ(r.exit_code, 0u);
    const c_protector::reading back = this_computer().read(r.output.c_str());
    // The kinds are compared as ints so a mismatch prints numbers.
    EXPECT_EQ(static_cast<int>(back.kind), static_cast<int>(c_protector::form::current))
        << r.output;
    EXPECT_EQ(back.text, "Пароль: 1 2");
}

struct read_case {
    const char* name;
    // A function rather than a string, so each form is produced when its case runs.
    std::string (*stored)();
    DWORD exit_code;
    const char* output;
};

const read_case read_cases[] = {
    {"current_form", [] { return c_protector::protect_for_user("Пароль").value_or(""); }, 0,
     "Пароль"},
    {"old_form", [] { return this_computer().protect("Пароль"); }, 0, "Пароль"},
    {"another_computer",
     [] {
         c_protector elsewhere = this_computer();
         // Changing the key bits makes the old form unreadable with this computer's key, so the
         // tool must exit 1 and print nothing.
         elsewhere.key ^= 0x5A3C9E17;
         return elsewhere.protect("Пароль");
     },
     1, ""},
};

class ProtectToolRead : public ::testing::TestWithParam<read_case> {};

TEST_P(ProtectToolRead, PrintsTheTextOfWhatThisUserCanReadBack) {
    // A line end is added so the stored form arrives as one line, as an administrator would type
    // or pipe it.
    const run_result r = run_tool("--read", GetParam().stored() + "\n");
    EXPECT_EQ(r.exit_code, GetParam().exit_code);
    EXPECT_EQ(r.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Forms, ProtectToolRead, ::testing::ValuesIn(read_cases),
                         test::case_name());

// A text on the command line would be visible to other users' tools: refused, nothing written.
TEST(ProtectTool, TakesNoTextFromTheCommandLine) {
    const run_result r = run_tool("secret", "");
    // Exit code 2 with no output marks a refusal before anything is protected.
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_EQ(r.output, "");
}

} // namespace
