/*
 * Answers two questions about an asset request: which file it names and which bytes to send.
 * asset_server::resolve decodes the path and lets the path scope decide, while parse_range weighs
 * the Range header against the file size; its range_answer then writes the matching Content-Range
 * value. The functions keep no state between calls.
 */
#include "asset_server.hpp"

#include <fmt/format.h>

#include <charconv>

#include "page_protocol.hpp"

namespace orv::fw {
namespace {

// The digits must fill the whole text: a sign, "12x" or a value past 64 bits gives nullopt, which
// parse_range answers with the whole file.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string range_answer::content_range(std::uint64_t size) const {
    switch (kind) {
        case range_kind::partial: return fmt::format("bytes {}-{}/{}", range.first, range.last, size);
        case range_kind::unsatisfiable: return fmt::format("bytes */{}", size);
        case range_kind::whole: break;
    }
    return {};
}

range_answer parse_range(std::string_view header, std::uint64_t size) {
    const range_answer whole{range_kind::whole, {0, size == 0 ? 0 : size - 1}};
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit)) return whole;
    const auto spec = trim(header.substr(unit.size()));
    if (spec.find(',') != std::string_view::npos) return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto from = trim(spec.substr(0, dash));
    const auto to = trim(spec.substr(dash + 1));
    const range_answer unsatisfiable{range_kind::unsatisfiable, {}};
    if (from.empty()) {  // the last n bytes
        auto n = number(to);
        if (!n) return whole;
        if (*n == 0 || size == 0) return unsatisfiable;
        // Of 1000 bytes, "bytes=-200" gives 800-999; the min keeps "bytes=-5000" from wrapping
        // below zero and gives 0-999.
        return {range_kind::partial, {size - std::min(*n, size), size - 1}};
    }
    auto first = number(from);
    if (!first) return whole;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!to.empty()) {
        auto end = number(to);
        if (!end || *end < *first) return whole;
        last = std::min(*end, last);
    }
    // Must precede the return below: with size 1000, "bytes=1000-" has last 999, and length()
    // would wrap to 0.
    if (*first >= size) return unsatisfiable;
    return {range_kind::partial, {*first, last}};
}

std::expected<std::filesystem::path, int> asset_server::resolve(std::string_view request_path) const {
    // Decoded before the check, so the scope judges the real characters: "%2e%2e" reaches it as
    // "..".
    auto allowed = scope_.check(percent_decode_lossy(request_path));
    if (!allowed) return std::unexpected(403);
    return *allowed;
}

}  // namespace orv::fw
