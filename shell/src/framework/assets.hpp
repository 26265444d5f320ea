#pragma once
// The embedded front end as the build generates it (shell/tools): a perfect-hash
// table of Brotli-compressed files plus the script hashes for the policy.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "siphash.hpp"

namespace orv::fw {

struct embedded_file {
    std::string_view key;                     // "/index.html"
    std::span<const std::uint8_t> brotli;     // compressed bytes
};

// Read-only perfect-hash map (SipHash-1-3, 128-bit; displacement pairs).
struct perfect_hash_table {
    std::uint64_t key = default_table_key;  // SipHash key k1 the build settled on (k0 is 0)
    std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;  // (d1, d2), at least 16 pairs
    std::span<const embedded_file> slots;
    std::optional<embedded_file> get(std::string_view key) const;
};

struct page_hash_entry {
    std::string_view key;                          // "/index.html"
    std::span<const std::string_view> script_hashes;
};

struct page_hash_table {
    std::uint64_t key = default_table_key;
    std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::span<const page_hash_entry> slots;
    std::optional<page_hash_entry> get(std::string_view key) const;
};

struct asset_description {
    perfect_hash_table assets;
    std::span<const std::string_view> global_script_hashes;  // "'sha256-…'" for every .js/.mjs
    page_hash_table page_hashes;
    // The global hashes followed by the page's own.
    std::vector<std::string_view> hashes_for_page(std::string_view key) const;
};

}  // namespace orv::fw
