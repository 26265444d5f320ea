#pragma once
// Serving the embedded front end: request path -> table entry -> response. No GTK
// here, so every rule is testable as plain functions.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets.hpp"
#include "context.hpp"
#include "platform.hpp"

namespace orv::fw {

// Placeholders the page carries where the shell puts fresh nonces.
inline constexpr std::string_view script_nonce_token = "__ORVENDAL_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_token = "__ORVENDAL_STYLE_NONCE__";

// Percent-decodes; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);
// The same, with invalid UTF-8 replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);
// Replaces each maximal invalid subpart of the UTF-8 by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The table key a request path resolves to: the path, path.html, path/index.html,
// then the page itself. nullopt only when even "/index.html" is missing.
std::optional<std::string> resolve_asset_key(const perfect_hash_table& table, std::string_view request_path);

// MIME type from the key's extension, falling back to the content.
std::string mime_type_for(std::string_view key, std::span<const std::uint8_t> content);

std::optional<bytes> brotli_decompress(std::span<const std::uint8_t> compressed);

// 8 bytes from the operating system's random source.
std::uint64_t os_random_u64();

std::string serialize_csp(const csp_policy& policy);

struct noncified_page {
    std::string html;
    csp_policy policy;
};
// Fills every nonce placeholder with its own fresh nonce and extends script-src
// and style-src with those nonces and the page's script hashes.
noncified_page apply_nonces(std::string html, csp_policy policy, std::span<const std::string_view> script_hashes,
                            const std::function<std::uint64_t()>& random = os_random_u64);

// The policy the page is served under: the development one in a development build,
// else the production one.
const csp_policy& policy_in_force(const context& ctx);

// An answer of the development page server as the page protocol hands it on: a page
// (HTML) carries `policy` as its header, unchanged. No nonces or hashes are added:
// that policy lets the server's own inline scripts and styles run, which a nonce or
// hash in the same directive would switch off.
page_response from_page_server(page_response fetched, const csp_policy& policy);

// The whole page protocol. `policy` null: no policy configured, HTML is served as is.
page_response serve_embedded(const asset_description& assets, const csp_policy* policy, std::string_view request_path,
                             const std::function<std::uint64_t()>& random = os_random_u64);

}  // namespace orv::fw
