/*
 * Finds, downloads and installs a newer version of the program. check fetches the manifest, and
 * read_manifest makes an offer only for a higher version whose signed comment names that version
 * and file. download streams the file into a staged one while hashing it; install verifies that
 * file again, copies it, verifies the copy and commits it to the target. Each of these stages
 * decodes the key from the settings itself and checks signatures against it, rather than relying
 * on the stage before.
 */
#include "update.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <tuple>
#include <vector>

#include "plugins/upload/download.hpp"

namespace orv::plugins::updater {
namespace {

using fw::json;

constexpr std::size_t max_manifest_bytes = 1 << 20;
constexpr std::chrono::seconds manifest_timeout{30};

// Takes a number off the front of `text` and leaves the rest: "12.3" gives 12 and leaves ".3".
// Signs and leading spaces are refused, and so is a value too large for 64 bits; on failure `text`
// is unchanged.
bool parse_number(std::string_view& text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

std::string_view host_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (url.starts_with('[')) return url.substr(0, url.find(']') + 1);
    return url.substr(0, url.find(':'));
}

// The query is cut before the last '/' is sought, because it may contain slashes itself. Without
// any '/', npos + 1 is 0 and the whole text is the name.
std::string_view file_name_of(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    return url.substr(url.rfind('/') + 1);
}

// A missing field and one of another type both read as empty. For the version, address and
// signature that leads to a refusal later; a date or notes simply stay blank.
std::string text_field(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The signed comment's "version:" and "file:" words, compared with what the
// manifest offers; answers its "size:" word, when it has one.
fw::result<std::optional<std::uint64_t>> check_binding(std::string_view comment, std::string_view version,
                                                       std::string_view file) {
    // The version and file words are required, so they start as false; the size is optional, so it
    // starts as true. Unknown words are skipped, and when a word is repeated the last one decides.
    bool version_ok = false, file_ok = false, size_ok = true;
    std::optional<std::uint64_t> size;
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto word = comment.substr(0, comment.find_first_of(" \t"));
        comment.remove_prefix(word.size());
        if (word.starts_with("version:")) version_ok = word.substr(8) == version;
        if (word.starts_with("file:")) file_ok = word.substr(5) == file;
        if (word.starts_with("size:")) {
            std::string_view n = word.substr(5);
            std::uint64_t v = 0;
            // The digits must fill the whole word: "size:12a" leaves "a" behind and is refused, as
            // is "size:0".
            size_ok = parse_number(n, v) && n.empty() && v > 0;
            size = v;
        }
    }
    if (!version_ok) return fw::fail("the update signature was made for another version");
    if (!file_ok) return fw::fail("the update signature was made for another file");
    if (!size_ok) return fw::fail("the update signature states no valid size");
    return size;
}

// Reads by offset, so the position of `from` does not matter, while write_all is given no offset
// for `to`. Reaching the end of the file is the successful way out.
fw::result<void> copy_contents(int from, const std::filesystem::path& from_name, int to,
                               const std::filesystem::path& to_name) {
    std::vector<std::uint8_t> buffer(1 << 20);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fw::fail(os_error("failed to read", from_name, errno));
        if (n == 0) return {};
        if (auto w = write_all(to, {buffer.data(), static_cast<std::size_t>(n)}, to_name); !w) return w;
        offset += n;
    }
}

bool all_digits(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// One pre-release identifier against another: numbers by value (rc.9 before rc.10),
// numbers before words, words by their ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    // Numbers carry no leading zeros (refused when parsed), so the longer is the larger.
    if (na && a.size() != b.size()) return a.size() <=> b.size();
    // For two numbers of equal length, text order is also numeric order. Nothing is converted, so
    // a number of any length compares without overflow.
    return a <=> b;
}

// "rc.1.x" -> "rc", "1", "x".
std::vector<std::string_view> identifiers(std::string_view pre) {
    // There is at least one entry, and empty pieces are kept: "a..b" gives "a", "" and "b", which
    // lets valid_pre_release refuse it. The views point into `pre`.
    std::vector<std::string_view> ids;
    for (std::size_t from = 0;;) {
        const auto dot = pre.find('.', from);
        ids.push_back(pre.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos) return ids;
        from = dot + 1;
    }
}

bool valid_pre_release(std::string_view pre) {
    for (const auto id : identifiers(pre)) {
        if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                              std::string_view::npos)
            return false;
        // "rc.01" is refused while "rc.0" passes; compare_identifier depends on this when it ranks
        // numbers by length.
        if (all_digits(id) && id.size() > 1 && id.front() == '0') return false;
    }
    return true;
}

}  // namespace

