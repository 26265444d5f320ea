// "plugin:fs|...": file access for the page, confined to the global file-system
// scope. Every path is resolved (base directory + relative path), canonicalised
// and checked before it is touched; open files are resources the page holds by id.
// The commands run on one worker thread, in the order they arrive.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include "framework/app.hpp"
#include "framework/page_protocol.hpp"
#include "plugins/common/file_io.hpp"
#include "plugins/common/worker_plugin.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

namespace stdfs = std::filesystem;
using fw::json;
using fw::request;
using fw::response;
using fw::result;

// Lookups hand this out by shared pointer, so a call in progress keeps the descriptor open even if
// the page closes the id meanwhile. Commands work on the descriptor and never reopen `path`, which
// goes along for error texts.
class open_file final : public fw::resource {
public:
    open_file(unique_fd fd, stdfs::path path) : fd(std::move(fd)), path(std::move(path)) {}
    std::mutex mutex;  // one call at a time moves the file position
    unique_fd fd;
    stdfs::path path;
};

// A raw-body call carries its arguments as headers, each a text: "options" is
// JSON text and "path" is URI-encoded.
result<json> header_json(const request& r, const std::string& name) {
    auto it = r.headers.find(name);
    if (it == r.headers.end() || it->second.empty()) return json(nullptr);
    // Exceptions are switched off for this parse, so malformed text comes back as a discarded
    // value and is tested for below.
    auto parsed = json::parse(it->second, nullptr, false);
    if (parsed.is_discarded()) return fw::fail(fw::errors::invalid_args(r.command, name, "expected JSON text"));
    return parsed;
}

// The options object of a call (absent -> empty object).
result<json> options_of(const request& r) {
    json options;
    if (r.body) {
        auto h = header_json(r, "options");
        if (!h) return std::unexpected(h.error());
        options = std::move(*h);
    } else if (auto it = r.args.find("options"); it != r.args.end()) {
        options = *it;
    }
    // Null stands for three cases: no options at all, an empty header and an explicit null.
    // Callers can therefore search the result as an object without checking.
    if (options.is_null()) return json::object();
    if (!options.is_object()) return fw::fail(fw::errors::invalid_args(r.command, "options", "expected an object"));
    return options;
}

// Keeps "not given" apart from "given wrongly": an absent or null key is an empty optional that
// the caller fills with its default, a value that can't be converted is an error.
template <typename T>
result<std::optional<T>> option(const request& r, const json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return std::optional<T>{};
    try {
        return std::optional<T>{it->get<T>()};
    } catch (const json::exception&) {
        return fw::fail(fw::errors::invalid_args(r.command, std::string("options.") + key, "unexpected type"));
    }
}

// Unlike `option`, a value of the wrong type is not an error here: "append": 1 is not a boolean,
// so the fallback is used.
bool flag(const json& options, const char* key, bool fallback) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The file commands themselves. Those that take a path get it through `resolve`, which applies the
// scope; those that take an id get their file through `file_arg`, whose path was checked when it
// was opened. No state is kept between calls other than the application's resources.
class fs_commands {
public:
    explicit fs_commands(fw::app& application) : app_(application) {}

    // The base directory (a page code) joined with the path, canonicalised and
    // checked against the global scope.
    // Reading (`access::read`) also reaches the files of the last drop on the window.
    enum class access { any, read };

    // Callers must use the returned path, not the text they passed in, since the scope check was
    // made on the former. `base_key` exists because a copy has two paths, each with its own base
    // directory.
    result<stdfs::path> resolve(const request& r, const std::string& path_text, const json& options,
                                const char* base_key = "baseDir", access mode = access::any) const {
        if (path_text.empty()) return fw::fail(fw::errors::invalid_args(r.command, "path", "empty path"));
        stdfs::path p(path_text);
        auto base = option<int>(r, options, base_key);
        if (!base) return std::unexpected(base.error());
        if (*base) {
            auto dir = app_.dirs().directory(**base);
            if (!dir) return fw::fail(fmt::format("unsupported base directory {}", **base));
            // Joining keeps an absolute path as it is: base "/home/u" with "notes/a" gives
            // "/home/u/notes/a", but with "/tmp/a" it gives "/tmp/a". The scope check below
            // decides on either result.
            p = *dir / p;
        }
        // A call that carries no global scope is denied, not let through unchecked.
        if (!r.scopes.global) return fw::fail(fw::errors::scope_denied(p.string()));
        return mode == access::read ? r.scopes.global->check_read(p) : r.scopes.global->check(p);
    }

