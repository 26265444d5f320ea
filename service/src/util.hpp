// Small text helpers shared by the routes, the store and the sessions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

// Milliseconds since the Unix epoch.
std::int64_t now_ms();
// "2026-01-02T03:04:05.678Z"
std::string iso_time(std::int64_t ms);

// Ids travel in paths and bodies; they are only ever used as map keys, and anything
// outside [A-Za-z0-9_-]{1,64} is refused before a lookup.
bool valid_id(std::string_view id);

// Length of UTF-8 text in UTF-16 code units (mention offsets are counted that way);
// nullopt for invalid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// Length of UTF-8 text in code points (names are limited that way); nullopt for invalid UTF-8.
std::optional<std::size_t> code_points(std::string_view utf8);

std::optional<std::string> url_decode(std::string_view s, bool plus_is_space);
std::string url_encode(std::string_view s);

struct split_target {
    std::vector<std::string> segments; // decoded, empty ones dropped
    std::map<std::string, std::string> query;
    bool ok = true; // false when the target had broken escapes
};
split_target split_request_target(std::string_view target);

// "+" followed by 8 to 15 digits.
bool valid_phone(std::string_view phone);

// Trimmed copy (ASCII whitespace).
std::string trim(std::string_view s);

// Copy with ASCII letters in lower case (header names, MIME types, channel names).
std::string ascii_lower(std::string_view s);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string utf8_truncate(std::string_view s, std::size_t max_bytes);

// Copy with every byte that is not part of a well-formed UTF-8 sequence replaced by
// U+FFFD, so that anything read from a path, a header or a file name can go into JSON.
std::string utf8_sanitize(std::string_view s);

// A link a message or a profile may carry: http(s) or a path on this service, at most
// 2048 bytes.
bool valid_link(std::string_view url);

// Parses a non-negative decimal integer that fits in int64.
std::optional<std::int64_t> parse_int(std::string_view s);

} // namespace svc