// Semantic-version precedence: the numbers, then a pre-release below its release,
// pre-releases identifier by identifier, the one with more identifiers last.
std::strong_ordering version::operator<=>(const version& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // false orders before true, so 1.2.0-rc.1 (not empty) comes below 1.2.0 (empty), and two plain
    // releases are equal.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    const auto a = identifiers(pre), b = identifiers(o.pre);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    return a.size() <=> b.size();
}

// "v1.2.0-rc.1+7" loses the "v" and the "+7", then gives 1, 2, 0 and "rc.1". Since build metadata
// is dropped, versions differing only there compare as equal and lead to no offer.
std::optional<version> parse_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    version v;
    if (!parse_number(text, v.major) || !text.starts_with('.')) return std::nullopt;
    text.remove_prefix(1);
    if (!parse_number(text, v.minor) || !text.starts_with('.')) return std::nullopt;
    text.remove_prefix(1);
    if (!parse_number(text, v.patch)) return std::nullopt;
    if (!text.empty() && (!text.starts_with('-') || text.size() == 1)) return std::nullopt;
    if (!text.empty()) v.pre = std::string(text.substr(1));
    if (!v.pre.empty() && !valid_pre_release(v.pre)) return std::nullopt;
    return v;
}

// Plain http is granted only to the local machine. Any other http address still answers "https",
// which then fails to match the address's own scheme in read_manifest.
std::string protocols_for(std::string_view url) {
    const auto host = host_of(url);
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    return url.starts_with("http://") && loopback ? "http" : "https";
}

fw::result<std::optional<offer>> read_manifest(std::string_view text, const settings& s, const public_key& key) {
    const json m = json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object()) return fw::fail("the update manifest is not JSON");
    const auto offered = parse_version(text_field(m, "version"));
    if (!offered) return fw::fail("the update manifest has no valid version");
    const auto running = parse_version(s.current_version);
    if (!running) return fw::fail("the running version is not a version");
    // Nothing newer is a success with an empty optional. It is decided before the platform and
    // signature are looked at, so a manifest without a build for this platform is no error for a
    // program that is up to date.
    if (*offered <= *running) return std::optional<offer>();
    // `m` is const, and operator[] on a const json object requires the key to exist, so contains
    // has to come first.
    const auto platforms = m.find("platforms");
    if (platforms == m.end() || !platforms->is_object() || !platforms->contains(s.platform) ||
        !(*platforms)[s.platform].is_object())
        return fw::fail(fmt::format("the update manifest has no build for {}", s.platform));
    const json& build = (*platforms)[s.platform];
    offer o{text_field(m, "version"), text_field(m, "pub_date"), text_field(m, "notes"), text_field(build, "url"), {}, m, std::nullopt};
    // The file comes the way the manifest came: never over a weaker scheme.
    if (o.url.empty() || protocols_for(o.url) != protocols_for(s.endpoint) || !o.url.starts_with(protocols_for(s.endpoint) + "://"))
        return fw::fail("the update manifest's file address is not allowed");
    auto sig = decode_signature(text_field(build, "signature"));
    if (!sig) return std::unexpected(sig.error());
    // This must precede check_binding, which relies on the trusted comment being the one the key
    // signed.
    if (auto signer = check_signer(key, *sig); !signer) return std::unexpected(signer.error());
    // Ties the signature to this offer; otherwise a validly signed older file could be presented
    // under a higher version number. The version is compared as text, so "v1.2.0" in the manifest
    // does not match "version:1.2.0".
    auto bound = check_binding(sig->trusted_comment, o.version, file_name_of(o.url));
    if (!bound) return std::unexpected(bound.error());
    o.size = *bound;
    o.sig = std::move(*sig);
    return std::optional<offer>(std::move(o));
}

fw::result<std::optional<offer>> check(const settings& s) {
    // Decoded before the fetch, so an unusable key setting fails without a request.
    auto key = decode_public_key(s.pubkey);
    if (!key) return std::unexpected(key.error());
    auto text = upload::fetch_text(s.endpoint, protocols_for(s.endpoint), max_manifest_bytes, manifest_timeout);
    if (!text) return std::unexpected(text.error());
    return read_manifest(*text, s, *key);
}