    // Takes the path from the "path" header when the call has a raw body, else from the arguments.
    // The header is decoded before the scope check, so the check sees the same path that is used
    // afterwards: "a%20b" is checked as "a b".
    result<stdfs::path> path_arg(const request& r, const json& options, access mode = access::any) const {
        std::string text;
        if (r.body) {
            auto it = r.headers.find("path");
            if (it == r.headers.end()) return fw::fail(fw::errors::invalid_args(r.command, "path", "missing required key"));
            text = fw::percent_decode(it->second);
        } else {
            auto a = fw::arg<std::string>(r, "path");
            if (!a) return std::unexpected(a.error());
            text = std::move(*a);
        }
        return resolve(r, text, options, "baseDir", mode);
    }

    // The call's options and its checked path.
    result<std::pair<json, stdfs::path>> options_and_path(const request& r, access mode = access::any) const {
        // Options come first because the path can't be resolved without the base directory they
        // may hold.
        auto options = options_of(r);
        if (!options) return std::unexpected(options.error());
        auto path = path_arg(r, *options, mode);
        if (!path) return std::unexpected(path.error());
        return std::pair{std::move(*options), std::move(*path)};
    }

    // Finds the open file a call refers to. With a raw body the id is header text, and a missing
    // header and text that is no number both leave `rid` empty, so they share one error.
    result<std::shared_ptr<open_file>> file_arg(const request& r) const {
        std::optional<std::uint32_t> rid;
        if (r.body) {
            auto it = r.headers.find("rid");
            if (it != r.headers.end()) {
                try {
                    rid = static_cast<std::uint32_t>(std::stoul(it->second));
                } catch (const std::exception&) {
                }
            }
            if (!rid) return fw::fail(fw::errors::invalid_args(r.command, "rid", "expected a resource id"));
        } else {
            auto a = fw::arg<std::uint32_t>(r, "rid");
            if (!a) return std::unexpected(a.error());
            rid = *a;
        }
        return app_.resources().get<open_file>(*rid);
    }

    // Turns the page's options into open(2) flags and returns a resource id. With no options the
    // file is opened for reading; {"append": true} alone gives O_WRONLY | O_APPEND. The path is
    // checked for general access, so files that are only readable through a drop are not opened
    // here.
    result<response> open(const request& r) {
        auto target = options_and_path(r);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        const bool append = flag(options, "append", false);
        const bool write = flag(options, "write", false) || append;
        // Reading is the default only when writing was not asked for; to get both, the page must
        // set "read" as well.
        const bool read = flag(options, "read", !write);
        const bool create_new = flag(options, "createNew", false);
        // O_EXCL has a defined meaning only together with O_CREAT, so asking for a new file
        // implies creating it.
        const bool create = flag(options, "create", false) || create_new;
        const bool truncate = flag(options, "truncate", false);
        if ((create || truncate) && !write) return fw::fail("creating or truncating a file needs write or append access");
        // O_CLOEXEC keeps the descriptor from leaking into programs the shell starts. With neither
        // access requested the result is still O_RDONLY.
        int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
        if (append) flags |= O_APPEND;
        if (truncate) flags |= O_TRUNC;
        if (create) flags |= O_CREAT;
        if (create_new) flags |= O_EXCL;
        auto mode = option<unsigned>(r, options, "mode");
        if (!mode) return std::unexpected(mode.error());
        // The mode matters only if the file is created, and the process umask is then applied:
        // 0666 under umask 022 becomes 0644. The mask drops bits that are not permission, set-id
        // or sticky bits.
        const int fd = ::open(path.c_str(), flags, mode->value_or(0666) & 07777);
        if (fd < 0) return fw::fail(os_error("failed to open file at path:", path, errno));
        // The descriptor gets its owner at once, and from here the resource entry keeps it open
        // until the page closes the id.
        return json(app_.resources().add(std::make_shared<open_file>(unique_fd(fd), path)));
    }

    result<response> read(const request& r) {
        auto file = file_arg(r);
        if (!file) return std::unexpected(file.error());
        auto len = fw::arg<std::uint64_t>(r, "len");
        if (!len) return std::unexpected(len.error());
        // Taken after the arguments are decoded, so a bad length is refused without waiting for
        // another call on the same file.
        std::scoped_lock lock((*file)->mutex);
        auto data = read_up_to((*file)->fd.get(), *len, (*file)->path);
        if (!data) return std::unexpected(data.error());
        return std::move(*data);
    }

