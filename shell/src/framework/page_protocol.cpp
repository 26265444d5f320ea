/*
 * Turns a request path into a response from the embedded table: serve_embedded resolves the path
 * to a key, decompresses that entry, picks a MIME type and, for an HTML key with a policy, fills
 * in the nonces and writes the policy header. Body and header nonces come from the same
 * apply_nonces pass, so the two belong together and differ from one response to the next.
 * from_page_server is the other way in: it takes an answer already fetched and settles only its
 * policy header. No function here keeps state between calls.
 */
#include "page_protocol.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>

namespace orv::fw {
namespace {

// The -1 for a character that is no hex digit lets percent_decode tell a malformed escape from the
// value 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view extension_of(std::string_view key) {
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return key.substr(dot + 1);
}

}  // namespace

std::string utf8_lossy(std::string_view in) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        // Some lead bytes narrow this range: E0 and F0 raise the lower bound to rule out overlong
        // forms, ED lowers the upper one to rule out surrogates, and F4 lowers it to stop at
        // U+10FFFF.
        std::uint32_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so
        // that single byte is replaced and decoding resumes right after it.
        if (len == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // The longest valid prefix of a broken sequence becomes one replacement.
        std::size_t good = 1;
        // E2 82 41 stops with good = 2 at the 41: the first two bytes become one U+FFFD and the 41
        // is then read afresh as "A". Input that ends inside a sequence stops the same way.
        while (good < len && i + good < n) {
            const unsigned char b = s[i + good];
            const bool ok = good == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++good;
        }
        if (good == len) out.append(in.substr(i, len));
        else out += replacement;
        // `good` is at least 1, so the loop moves forward even on broken input.
        i += good;
    }
    return out;
}

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

std::string percent_decode(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" i + 2 is 2, below the size 3, and gives
        // "A"; "%4" is copied unchanged. After a malformed escape only the "%" is copied, and the
        // characters behind it are looked at again.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int a = hex_value(text[i + 1]), b = hex_value(text[i + 2]);
            if (a >= 0 && b >= 0) {
                raw.push_back(static_cast<char>(a * 16 + b));
                i += 2;
                continue;
            }
        }
        raw.push_back(text[i]);
    }
    return raw;
}

