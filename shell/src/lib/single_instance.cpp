#include "single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "framework/app.hpp"
#include "framework/page_protocol.hpp"
#include "framework/unique_fd.hpp"

namespace orv::single_instance {
namespace {

using fw::unique_fd;

bool is_valid_utf8(std::string_view s) { return fw::utf8_lossy(s) == s; }

bool write_all(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    auto p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof(addr.sun_path)) return std::nullopt;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

// The first instance's "lock" (held for the process's life) and listener.
struct instance_lock {
    unique_fd fd;
};

// Accepts second-instance messages and hands them to the main thread. The
// reply waits until the callback ran there, so the second launch exits only
// after its hand-over took effect.
class listener {
public:
    listener(unique_fd socket, std::filesystem::path path, fw::app& application, single_instance_callback callback)
        : socket_(std::move(socket)), path_(std::move(path)), app_(application),
          callback_(std::make_shared<single_instance_callback>(std::move(callback))) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            wake_read_.reset(fds[0]);
            wake_write_.reset(fds[1]);
        }
        thread_ = std::thread([this] { loop(); });
    }
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;
    ~listener() { stop(); }

    // Closes the socket and removes its name. Idempotent.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::scoped_lock lock(wait_->mutex);
            wait_->stopping = true;
        }
        wait_->cv.notify_all();
        if (wake_write_) {
            char b = 0;
            [[maybe_unused]] auto n = ::write(wake_write_.get(), &b, 1);
        }
        ::shutdown(socket_.get(), SHUT_RDWR);
        thread_.join();
        socket_.reset();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    struct waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool stopping = false;
        std::uint64_t handled = 0;
    };

    void loop() {
        pthread_setname_np(pthread_self(), "single-instance");
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{socket_.get(), POLLIN, 0}, pollfd{wake_read_.get(), POLLIN, 0}};
            int n = ::poll(fds.data(), wake_read_ ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            unique_fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer) serve(peer.get());
        }
    }

    void serve(int peer) {
        // Only the same user may hand over (the folder is private, this is the second lock).
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return;
        // A peer that connects and stalls must not block later launches for ever.
        timeval timeout{5, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

        std::uint32_t header[2];
        if (!read_all(peer, header, sizeof(header))) return;
        const auto [tag, size] = std::pair{header[0], header[1]};
        if (size > max_message_size) return;
        std::vector<std::uint8_t> data(size);
        if (!read_all(peer, data.data(), data.size())) return;
        if (tag == copydata_tag) deliver(decode_message(data));
        write_all(peer, &reply_handled, sizeof(reply_handled));
    }

    // Runs the callback on the main thread and waits until it has run (or we stop).
    void deliver(message msg) {
        std::uint64_t ticket;
        {
            std::scoped_lock lock(wait_->mutex);
            ticket = ++issued_;
        }
        app_.post([w = wait_, cb = callback_, app = &app_, ticket, msg = std::move(msg)]() mutable {
            try {
                (*cb)(*app, std::move(msg.argv), std::move(msg.cwd));
            } catch (...) {
                // The hand-over has no error path; the second launch is answered regardless.
            }
            {
                std::scoped_lock lock(w->mutex);
                w->handled = ticket;
            }
            w->cv.notify_all();
        });
        std::unique_lock lock(wait_->mutex);
        wait_->cv.wait(lock, [&] { return wait_->stopping || wait_->handled >= ticket; });
    }

    unique_fd socket_;
    std::filesystem::path path_;
    fw::app& app_;
    std::shared_ptr<single_instance_callback> callback_;
    std::shared_ptr<waiter> wait_ = std::make_shared<waiter>();
    std::uint64_t issued_ = 0;
    unique_fd wake_read_, wake_write_;
    std::thread thread_;
};

struct instance_listener {
    std::unique_ptr<listener> value;
};

class single_instance_plugin final : public fw::plugin {
public:
    single_instance_plugin(single_instance_callback callback, environment env)
        : callback_(std::move(callback)), env_(std::move(env)) {}
    ~single_instance_plugin() override { release(); }

    std::string_view name() const override { return "single-instance"; }

