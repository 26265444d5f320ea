#pragma once
// Path and URL scopes. Paths are matched only after canonicalisation ("..",
// "." and symlinks resolved); patterns use the variables $APPLOCALDATA,
// $APPCONFIG, $APPDATA and $DOWNLOAD resolved by `base_dirs`.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace orv::fw {

// The folders behind the scope variables (XDG data/config/download folders,
// joined with the identifier where the variable is per application).
struct base_dirs {
    std::filesystem::path app_local_data;  // $APPLOCALDATA
    std::filesystem::path app_config;      // $APPCONFIG
    std::filesystem::path app_data;        // $APPDATA
    std::filesystem::path download;        // $DOWNLOAD
    static base_dirs from_environment(std::string_view identifier);
    std::optional<std::filesystem::path> resolve(std::string_view variable) const;  // "$APPCONFIG" -> path
    // The page's base-directory codes: 7 downloads, 13 app config, 14 app data,
    // 15 app local data; nullopt for any other code.
    std::optional<std::filesystem::path> directory(int code) const;
};

// '*' matches any run of characters, '?' one character; everything else literally.
bool glob_matches(std::string_view pattern, std::string_view text);

// The canonical form of an absolute path: symlinks followed wherever they lead,
// a missing tail taken as written. Refuses relative paths, ".." components and
// NUL bytes with the scope error.
result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

struct url_pattern {
    std::string pattern;  // "https://*": '*' matches any remainder
    bool matches(std::string_view url) const;
};

// Allowed/denied path patterns: "$VAR" (the folder itself), "$VAR/*" (files
// directly inside), "$VAR/**" (everything beneath). Thread-safe; paths can be
// added while running (the save dialog's choice).
class path_scope {
public:
    path_scope() = default;
    path_scope(std::vector<std::string> allowed, std::vector<std::string> denied, const base_dirs& dirs);
    path_scope(const path_scope&) = delete;
    path_scope& operator=(const path_scope&) = delete;

    // Canonicalises `path` (the file itself may not exist yet; its parent is
    // resolved) and answers the canonical path when allowed, else scope_denied.
    result<std::filesystem::path> check(const std::filesystem::path& path) const;
    void allow_exact(const std::filesystem::path& path);  // one file, for this run only

    // Files the user handed over by dropping them on the window: readable (never
    // writable) until the next drop replaces them. Folders and relative paths are
    // not granted.
    void grant_reads(const std::vector<std::filesystem::path>& files);
    // `check`, or one of the granted files.
    result<std::filesystem::path> check_read(const std::filesystem::path& path) const;

private:
    struct compiled {
        std::filesystem::path base;
        enum class depth { self, children, recursive } kind;
    };
    mutable std::mutex mutex_;
    std::vector<compiled> allowed_;
    std::vector<compiled> denied_;
    std::vector<std::filesystem::path> read_grants_;
};

}  // namespace orv::fw
