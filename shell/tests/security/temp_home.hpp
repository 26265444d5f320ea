/*
 * Creates a unique temporary folder and points HOME and the XDG variables into it for the whole
 * process. An instance must exist before any code reads those variables, and its destructor
 * deletes the folder.
 */
#pragma once
// A throw-away HOME with XDG folders for tests that resolve or touch paths.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orv::test {

class temp_home {
public:
    temp_home() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orv-sec-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        set("HOME", root_);
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_DOWNLOAD_DIR", root_ / "Downloads");
    }
    ~temp_home() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;
    const std::filesystem::path& root() const { return root_; }

private:
    static void set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }
    std::filesystem::path root_;
};

}  // namespace orv::test