std::optional<std::string> resolve_asset_key(const perfect_hash_table& table, std::string_view request_path) {
    std::string_view trimmed = request_path;
    // One trailing slash goes before decoding, so "/about/" and "/about" resolve alike, while an
    // encoded "%2F" at the end is kept as part of the name.
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode_lossy(trimmed);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    // The order is the precedence. "/about" tries "/about", "/about.html", "/about/index.html" and
    // then "/index.html", so a path with no entry of its own gets the main page rather than a 404.
    for (std::string candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                  std::string("/index.html")}) {
        if (table.get(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string mime_type_for(std::string_view key, std::span<const std::uint8_t> content) {
    struct entry {
        std::string_view ext, mime;
    };
    static constexpr std::array<entry, 22> by_extension{{
        {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"},  {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},          {"wav", "audio/wav"},
        {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},         {"webp", "image/webp"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
        {"wasm", "application/wasm"},
    }};
    // Lowercased because the table holds lowercase extensions only, so "LOGO.PNG" still finds
    // image/png.
    std::string ext(extension_of(key));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& e : by_extension)
        if (e.ext == ext) return std::string(e.mime);

    // No known extension: look at the first bytes.
    std::string_view head(reinterpret_cast<const char*>(content.data()), std::min<std::size_t>(content.size(), 64));
    // substr shortens to what is there, so content shorter than the prefix compares unequal
    // instead of reading past the end.
    auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
    if (starts("<!doctype html") || starts("<!DOCTYPE html") || starts("<html")) return "text/html";
    if (starts("\x89PNG")) return "image/png";
    // RIFF is a container for several formats; the name at bytes 8 to 11 tells them apart. The
    // size check comes first because substr(8, 4) throws on a head shorter than 8 bytes.
    if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return "image/webp";
    if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WAVE") return "audio/wav";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    return "application/octet-stream";
}

std::optional<bytes> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    bytes out;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    // The decoder has the whole input from the start and advances next_in itself, while the output
    // buffer is offered anew on each pass. next_out marks how far this pass filled it, so the
    // output is collected before the status is looked at.
    for (;;) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                          &next_out, nullptr);
        out.insert(out.end(), buffer.data(), next_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or the input ended early
    }
}

std::uint64_t os_random_u64() {
    std::uint64_t value = 0;
    auto* p = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until all 8 are there. Any other failure throws rather than returning a partly
        // filled value.
        const auto n = getrandom(p + got, sizeof value - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random source: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return value;
}

// Directives are joined by "; ", as in "default-src 'self'; img-src data:". One without sources is
// written as its bare name, and an empty policy gives an empty string.
std::string serialize_csp(const csp_policy& policy) {
    std::string out;
    for (const auto& [directive, sources] : policy) {
        if (!out.empty()) out += "; ";
        out += directive;
        if (!sources.empty()) {
            out += ' ';
            out += sources;
        }
    }
    return out;
}

noncified_page apply_nonces(std::string html, csp_policy policy, std::span<const std::string_view> script_hashes,
                            const std::function<std::uint64_t()>& random) {
    struct directive {
        std::string_view name;
        std::string_view token;
        std::span<const std::string_view> hashes;
    };
    const directive steps[] = {{"script-src", script_nonce_token, script_hashes}, {"style-src", style_nonce_token, {}}};
    for (const auto& step : steps) {
        std::vector<std::string> nonces;
        for (auto pos = html.find(step.token); pos != std::string::npos; pos = html.find(step.token, pos)) {
            auto nonce = std::to_string(random());
            html.replace(pos, step.token.size(), nonce);
            // The search resumes behind the inserted nonce; `pos` stays valid because it is an
            // index, not an iterator.
            pos += nonce.size();
            nonces.push_back(std::move(nonce));
        }
        // With nothing to add, the directive stays as configured. Going on would create an absent
        // one, and a browser then no longer falls back to default-src for it.
        if (nonces.empty() && step.hashes.empty()) continue;
        std::string& sources = policy[std::string(step.name)];
        // The added spaces make the search match a whole source, also at either end of the list.
        // 'self' is added when absent, so files from the page's own origin are still allowed once
        // a new directive replaces the default-src fallback.
        const bool has_self = (" " + sources + " ").find(" 'self' ") != std::string::npos;
        auto append = [&](std::string_view source) {
            if (!sources.empty()) sources += ' ';
            sources += source;
        };
        if (!has_self) append("'self'");
        for (const auto& n : nonces) append(fmt::format("'nonce-{}'", n));
        for (auto h : step.hashes) append(h);
    }
    return {std::move(html), std::move(policy)};
}

// Returns a reference into `ctx`, which must outlive its use.
const csp_policy& policy_in_force(const context& ctx) {
    return ctx.development ? ctx.config.security.dev_csp : ctx.config.security.csp;
}

page_response from_page_server(page_response fetched, const csp_policy& policy) {
    // "text/html; charset=utf-8" and the like.
    std::string type = fetched.mime_type.substr(0, fetched.mime_type.find(';'));
    std::ranges::transform(type, type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The header is overwritten or cleared in both branches, so a policy that came with the
    // fetched answer is never passed on.
    if (type == "text/html") fetched.content_security_policy = serialize_csp(policy);
    else fetched.content_security_policy.reset();
    return fetched;
}

page_response serve_embedded(const asset_description& assets, const csp_policy* policy, std::string_view request_path,
                             const std::function<std::uint64_t()>& random) {
    const auto key = resolve_asset_key(assets.assets, request_path);
    if (!key) return {.status = 404, .body = {}, .mime_type = "text/plain", .content_security_policy = {}};
    // The key was just found in the table, so this second lookup has an entry to dereference.
    auto data = brotli_decompress(assets.assets.get(*key)->brotli);
    if (!data) return {.status = 500, .body = {}, .mime_type = "text/plain", .content_security_policy = {}};

    page_response out;
    out.mime_type = mime_type_for(*key, *data);
    // The policy is copied into apply_nonces, so the nonces of one response never pile up in the
    // configured policy. Without a policy the bytes go out untouched, placeholders included.
    if (key->ends_with(".html") && policy) {
        const auto hashes = assets.hashes_for_page(*key);
        auto page = apply_nonces(utf8_lossy(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())),
                                 *policy, hashes, random);
        out.body.assign(page.html.begin(), page.html.end());
        out.content_security_policy = serialize_csp(page.policy);
    } else {
        out.body = std::move(*data);
    }
    return out;
}

}  // namespace orv::fw
