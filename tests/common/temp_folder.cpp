/*
 * Creates a uniquely named folder in the temporary folder and keeps its path both in UTF-16 and in
 * the ANSI code page. On destruction it deletes the files directly inside the folder and then the
 * folder itself.
 */
#include "tests/common/temp_folder.h"

#include "tests/common/registry_override.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace test {

namespace {

std::wstring wide(const std::string& text) {
    // With a length of -1 the count includes the terminator, so "abc" gives 4. A failed conversion
    // gives 0; the one-element zeroed buffer is then left untouched and yields an empty string.
    const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> out(static_cast<std::size_t>(size > 0 ? size : 1));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), size);
    return out.data();
}

std::string ansi(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> out(static_cast<std::size_t>(size > 0 ? size : 1));
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out.data();
}

} // namespace

temp_folder::temp_folder(const std::string& name) : temp_folder(wide(name)) {}

temp_folder::temp_folder(const std::wstring& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW's result ends in a backslash, so the name follows it directly.
    wide_path_ = std::wstring(temp) + name + L"-" + wide(registry_override::unique_name());
    path_ = ansi(wide_path_);
    if (!CreateDirectoryW(wide_path_.c_str(), nullptr))
        throw std::runtime_error("cannot create " + path_);
}

temp_folder::~temp_folder() {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wide_path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Subfolders, "." and ".." included, are skipped, so RemoveDirectoryW below only
            // succeeds when no subfolder was made inside.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((wide_path_ + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(wide_path_.c_str());
}

} // namespace test