fw::result<staged_update> download(const offer& o, const settings& s, const event_sink& on_event,
                                   const std::atomic<bool>& cancel) {
    auto key = decode_public_key(s.pubkey);
    if (!key) return std::unexpected(key.error());
    // The offer comes from the caller, so its signature is checked again here before anything is
    // requested.
    if (auto signer = check_signer(*key, o.sig); !signer) return std::unexpected(signer.error());
    auto hash = std::make_shared<file_hash>();
    bool started = false;
    // Sends the started event once, with the total from the first progress report. The call in
    // accept covers a download that reported no progress, so that started still comes before
    // finished.
    const auto start = [&](std::uint64_t total) {
        if (!started) on_event({download_event::kind::started, total});
        started = true;
    };
    upload::download_request request;
    request.url = o.url;
    request.target = s.target;
    request.protocols = protocols_for(s.endpoint);
    request.mode = 0600;  // made executable only as the copy that is installed
    // A size stated in the signed comment becomes the limit; without one the limit from the
    // settings applies.
    request.max_bytes = o.size.value_or(s.max_bytes);
    std::error_code ec;
    // On error temp_directory_path answers an empty path instead of throwing, which the next check
    // turns into a failure.
    request.stage_folder = s.staging.empty() ? std::filesystem::temp_directory_path(ec) : s.staging;
    if (request.stage_folder.empty()) return fw::fail("no temporary folder for the update");
    request.tap = [hash](std::span<const std::uint8_t> bytes) { hash->update(bytes); };
    // verify finalises the hash, so this has to run once, after the tap has seen the last byte.
    request.accept = [&]() -> fw::result<void> {
        start(0);
        return hash->verify(*key, o.sig);
    };
    auto file = upload::download_staged(
        request,
        [&](const upload::transfer_progress& p) {
            start(p.total);
            on_event({download_event::kind::progress, p.progress});
        },
        cancel);
    if (!file) return std::unexpected(file.error());
    // Sent only on success, and before install has begun, so it does not mean that the update is
    // in place.
    on_event({download_event::kind::finished, 0});
    return staged_update{o.sig, std::move(*file)};
}

fw::result<void> install(staged_update staged, const settings& s) {
    auto key = decode_public_key(s.pubkey);
    if (!key) return std::unexpected(key.error());
    // The file under the temporary name must still be the one downloaded: the check
    // reads it through the descriptor held since, and the rename moves the name.
    struct stat named{}, held{};
    // lstat does not follow a symbolic link, so a link under the name fails the regular-file test.
    // Device and inode together identify a file, so both must match the held descriptor.
    if (::lstat(staged.file.temp().c_str(), &named) != 0 || ::fstat(staged.file.fd(), &held) != 0 ||
        !S_ISREG(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return fw::fail("the downloaded update was replaced before it was installed");
    // The same inode does not prove the same bytes, so the contents are verified again.
    if (auto intact = verify_fd(staged.file.fd(), staged.file.temp(), *key, staged.sig); !intact) return intact;
    // A copy works even when the staging folder is on another filesystem, where a rename would
    // fail. It also lets the download stay at 0600 while only this file is created with 0755.
    auto copy = staged_file::create(s.target, 0755);
    if (!copy) return std::unexpected(copy.error());
    if (auto copied = copy_contents(staged.file.fd(), staged.file.temp(), copy->fd(), s.target); !copied) return copied;
    // What reached the executable's folder is checked in its turn before it takes the name.
    if (auto intact = verify_fd(copy->fd(), copy->temp(), *key, staged.sig); !intact) return intact;
    // Every failure above returns before this point, so only a copy that passed its own check is
    // committed.
    return copy->commit();
}

fw::result<void> download_and_install(const offer& o, const settings& s, const event_sink& on_event,
                                      const std::atomic<bool>& cancel) {
    // `cancel` reaches only the download; once install starts it is no longer consulted.
    auto staged = download(o, s, on_event, cancel);
    if (!staged) return std::unexpected(staged.error());
    return install(std::move(*staged), s);
}

}  // namespace orv::plugins::updater
