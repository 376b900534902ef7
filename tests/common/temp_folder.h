// A folder of its own under the temporary folder, removed with the files it holds.
#pragma once

#include <string>

namespace test {

class temp_folder {
public:
    // Named `name` and a suffix no other process uses at the same time; throws when it cannot
    // be made.
    explicit temp_folder(const std::string& name);
    // A name with characters outside the ANSI code page: use wide_path().
    explicit temp_folder(const std::wstring& name);
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; } // in the ANSI code page
    const std::wstring& wide_path() const { return wide_path_; }

private:
    std::string path_;
    std::wstring wide_path_;
};

} // namespace test
