// Folder lookups and joins for the page's file store. Pure text work: access to
// the paths is the file-system plugin's, behind its scope.
#include <filesystem>

#include "core_plugin.hpp"

namespace orv::plugins::core {
namespace {

// A std::string can carry a NUL, but system calls read a path only up to the first one, so the
// text and the file it names would differ. `name` is only used to label the error.
fw::result<std::filesystem::path> text_path(const fw::request& r, std::string_view name, const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return fw::fail(fw::errors::invalid_args(r.command, name, "a path never contains a NUL byte"));
    return std::filesystem::path(text);
}

fw::result<fw::response> resolve_directory(const fw::request& r) {
    auto code = whole_number(r, "directory", INT32_MAX);
    if (!code) return std::unexpected(code.error());
    auto dir = app_of(r).dirs().directory(static_cast<int>(*code));
    if (!dir)
        return fw::fail(fw::errors::invalid_args(r.command, "directory",
                                                 "unsupported base directory " + std::to_string(*code)));
    auto sub = fw::optional_arg<std::string>(r, "path");
    if (!sub) return std::unexpected(sub.error());
    // Without a path, or with an empty one, the answer is the base directory itself.
    if (!*sub || (*sub)->empty()) return fw::json(dir->string());
    auto rel = text_path(r, "path", **sub);
    if (!rel) return std::unexpected(rel.error());
    // The root is stripped first because joining an absolute path would discard the base:
    // "/home/u" with "/a/../b" gives "/home/u/b", not "/b".
    return fw::json((*dir / rel->relative_path()).lexically_normal().string());
}

fw::result<fw::response> join(const fw::request& r) {
    auto parts = fw::arg<std::vector<std::string>>(r, "paths");
    if (!parts) return std::unexpected(parts.error());
    std::filesystem::path out;
    for (const auto& part : *parts) {
        auto p = text_path(r, "paths", part);
        if (!p) return std::unexpected(p.error());
        // An absolute part restarts the result, unlike in resolve_directory: "a", "/b", "c" gives
        // "/b/c".
        out /= *p;
    }
    // No parts, or only empty ones, give "."; otherwise dots are folded by text alone, so "a",
    // "..", "b" gives "b".
    return fw::json(out.empty() ? std::string(".") : out.lexically_normal().string());
}

}  // namespace

handlers path_commands() {
    return {{"resolve_directory", fw::sync(resolve_directory)}, {"join", fw::sync(join)}};
}

}  // namespace orv::plugins::core
