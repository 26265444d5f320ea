#pragma once
// SipHash-1-3 with 128-bit output, and the split of its result that the embedded
// tables use to place keys. Shared by the build-time generator and the lookups.

#include <cstdint>
#include <string_view>

namespace orv::fw {

struct hash128 {
    std::uint64_t low;
    std::uint64_t high;
};

hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// The key of every table the build generates unless it had to retry another.
inline constexpr std::uint64_t default_table_key = 0xE207DE9EB6020399ULL;

struct table_hashes {
    std::uint32_t g;   // picks the displacement pair
    std::uint32_t f1;
    std::uint32_t f2;
};

inline table_hashes table_hash(std::uint64_t key, std::string_view text) {
    const auto h = siphash13_128(0, key, text);
    return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
            static_cast<std::uint32_t>(h.high)};
}

// Slot of a key given its displacement pair, for a table of `len` slots.
inline std::uint32_t table_slot(const table_hashes& h, std::uint32_t d1, std::uint32_t d2, std::uint32_t len) {
    return static_cast<std::uint32_t>(d2 + h.f1 * d1 + h.f2) % len;  // mod 2^32 by unsigned wrap-around
}

}  // namespace orv::fw
