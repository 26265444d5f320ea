// Path and URL scopes. A path is canonicalised by hand rather than with
// std::filesystem::weakly_canonical: that one appends a dangling symlink as if it
// were a plain name, so a link pointing out of a scope would pass the check and
// the write would follow it. Here every existing component is inspected, links
// are followed wherever they lead, and only the missing tail is taken as written.
#include "scope.hpp"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <system_error>

namespace orv::fw {
namespace fs = std::filesystem;

namespace {

constexpr int max_symlink_hops = 40;  // the kernel's own limit for one lookup

std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : std::move(fallback);
}

// XDG_DOWNLOAD_DIR from the environment, else from user-dirs.dirs (the
// `XDG_DOWNLOAD_DIR="$HOME/Downloads"` line), else nothing.
std::optional<fs::path> configured_download_dir(const fs::path& home, const fs::path& config_home) {
    if (const char* v = std::getenv("XDG_DOWNLOAD_DIR"); v && *v == '/') return fs::path(v);
    std::ifstream in(config_home / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) return fs::path(home.string() + value.substr(5));
        if (value.starts_with("/")) return fs::path(value);
    }
    return std::nullopt;
}

// Whether the canonical `dir` is `/`, the home folder or one of its parents: the
// page may write anywhere in the download folder, so such a folder would hand it
// the user's startup files.
bool holds_home(const fs::path& dir, const fs::path& home) {
    if (dir == "/" || dir == home) return true;
    auto di = dir.begin();
    for (auto hi = home.begin(); di != dir.end(); ++di, ++hi)
        if (hi == home.end() || *di != *hi) return false;
    return true;
}

// `dir` with every link followed, or nothing when that cannot be done or it is a
// folder that holds home (see above).
std::optional<fs::path> safe_download_dir(const fs::path& dir, const fs::path& home) {
    auto real = canonical_path(dir);  // refuses "..": after a link it names another folder
    if (!real || holds_home(*real, home)) return std::nullopt;
    return *real;
}

// The configured download folder, unless it is the home folder or holds it: then
// ~/Downloads, created private when missing. Resolved once, here, to where its links
// lead, so later checks compare against the folder that was judged. Empty when
// neither is safe (~/Downloads linked to home): the page then has no download folder.
fs::path download_dir(const fs::path& home_written, const fs::path& config_home) {
    auto home = canonical_path(home_written);
    if (!home) return {};
    if (auto configured = configured_download_dir(home_written, config_home))
        if (auto dir = safe_download_dir(*configured, *home)) return *dir;
    const fs::path fallback = home_written / "Downloads";
    auto dir = safe_download_dir(fallback, *home);
    if (!dir) return {};
    std::error_code ec;
    if (fs::create_directory(*dir, ec)) fs::permissions(*dir, fs::perms::owner_all, ec);
    return *dir;
}

bool has_parent_component(const fs::path& p) {
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

}  // namespace

base_dirs base_dirs::from_environment(std::string_view identifier) {
    const fs::path home = env_or("HOME", "/");
    const fs::path data_home = env_or("XDG_DATA_HOME", (home / ".local/share").string());
    const fs::path config_home = env_or("XDG_CONFIG_HOME", (home / ".config").string());
    base_dirs d;
    d.app_local_data = data_home / identifier;
    d.app_data = data_home / identifier;  // the desktop has one data folder for both
    d.app_config = config_home / identifier;
    d.download = download_dir(home, config_home);
    return d;
}

std::optional<fs::path> base_dirs::resolve(std::string_view variable) const {
    if (variable == "$APPLOCALDATA") return app_local_data;
    if (variable == "$APPCONFIG") return app_config;
    if (variable == "$APPDATA") return app_data;
    if (variable == "$DOWNLOAD") return download;
    return std::nullopt;
}

std::optional<fs::path> base_dirs::directory(int code) const {
    switch (code) {
        case 7: return download.empty() ? std::nullopt : std::optional(download);
        case 13: return app_config;
        case 14: return app_data;
        case 15: return app_local_data;
        default: return std::nullopt;
    }
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative '*' matcher with single backtrack point: linear in practice,
    // no recursion for hostile input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool url_pattern::matches(std::string_view url) const {
    // Schemes are case-insensitive ("HTTPS://x" is an https URL); the rest is compared as written.
    const auto colon = pattern.find(':');
    if (colon == std::string::npos || url.size() <= colon || url[colon] != ':') return glob_matches(pattern, url);
    for (std::size_t i = 0; i < colon; ++i)
        if (std::tolower(static_cast<unsigned char>(pattern[i])) != std::tolower(static_cast<unsigned char>(url[i])))
            return false;
    return glob_matches(std::string_view(pattern).substr(colon), url.substr(colon));
}

