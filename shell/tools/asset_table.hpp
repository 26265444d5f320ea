#pragma once
// Build-time side of the embedded front end: placing keys in a perfect-hash table,
// script hashes for the policy, and the inline scripts of a page.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::tools {

// Displacement pairs: at least 16, and one per few keys, so that the last
// buckets still find free slots as the front end grows (the lookup takes the
// count from the table).
inline constexpr std::size_t min_displacement_count = 16;
inline constexpr std::size_t keys_per_displacement = 4;
inline std::size_t displacement_count_for(std::size_t keys) {
    return std::max(min_displacement_count, (keys + keys_per_displacement - 1) / keys_per_displacement);
}

struct placement {
    std::uint64_t key;                                              // SipHash k1 that placed every key
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;  // displacement_count_for(keys) pairs (d1, d2)
    std::vector<std::size_t> slot_of;                               // slot of keys[i]
};

// Tries `key` and, when two keys of a bucket cannot be placed apart, further keys.
placement place_keys(std::span<const std::string> keys, std::uint64_t first_key);
// One attempt with one key; nullopt when the keys do not place.
std::optional<placement> try_place(std::span<const std::string> keys, std::uint64_t key);

// "'sha256-<base64>'" of the bytes.
std::string script_hash(std::string_view bytes);

// Text of every inline <script> (one without src) of an HTML page, in order.
std::vector<std::string> inline_scripts(std::string_view html);

std::vector<std::uint8_t> brotli_compress(std::string_view bytes);

}  // namespace orv::tools
