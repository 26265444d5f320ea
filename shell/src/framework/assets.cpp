/*
 * Looks up embedded files and per-page script hashes by name. Both tables share lookup, which
 * hashes the name once, picks a displacement pair and computes the single slot to compare;
 * hashes_for_page builds on that.
 */
#include "assets.hpp"

namespace orv::fw {
namespace {

// The slot a key would occupy; the caller compares the stored key.
template <typename Slot>
const Slot* lookup(std::uint64_t key, std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                   std::span<const Slot> slots, std::string_view wanted) {
    // Both sizes serve as divisor or table size below, so an empty table must leave here.
    if (slots.empty() || displacements.empty()) return nullptr;
    const auto h = table_hash(key, wanted);
    const auto& [d1, d2] = displacements[h.g % displacements.size()];
    const Slot& slot = slots[table_slot(h, d1, d2, static_cast<std::uint32_t>(slots.size()))];
    // An unknown name also lands on some slot; only this comparison tells it from a hit.
    return slot.key == wanted ? &slot : nullptr;
}

}  // namespace

std::optional<embedded_file> perfect_hash_table::get(std::string_view wanted) const {
    if (const auto* slot = lookup(key, displacements, slots, wanted)) return *slot;
    return std::nullopt;
}

std::optional<page_hash_entry> page_hash_table::get(std::string_view wanted) const {
    if (const auto* slot = lookup(key, displacements, slots, wanted)) return *slot;
    return std::nullopt;
}

std::vector<std::string_view> asset_description::hashes_for_page(std::string_view page) const {
    // The views are not copies of the text, and a page without an entry gets just the global
    // hashes.
    std::vector<std::string_view> out(global_script_hashes.begin(), global_script_hashes.end());
    if (auto own = page_hashes.get(page)) out.insert(out.end(), own->script_hashes.begin(), own->script_hashes.end());
    return out;
}

}  // namespace orv::fw