    // The bytes must come as a raw body, which is why the id is then read from a header. A failed
    // write returns its error, so the size answered is that of the whole body.
    result<response> write(const request& r) {
        auto file = file_arg(r);
        if (!file) return std::unexpected(file.error());
        if (!r.body) return fw::fail(fw::errors::invalid_args(r.command, "data", "expected a raw body"));
        std::scoped_lock lock((*file)->mutex);
        if (auto w = write_all((*file)->fd.get(), *r.body, (*file)->path); !w) return std::unexpected(w.error());
        return json(r.body->size());
    }

    result<response> seek(const request& r) {
        auto file = file_arg(r);
        if (!file) return std::unexpected(file.error());
        auto offset = fw::arg<std::int64_t>(r, "offset");
        if (!offset) return std::unexpected(offset.error());
        auto whence = fw::arg<int>(r, "whence");
        if (!whence) return std::unexpected(whence.error());
        // Maps the page's codes 0, 1 and 2 to the system's constants; the range check on the next
        // line must stay ahead of the indexing.
        static constexpr int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (*whence < 0 || *whence > 2) return fw::fail(fw::errors::invalid_args(r.command, "whence", "expected 0, 1 or 2"));
        std::scoped_lock lock((*file)->mutex);
        // Offsets may be negative: -10 with code 2 on a 100-byte file moves to 90 and answers 90.
        // A position before the start makes lseek fail.
        const off_t at = ::lseek((*file)->fd.get(), static_cast<off_t>(*offset), whences[*whence]);
        if (at < 0) return fw::fail(os_error("failed to seek", (*file)->path, errno));
        return json(static_cast<std::uint64_t>(at));
    }

    // Describes the open descriptor, so the answer stays about the same file after a rename. The
    // lock is not needed, as the file position is not touched.
    result<response> fstat(const request& r) {
        auto file = file_arg(r);
        if (!file) return std::unexpected(file.error());
        struct stat st {};
        if (::fstat((*file)->fd.get(), &st) != 0) return fw::fail(os_error("failed to stat", (*file)->path, errno));
        return file_info(st);
    }

    // Without a length the file is emptied; a length beyond its end extends it with zero bytes.
    // The file position stays where it was.
    result<response> ftruncate(const request& r) {
        auto file = file_arg(r);
        if (!file) return std::unexpected(file.error());
        auto len = fw::optional_arg<std::uint64_t>(r, "len");
        if (!len) return std::unexpected(len.error());
        if (::ftruncate((*file)->fd.get(), static_cast<off_t>(len->value_or(0))) != 0)
            return fw::fail(os_error("failed to truncate", (*file)->path, errno));
        return json(nullptr);
    }

    result<response> stat(const request& r) {
        // Read access is enough to describe a file, so the page can also ask about files from the
        // last drop.
        auto target = options_and_path(r, access::read);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return fw::fail(os_error("failed to get information of path:", path, errno));
        return file_info(st);
    }

    result<response> mkdir(const request& r) {
        auto target = options_and_path(r);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        auto mode = option<unsigned>(r, options, "mode");
        if (!mode) return std::unexpected(mode.error());
        if (flag(options, "recursive", false)) {
            std::error_code ec;
            // An existing directory is accepted here, while the single mkdir below fails on it.
            // The `mode` option takes effect only in that second case, as create_directories has
            // no parameter for it.
            stdfs::create_directories(path, ec);
            if (ec) return fw::fail(os_error("failed to create directory at path:", path, ec.value()));
            return json(nullptr);
        }
        if (::mkdir(path.c_str(), mode->value_or(0777) & 07777) != 0)
            return fw::fail(os_error("failed to create directory at path:", path, errno));
        return json(nullptr);
    }

