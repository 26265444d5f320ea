#pragma once
// The update itself, apart from the page: the manifest at the one configured
// endpoint, which version it offers, its download beside the executable (checked
// against the signature as it arrives) and its install (the file checked again as
// it stands on disk, then an atomic replace). Blocking; run off the main thread.
//
// Manifest: {"version", "pub_date", "notes", "platforms": {"linux-x86_64": {"url",
// "signature"}}}, where "signature" is the Base64 of the file's minisign signature
// file, whose trusted comment names what was signed: "version:<version>
// file:<file name of the url>", and may state "size:<bytes>". So a signed older
// build cannot pass as a new one, and a download stops at the signed size (or at a
// ceiling when none is stated).

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/error.hpp"
#include "framework/json.hpp"
#include "minisign.hpp"
#include "plugins/common/file_io.hpp"

namespace orv::plugins::updater {

struct version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // "-rc.1" and such: before the release of the same numbers
    std::strong_ordering operator<=>(const version& o) const;
    bool operator==(const version& o) const = default;
};
// "1.2.3", "v1.2.3", "1.2.3-rc.1" (build metadata after "+" ignored).
std::optional<version> parse_version(std::string_view text);

struct settings {
    std::string endpoint;                 // ".../desktop/latest.json"
    std::string pubkey;                   // Base64 of the minisign public-key file
    std::string current_version;          // the running build's
    std::string platform = "linux-x86_64";
    std::filesystem::path target;         // the executable an install replaces
    // Where a download waits until it is installed: outside the executable's folder,
    // so a file that fails its checks never takes room there (empty: the system's
    // temporary folder).
    std::filesystem::path staging;
    // The most a download may be when its signature states no size.
    std::uint64_t max_bytes = std::uint64_t{512} << 20;
};

// The schemes the endpoint's transfers (and their redirects) may use: https, or
// plain http for an endpoint on the loopback address (the tests' stand-in).
std::string protocols_for(std::string_view url);

struct offer {
    std::string version;
    std::string date;
    std::string notes;
    std::string url;
    signature sig;
    fw::json manifest;
    std::optional<std::uint64_t> size;  // the signed comment's "size:", when it states one
};

// The offer of a manifest's text for this platform: nullopt when its version is not
// above the running one; an error when the manifest is malformed, its signature is
// not by `key`, or the signed comment names another version or file.
fw::result<std::optional<offer>> read_manifest(std::string_view text, const settings& s, const public_key& key);

// The same against the endpoint.
fw::result<std::optional<offer>> check(const settings& s);

struct download_event {
    enum class kind { started, progress, finished } what;
    std::uint64_t length = 0;  // contentLength (0: unknown) or chunkLength
};

// A download whose signature held as it arrived, waiting beside the target under a
// temporary name. Dropped before it is installed, it is removed.
struct staged_update {
    signature sig;
    staged_file file;
};

using event_sink = std::function<void(const download_event&)>;

// Downloads the offer into a temporary file in the staging folder, hashing it as it
// arrives, and checks the signature; reports Started, Progress and Finished. On any
// failure nothing is left behind.
fw::result<staged_update> download(const offer& o, const settings& s, const event_sink& on_event,
                                   const std::atomic<bool>& cancel);

// Checks the downloaded file again as it now stands on disk (still the file that was
// downloaded, still matching its signature), copies it beside the target, checks the
// copy, then renames it over the target (mode 0755). On any failure the target is
// untouched and the downloaded file is gone.
fw::result<void> install(staged_update staged, const settings& s);

// download, then install.
fw::result<void> download_and_install(const offer& o, const settings& s, const event_sink& on_event,
                                      const std::atomic<bool>& cancel);

}  // namespace orv::plugins::updater
