/*
 * Builds an in-memory counterpart of the embedded asset table for tests, from pairs of path and
 * content. The constructor places the keys, compresses each content, fills the slots and hashes
 * the scripts; description() then hands all this out in the form the asset code takes. The object
 * owns the storage behind that description, so it has to outlive it.
 */
#pragma once
// A small embedded table built in memory the way the build builds the real one.
#include <string>
#include <vector>

#include "asset_table.hpp"
#include "framework/assets.hpp"

namespace orv::test {

// Members refer to one another: hash_views points into hash_store, for example. A copy would still
// point into the strings of its source, so build the table in place and keep it there.
struct fixture_table {
    explicit fixture_table(std::vector<std::pair<std::string, std::string>> files, bool with_index_hash = false) {
        std::vector<std::string> keys;
        for (auto& [k, v] : files) keys.push_back(k);
        placed = tools::place_keys(keys, fw::default_table_key);
        compressed.resize(files.size());
        slots.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            compressed[i] = tools::brotli_compress(files[i].second);
            key_store.push_back(files[i].first);
        }
        // A second pass, once key_store has stopped growing, because a push_back may move its
        // strings. slot_of turns a file's index into its slot: if slot_of[0] is 2, the first file
        // lands in slots[2].
        for (std::size_t i = 0; i < files.size(); ++i) slots[placed.slot_of[i]] = {key_store[i], compressed[i]};
        for (auto& [k, v] : files)
            if (k.ends_with(".js")) hash_store.push_back(tools::script_hash(v));
        // Views are taken after hash_store is complete, for the same reason.
        for (auto& h : hash_store) hash_views.push_back(h);
        if (with_index_hash) {
            page_hash_store = {"'sha256-PAGE'"};
            page_hash_view = {page_hash_store[0]};
            page_keys = {"/index.html"};
            page_placed = tools::place_keys(page_keys, fw::default_table_key);
            page_slots = {{"/index.html", page_hash_view}};
        }
    }

    fw::asset_description description() const {
        return {{placed.key, placed.displacements, slots}, hash_views,
                {page_placed.key, page_placed.displacements, page_slots}};
    }

    tools::placement placed;
    // Without an index hash this stays an empty placement, so the description carries a page table
    // with no entries.
    tools::placement page_placed{fw::default_table_key, {}, {}};
    std::vector<std::vector<std::uint8_t>> compressed;
    std::vector<std::string> key_store;
    std::vector<fw::embedded_file> slots;
    std::vector<std::string> hash_store;
    std::vector<std::string_view> hash_views;
    std::vector<std::string> page_hash_store, page_keys;
    std::vector<std::string_view> page_hash_view;
    std::vector<fw::page_hash_entry> page_slots;
};

}  // namespace orv::test
