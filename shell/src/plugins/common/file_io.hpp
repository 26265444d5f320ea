#pragma once
// Small POSIX file helpers shared by the file-system and download commands:
// an owned descriptor, error texts that carry the OS error (the page recognises
// a missing file by "No such file" / "os error 2"), and a file that appears
// under its name only once it is complete.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "framework/error.hpp"
#include "framework/json.hpp"
#include "framework/unique_fd.hpp"

namespace orv::plugins {

using fw::unique_fd;

// "<what> <path>: <strerror> (os error <errno>)" for the current errno or `err`.
std::string os_error(std::string_view what, const std::filesystem::path& path, int err);

// Writes all of `data` (retrying short writes).
fw::result<void> write_all(int fd, std::span<const std::uint8_t> data, const std::filesystem::path& path);

// Reads from the file position until `limit` bytes or the end of the file.
fw::result<fw::bytes> read_up_to(int fd, std::uint64_t limit, const std::filesystem::path& path);

// A temporary file beside `target`, open for reading and writing; commit() moves it
// over the target (or, with `no_replace`, fails when the target exists). Dropped
// uncommitted, it is removed.
class staged_file {
public:
    // The temporary file sits beside `target` (so commit is a rename), or in `folder`
    // when given (then it is only read back, never committed).
    static fw::result<staged_file> create(const std::filesystem::path& target, mode_t mode = 0666,
                                          const std::filesystem::path& folder = {});
    ~staged_file();
    staged_file(staged_file&& o) noexcept;
    staged_file& operator=(staged_file&&) = delete;

    int fd() const { return fd_.get(); }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp() const { return temp_; }
    fw::result<void> commit(bool no_replace = false);

private:
    staged_file(unique_fd fd, std::filesystem::path temp, std::filesystem::path target);
    unique_fd fd_;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    bool done_ = false;
};

// File information as the page reads it (sizes in bytes, times in ms since the epoch).
fw::json file_info(const struct stat& st);

}  // namespace orv::plugins