    result<response> read_dir(const request& r) {
        auto target = options_and_path(r);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        // The handle is closed on every way out of the function; a unique_ptr doesn't call its
        // deleter on null, so a failed opendir needs no care.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
        if (!dir) return fw::fail(os_error("failed to read directory at path:", path, errno));
        json entries = json::array();
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            // Looked up relative to the open directory and without following links, so a link to a
            // folder is reported as a link only, with isDirectory false. Entries come in the order
            // readdir gives them, unsorted.
            if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            entries.push_back({{"name", name},
                               {"isDirectory", S_ISDIR(st.st_mode)},
                               {"isFile", S_ISREG(st.st_mode)},
                               {"isSymlink", S_ISLNK(st.st_mode)}});
        }
        return entries;
    }

    // Reads a whole file without a resource id: the descriptor lives only for this call. Read
    // access lets it reach dropped files, and the largest 64-bit value is passed as the limit, so
    // no smaller cap is set here.
    result<response> read_file(const request& r) {
        auto target = options_and_path(r, access::read);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return fw::fail(os_error("failed to open file at path:", path, errno));
        auto data = read_up_to(fd.get(), UINT64_MAX, path);
        if (!data) return std::unexpected(data.error());
        return std::move(*data);
    }

    // The bytes replace the file at once when complete: an error never leaves half
    // a file behind. With `append` they are added to the end of the file.
    result<response> write_file(const request& r) {
        auto target = options_and_path(r);
        if (!target) return std::unexpected(target.error());
        auto& [options, path] = *target;
        fw::bytes data;
        if (r.body) {
            data = *r.body;
        } else {
            auto a = fw::arg<fw::bytes>(r, "data");
            if (!a) return std::unexpected(a.error());
            data = std::move(*a);
        }
        const bool create_new = flag(options, "createNew", false);
        // Creating is the default here, unlike in `open`; the page must pass "create": false to
        // insist on an existing file.
        const bool create = flag(options, "create", true) || create_new;
        auto mode = option<unsigned>(r, options, "mode");
        if (!mode) return std::unexpected(mode.error());
        // Appending opens the file itself, because the staged route below replaces the contents
        // instead of adding to them. O_APPEND makes the system place each write at the current
        // end.
        if (flag(options, "append", false)) {
            const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0) | (create_new ? O_EXCL : 0);
            unique_fd fd(::open(path.c_str(), flags, mode->value_or(0666) & 07777));
            if (!fd) return fw::fail(os_error("failed to open file at path:", path, errno));
            if (auto w = write_all(fd.get(), data, path); !w) return std::unexpected(w.error());
            return json(nullptr);
        }
        // Staging works whether or not the target exists, so a call that must not create has to
        // test for it beforehand.
        if (!create && ::access(path.c_str(), F_OK) != 0)
            return fw::fail(os_error("failed to open file at path:", path, errno));
        // The order matters: the bytes go to the staged file first, and only commit puts it in the
        // target's place. Each early return comes before the commit and so leaves the target as it
        // was.
        auto staged = staged_file::create(path, mode->value_or(0666) & 07777);
        if (!staged) return std::unexpected(staged.error());
        if (auto w = write_all(staged->fd(), data, path); !w) return std::unexpected(w.error());
        if (auto c = staged->commit(create_new); !c) return std::unexpected(c.error());
        return json(nullptr);
    }

    // Resolves both paths itself, since each has its own base directory key. Both need general
    // access: a file that is readable only because it was dropped can't be copied from here.
    result<response> copy_file(const request& r) {
        auto options = options_of(r);
        if (!options) return std::unexpected(options.error());
        auto from_text = fw::arg<std::string>(r, "fromPath");
        if (!from_text) return std::unexpected(from_text.error());
        auto to_text = fw::arg<std::string>(r, "toPath");
        if (!to_text) return std::unexpected(to_text.error());
        auto from = resolve(r, *from_text, *options, "fromPathBaseDir");
        if (!from) return std::unexpected(from.error());
        auto to = resolve(r, *to_text, *options, "toPathBaseDir");
        if (!to) return std::unexpected(to.error());
        unique_fd in(::open(from->c_str(), O_RDONLY | O_CLOEXEC));
        if (!in) return fw::fail(os_error("failed to copy file from path:", *from, errno));
        struct stat st {};
        // Asked of the open descriptor and not of the path, so the mode belongs to the very file
        // being copied.
        if (::fstat(in.get(), &st) != 0) return fw::fail(os_error("failed to copy file from path:", *from, errno));
        // The copy takes over the source's permissions; the mask strips the file type, so 0100644
        // becomes 0644.
        auto staged = staged_file::create(*to, st.st_mode & 07777);
        if (!staged) return std::unexpected(staged.error());
        std::uint8_t chunk[65536];
        for (;;) {
            // A fixed buffer keeps memory use the same for every file size. A 100000-byte regular
            // file typically arrives as 65536 and then 34464 bytes, and the next read gives 0 and
            // ends the loop; a read interrupted by a signal is tried again.
            const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fw::fail(os_error("failed to copy file from path:", *from, errno));
            if (n == 0) break;
            if (auto w = write_all(staged->fd(), {chunk, static_cast<std::size_t>(n)}, *to); !w) return std::unexpected(w.error());
        }
        if (auto c = staged->commit(); !c) return std::unexpected(c.error());
        return json(nullptr);
    }

    // A link is removed itself, never what it points to: the folder holding the name
    // is what gets resolved and checked (and the name's own target must be in scope too).
    result<response> remove(const request& r) {
        auto options = options_of(r);
        if (!options) return std::unexpected(options.error());
        auto text = fw::arg<std::string>(r, "path");
        if (!text) return std::unexpected(text.error());
        // This result serves only as a check. It may point past a link, so the path to delete is
        // built separately below.
        auto checked = resolve(r, *text, *options);
        if (!checked) return std::unexpected(checked.error());
        stdfs::path named = stdfs::path(*text).lexically_normal();
        // A trailing slash leaves an empty last name: "a/b/" is turned into "a/b", so that "b" is
        // the name removed.
        if (named.filename().empty()) named = named.parent_path();
        // A bare name has no parent, so "." stands in and resolves to the base directory if one
        // was given. The folder must be in scope as well as the item.
        auto folder = resolve(r, named.has_parent_path() ? named.parent_path().string() : std::string("."), *options);
        if (!folder) return std::unexpected(folder.error());
        const stdfs::path target = *folder / named.filename();
        struct stat st {};
        // lstat looks at the name itself, so a link to a directory is not taken for a directory
        // and goes to unlink below.
        if (::lstat(target.c_str(), &st) != 0) return fw::fail(os_error("failed to remove path:", target, errno));
        if (S_ISDIR(st.st_mode)) {
            if (flag(*options, "recursive", false)) {
                std::error_code ec;
                // remove_all doesn't follow links inside the tree, it deletes the links. Without
                // "recursive", rmdir refuses a directory that is not empty.
                stdfs::remove_all(target, ec);
                if (ec) return fw::fail(os_error("failed to remove directory:", target, ec.value()));
            } else if (::rmdir(target.c_str()) != 0) {
                return fw::fail(os_error("failed to remove directory:", target, errno));
            }
        } else if (::unlink(target.c_str()) != 0) {
            return fw::fail(os_error("failed to remove file:", target, errno));
        }
        return json(nullptr);
    }

