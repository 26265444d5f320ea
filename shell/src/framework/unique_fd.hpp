/*
 * Ties a descriptor to one owner at a time: moves leave the source at -1, and destruction closes
 * whatever is still held.
 */
#pragma once
// An owned file descriptor, closed when it goes.

#include <unistd.h>

#include <utility>

namespace orv::fw {

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing, so the caller must close the result.
    int release() { return std::exchange(fd_, -1); }
    // Closes the old descriptor before storing the new one, so fd must not be the one already
    // held.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace orv::fw