    fw::result<void> setup(fw::app& application) override {
        const auto n = names_for(application.ctx().config.identifier);
        // A lock that cannot be had (no private folder, a name that cannot be opened,
        // locking refused) does not stop the start: this instance runs on its own,
        // silently. Not knowing whether another one runs, it leaves the socket alone:
        // binding (and unlinking) it could cut that one off.
        const auto dir = env_.runtime_dir();
        if (!dir) return {};
        const auto lock_path = *dir / n.lock;
        unique_fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) return {};
        int rc;
        do rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno != EWOULDBLOCK) return {};
            const auto args = env_.arguments();
            if (send_message(*dir / n.socket, copydata_tag, encode_message(env_.current_dir(), args))) {
                env_.exit_process(0);
                return {};
            }
            // The first instance is still starting (or has no socket): run on our
            // own, reachable by nobody; our handle stays open until we end.
            independent_lock_ = std::move(lock);
            callback_ = nullptr;
            return {};
        }

        held_ = std::make_shared<instance_lock>(instance_lock{std::move(lock)});
        application.state().manage(held_);
        auto path = *dir / n.socket;
        auto addr = socket_address(path);
        if (!addr) return {};
        unique_fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!sock) return {};
        // Holding the lock, any socket of that name is a crashed instance's leftover.
        ::unlink(path.c_str());
        if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) return {};
        if (::listen(sock.get(), 16) != 0) {
            ::unlink(path.c_str());
            return {};
        }
        listening_ = std::make_shared<instance_listener>(
            instance_listener{std::make_unique<listener>(std::move(sock), std::move(path), application, callback_)});
        application.state().manage(listening_);
        return {};
    }

    void on_run_event(fw::app&, const fw::run_event& event) override {
        if (event.kind == fw::run_event_kind::exit) release();
    }

private:
    // The socket goes first: once the lock is free a new first instance may bind
    // the same name, and we must not remove its socket.
    void release() {
        if (listening_ && listening_->value) listening_->value->stop();
        if (held_ && held_->fd) {
            ::flock(held_->fd.get(), LOCK_UN);
            held_->fd.reset();
        }
    }

    single_instance_callback callback_;
    environment env_;
    // Also in the application's managed state; kept here so release needs no app.
    std::shared_ptr<instance_lock> held_;
    std::shared_ptr<instance_listener> listening_;
    unique_fd independent_lock_;
};

}  // namespace

names names_for(std::string_view identifier) {
    std::string id(identifier);
    return {id + "-sic", id + "-siw", id + "-sim"};
}

std::string encode_message(std::string_view cwd, std::span<const std::string> args) {
    std::string text(cwd);
    text.push_back('|');
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text.push_back('|');
        text.append(args[i]);
    }
    text.push_back('\0');
    return text;
}

message decode_message(std::span<const std::uint8_t> data) {
    std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
    raw = raw.substr(0, raw.find('\0'));
    const std::string text = fw::utf8_lossy(raw);
    message msg;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const auto bar = text.find('|', start);
        auto piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (first) {
            msg.cwd = std::move(piece);
            first = false;
        } else {
            msg.argv.push_back(std::move(piece));
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return msg;
}

namespace {

// A real folder (not a link) of ours that nobody else can enter.
bool ours_alone(const std::filesystem::path& dir) {
    struct stat st{};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> private_folder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!ours_alone(dir)) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> first_private_folder(std::span<const std::filesystem::path> candidates) {
    for (const auto& dir : candidates) {
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
        if (auto ours = private_folder(dir)) return ours;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> runtime_dir() {
    // The runtime folder holds the instance lock and the socket that receives argv
    // and cwd: one that others can enter or own would hand both to them.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && ours_alone(xdg))
        return std::filesystem::path(xdg);
    // Anyone can create the /tmp name before us; then the user's own cache folder,
    // which nobody else can write, takes its place.
    const std::string name = "orvendal-" + std::to_string(::geteuid());
    std::filesystem::path cache;
    if (const char* v = std::getenv("XDG_CACHE_HOME"); v && *v == '/') cache = v;
    else if (const char* home = std::getenv("HOME"); home && *home == '/') cache = std::filesystem::path(home) / ".cache";
    std::vector<std::filesystem::path> candidates{"/tmp/" + name};
    if (!cache.empty()) candidates.push_back(cache / name);
    return first_private_folder(candidates);
}

environment process_environment() {
    environment env;
    env.current_dir = [] {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec || !is_valid_utf8(cwd.native())) return std::string();
        return cwd.native();
    };
    env.arguments = [] {
        auto args = process_arguments();
        for (auto& a : args) a = fw::utf8_lossy(a);
        return args;
    };
    env.exit_process = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return env;
}

bool send_message(const std::filesystem::path& socket, std::uint32_t tag, std::string_view text) {
    auto addr = socket_address(socket);
    if (!addr) return false;
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    // Reached: from here on the exchange's outcome does not matter, the way a sent
    // window message's result is ignored. The answer only tells us it was handled.
    const std::uint32_t header[2] = {tag, static_cast<std::uint32_t>(text.size())};
    if (write_all(fd.get(), header, sizeof(header)) && write_all(fd.get(), text.data(), text.size())) {
        std::uint32_t answer = 0;
        read_all(fd.get(), &answer, sizeof(answer));
    }
    return true;
}

std::unique_ptr<fw::plugin> make_plugin(single_instance_callback callback, environment env) {
    return std::make_unique<single_instance_plugin>(std::move(callback), std::move(env));
}

}  // namespace orv::single_instance

namespace orv {
std::unique_ptr<fw::plugin> init_single_instance(single_instance_callback callback) {
    return single_instance::make_plugin(std::move(callback), single_instance::process_environment());
}
}  // namespace orv