private:
    fw::app& app_;
};

using fs_method = result<response> (fs_commands::*)(const request&);

// Connects the commands to the worker thread: each call is copied into a task, and the task runs
// the matching method and answers from the worker.
class fs_plugin final : public worker_plugin {
public:
    std::string_view name() const override { return "fs"; }

    fw::result<void> setup(fw::app& application) override {
        // Created before the worker starts. `answer` rejects calls while there is no worker, so a
        // task that gets posted always holds a valid commands object.
        commands_ = std::make_shared<fs_commands>(application);
        return worker_plugin::setup(application);
    }

    void register_commands(fw::command_registry& registry) override {
        static constexpr std::pair<const char*, fs_method> table[] = {
            {"open", &fs_commands::open},           {"read", &fs_commands::read},
            {"write", &fs_commands::write},         {"seek", &fs_commands::seek},
            {"fstat", &fs_commands::fstat},         {"ftruncate", &fs_commands::ftruncate},
            {"copy_file", &fs_commands::copy_file}, {"mkdir", &fs_commands::mkdir},
            {"read_dir", &fs_commands::read_dir},   {"read_file", &fs_commands::read_file},
            {"remove", &fs_commands::remove},       {"stat", &fs_commands::stat},
            {"write_file", &fs_commands::write_file},
        };
        // One generic handler serves the whole table, so a new command needs only a method with
        // the common signature and a row above.
        for (const auto& [command, method] : table) {
            registry.add(command, [this, method](request r, fw::responder reply) {
                // `commands_` is read when a call arrives, not at registration, so registering
                // before set-up works. The task holds its own reference to the commands and its
                // own copy of the request, because it runs after this handler has returned.
                answer(r, reply, [commands = commands_, method, r](fw::app&) { return ((*commands).*method)(r); });
            });
        }
    }

private:
    std::shared_ptr<fs_commands> commands_;
};

}  // namespace

std::unique_ptr<fw::plugin> make_fs_plugin() { return std::make_unique<fs_plugin>(); }

}  // namespace orv::plugins
