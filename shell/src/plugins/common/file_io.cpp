/*
 * Moves bytes through descriptors, replaces files by way of a temporary one, and turns stat
 * results into JSON. The loops carry on after partial transfers and interrupted calls, and
 * failures become results whose text includes the OS error number. A staged file goes through
 * create(), then writes to its fd(), then commit(); until a commit succeeds, its destructor
 * removes the temporary file.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace orv::plugins {

std::string os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return fmt::format("{} {}: {} (os error {})", what, path.string(), std::strerror(err), err);
}

// Each pass drops what the kernel accepted: if 4096 of 10000 bytes are taken, the next write
// starts at byte 4096 with 5904 left. After a failure, part of the data may already be in the
// file.
fw::result<void> write_all(int fd, std::span<const std::uint8_t> data, const std::filesystem::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fw::fail(os_error("failed to write", path, errno));
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

fw::result<fw::bytes> read_up_to(int fd, std::uint64_t limit, const std::filesystem::path& path) {
    fw::bytes out;
    std::uint8_t chunk[65536];
    while (out.size() < limit) {
        // The request is capped so the result cannot exceed limit: for 100000 bytes it asks for at
        // most 65536, and after a full read for 34464.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - out.size()));
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fw::fail(os_error("failed to read", path, errno));
        // End of file is not an error; the caller just gets fewer bytes than limit, possibly none.
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

fw::result<staged_file> staged_file::create(const std::filesystem::path& target, mode_t mode,
                                           const std::filesystem::path& folder) {
    // One generator for each thread, so concurrent calls need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto& in = folder.empty() ? target.parent_path() : folder;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto temp = in / fmt::format(".{}.{:016x}.part", target.filename().string(), random());
        // O_EXCL refuses a name that already exists, so another file is never opened by mistake.
        // Only that clash leads to a new name, up to 16 tries; other errors end the call at once.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return staged_file(unique_fd(fd), std::move(temp), target);
        if (errno != EEXIST) return fw::fail(os_error("failed to create", target, errno));
    }
    return fw::fail(os_error("failed to create", target, EEXIST));
}

staged_file::staged_file(unique_fd fd, std::filesystem::path temp, std::filesystem::path target)
    : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)) {}

// Marking the source as done keeps its destructor from unlinking the temporary file that now
// belongs to this object.
staged_file::staged_file(staged_file&& o) noexcept
    : fd_(std::move(o.fd_)), temp_(std::move(o.temp_)), target_(std::move(o.target_)), done_(std::exchange(o.done_, true)) {}

staged_file::~staged_file() {
    if (!done_) ::unlink(temp_.c_str());
}

// Syncs before renaming, so the data is on disk before the target name points to it. The
// descriptor is closed on the way, so fd() is no longer usable afterwards, even when the rename
// fails.
fw::result<void> staged_file::commit(bool no_replace) {
    if (::fsync(fd_.get()) != 0) return fw::fail(os_error("failed to write", target_, errno));
    fd_ = unique_fd();
    // RENAME_NOREPLACE makes the existence check and the move one atomic step; a separate check
    // would leave a gap in which the target could appear.
    const int rc = no_replace ? ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE)
                              : ::rename(temp_.c_str(), target_.c_str());
    if (rc != 0) return fw::fail(os_error("failed to write", target_, errno));
    done_ = true;
    return {};
}

fw::json file_info(const struct stat& st) {
    // Whole milliseconds, the rest cut off: 5 s and 250999999 ns give 5250.
    const auto ms = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    return {
        {"isFile", S_ISREG(st.st_mode)},
        {"isDirectory", S_ISDIR(st.st_mode)},
        {"isSymlink", S_ISLNK(st.st_mode)},
        {"size", static_cast<std::uint64_t>(st.st_size)},
        {"mtime", ms(st.st_mtim)},
        {"atime", ms(st.st_atim)},
        {"birthtime", nullptr},
        {"readonly", (st.st_mode & 0222) == 0},
        {"fileAttributes", nullptr},
        {"dev", static_cast<std::uint64_t>(st.st_dev)},
        {"ino", static_cast<std::uint64_t>(st.st_ino)},
        {"mode", static_cast<std::uint32_t>(st.st_mode)},
        {"nlink", static_cast<std::uint64_t>(st.st_nlink)},
        {"uid", static_cast<std::uint32_t>(st.st_uid)},
        {"gid", static_cast<std::uint32_t>(st.st_gid)},
        {"rdev", static_cast<std::uint64_t>(st.st_rdev)},
        {"blksize", static_cast<std::uint64_t>(st.st_blksize)},
        {"blocks", static_cast<std::uint64_t>(st.st_blocks)},
    };
}

}  // namespace orv::plugins