result<fs::path> canonical_path(const fs::path& path) {
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos) return fail(errors::scope_denied("<path with a NUL byte>"));
    if (!path.is_absolute()) return fail(errors::scope_denied(text) + " (not an absolute path)");
    if (has_parent_component(path)) return fail(errors::scope_denied(text) + " (\"..\" is not allowed)");

    std::deque<fs::path> pending(path.begin(), path.end());
    fs::path current = "/";
    int hops = 0;
    while (!pending.empty()) {
        fs::path part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == "/" || part == ".") continue;
        if (part == "..") {  // only from a link target: relative to the already canonical prefix
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        std::error_code ec;
        const auto st = fs::symlink_status(next, ec);
        if (ec || !fs::exists(st)) {
            // The rest does not exist yet: it can hold no link, take it as written.
            current = std::move(next);
            for (auto& rest : pending)
                if (!(rest.empty() || rest == "." || rest == "/")) {
                    if (rest == "..") current = current.parent_path();
                    else current /= rest;
                }
            break;
        }
        if (!fs::is_symlink(st)) {
            current = std::move(next);
            continue;
        }
        if (++hops > max_symlink_hops) return fail(errors::scope_denied(text) + " (too many symbolic links)");
        fs::path target = fs::read_symlink(next, ec);
        if (ec) return fail(errors::scope_denied(text) + " (" + ec.message() + ")");
        if (target.is_absolute()) current = "/";
        pending.insert(pending.begin(), target.begin(), target.end());
    }
    return current;
}

namespace {

bool is_within(const fs::path& base, const fs::path& p) {
    auto b = base.begin(), i = p.begin();
    for (; b != base.end(); ++b, ++i) {
        if (b->empty()) continue;  // a trailing separator
        if (i == p.end() || *b != *i) return false;
    }
    return true;
}

}  // namespace

path_scope::path_scope(std::vector<std::string> allowed, std::vector<std::string> denied, const base_dirs& dirs) {
    auto compile = [&](const std::string& pattern) -> std::optional<compiled> {
        std::string_view rest = pattern;
        fs::path base;
        if (rest.starts_with('$')) {
            const auto slash = rest.find('/');
            auto dir = dirs.resolve(rest.substr(0, slash));
            if (!dir || dir->empty()) return std::nullopt;  // unknown variable: matches nothing
            base = *dir;
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        }
        auto kind = compiled::depth::self;
        if (rest.ends_with("/**")) {
            kind = compiled::depth::recursive;
            rest.remove_suffix(3);
        } else if (rest.ends_with("/*")) {
            kind = compiled::depth::children;
            rest.remove_suffix(2);
        }
        // Wildcards anywhere else are not part of our pattern language: such a
        // pattern grants nothing rather than more than intended.
        if (rest.find('*') != std::string_view::npos || rest.find('?') != std::string_view::npos) return std::nullopt;
        base = base.empty() ? fs::path(rest) : base / fs::path(rest).relative_path();
        if (!base.is_absolute() || has_parent_component(base)) return std::nullopt;
        // Resolved once: checks compare against the folder as it was when the scope
        // was made, so a link put in its place later cannot move it.
        auto real = canonical_path(base.lexically_normal());
        if (!real) return std::nullopt;
        return compiled{std::move(*real), kind};
    };
    // Capabilities repeat patterns (one per granted permission set); each is checked once.
    auto add = [&](std::vector<compiled>& into, const std::string& pattern) {
        auto c = compile(pattern);
        if (!c) return;
        for (const auto& have : into)
            if (have.kind == c->kind && have.base == c->base) return;
        into.push_back(std::move(*c));
    };
    for (const auto& a : allowed) add(allowed_, a);
    for (const auto& d : denied) add(denied_, d);
}

namespace {

bool matches(const fs::path& base, int kind, const fs::path& canonical) {
    switch (kind) {
        case 0: return canonical == base;
        case 1: return canonical.has_parent_path() && canonical.parent_path() == base && canonical != base;
        default: return canonical != base && is_within(base, canonical);
    }
}

}  // namespace

result<fs::path> path_scope::check(const fs::path& path) const {
    auto canonical = canonical_path(path);
    if (!canonical) return canonical;
    std::scoped_lock lock(mutex_);
    for (const auto& d : denied_)
        if (matches(d.base, static_cast<int>(d.kind), *canonical)) return fail(errors::scope_denied(path.string()));
    for (const auto& a : allowed_)
        if (matches(a.base, static_cast<int>(a.kind), *canonical)) return canonical;
    return fail(errors::scope_denied(path.string()));
}

void path_scope::allow_exact(const fs::path& path) {
    if (!path.is_absolute() || has_parent_component(path)) return;
    auto real = canonical_path(path.lexically_normal());
    if (!real) return;
    std::scoped_lock lock(mutex_);
    allowed_.push_back(compiled{std::move(*real), compiled::depth::self});
}

void path_scope::grant_reads(const std::vector<fs::path>& files) {
    std::vector<fs::path> granted;
    for (const auto& f : files) {
        auto canonical = canonical_path(f);
        std::error_code ec;
        if (canonical && fs::is_regular_file(*canonical, ec)) granted.push_back(std::move(*canonical));
    }
    std::scoped_lock lock(mutex_);
    read_grants_ = std::move(granted);
}

result<fs::path> path_scope::check_read(const fs::path& path) const {
    auto checked = check(path);
    if (checked) return checked;
    auto canonical = canonical_path(path);
    if (!canonical) return canonical;
    std::scoped_lock lock(mutex_);
    for (const auto& g : read_grants_)
        if (g == *canonical) return canonical;
    return checked;
}

}  // namespace orv::fw
