/*
 * Places n keys in n slots without collisions, and prepares page scripts and assets for embedding.
 * place_keys drives try_place with one hash key after another until a whole set fits. The other
 * functions are independent of the table and of each other: inline_scripts cuts script bodies out
 * of a page, script_hash turns bytes into a quoted policy source, and brotli_compress packs bytes.
 * Nothing is shared between calls.
 */
#include "asset_table.hpp"

#include <brotli/encode.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <stdexcept>

#include "framework/base64.hpp"
#include "framework/siphash.hpp"

namespace orv::tools {

std::optional<placement> try_place(std::span<const std::string> keys, std::uint64_t key) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    // The larger of 16 and a quarter of the key count rounded up: 10 keys give 16 buckets, 100
    // keys give 25.
    const std::size_t displacement_count = displacement_count_for(keys.size());
    placement out{key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(displacement_count, {0, 0}),
                  std::vector<std::size_t>(keys.size(), 0)};
    if (n == 0) return out;

    std::vector<fw::table_hashes> hashes;
    hashes.reserve(n);
    for (const auto& k : keys) hashes.push_back(fw::table_hash(key, k));
    std::vector<std::vector<std::size_t>> buckets(displacement_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % displacement_count].push_back(i);
    std::vector<std::size_t> order(displacement_count);
    std::iota(order.begin(), order.end(), 0);
    // Fullest buckets go first, since they need several free slots at once; single-key buckets can
    // fill the gaps left over. The stable sort keeps ties in index order, so the result is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(n, false);
    std::vector<std::uint32_t> trial;
    for (std::size_t b : order) {
        const auto& bucket = buckets[b];
        if (bucket.empty()) continue;
        bool placed = false;
        // First fit over up to n * n pairs. Buckets placed earlier are never moved, so one bucket
        // without a fitting pair fails the whole attempt.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                trial.clear();
                bool ok = true;
                for (std::size_t i : bucket) {
                    const auto slot = fw::table_slot(hashes[i], d1, d2, n);
                    // A slot may be held by an earlier bucket or by a key of this same bucket. Two
                    // identical keys hash alike and collide here under every pair.
                    if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                        ok = false;
                        break;
                    }
                    trial.push_back(slot);
                }
                if (!ok) continue;
                // Slots are claimed only once the whole bucket fits, so a rejected pair leaves
                // nothing to undo.
                for (std::size_t j = 0; j < bucket.size(); ++j) {
                    taken[trial[j]] = true;
                    out.slot_of[bucket[j]] = trial[j];
                }
                out.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return out;
}

placement place_keys(std::span<const std::string> keys, std::uint64_t first_key) {
    std::uint64_t key = first_key;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The returned placement carries the key that worked, which may differ from first_key;
        // lookups must hash with that one.
        if (auto p = try_place(keys, key)) return *p;
        // Next key from a fixed sequence, so builds stay reproducible.
        key += 0x9E3779B97F4A7C15ULL;
        // Unsigned arithmetic wraps modulo 2^64, and the mixed value is the start of the next
        // round.
        key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ULL;
        key = (key ^ (key >> 27)) * 0x94D049BB133111EBULL;
        key ^= key >> 31;
    }
    throw std::runtime_error("no key placed the table's keys");
}

std::string script_hash(std::string_view bytes) {
    // The digest covers the exact bytes, so even a whitespace change in a script gives another
    // hash.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return "'sha256-" + fw::base64_encode(digest) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
    // Lowercasing byte by byte keeps the length, so offsets found here are valid in html too.
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = lower.find("<script", pos)) != std::string::npos) {
        const auto tag_end = lower.find('>', pos);
        if (tag_end == std::string::npos) break;
        const std::string_view tag = std::string_view(lower).substr(pos, tag_end - pos);
        const auto close = lower.find("</script", tag_end);
        if (close == std::string::npos) break;
        // An attribute named src (preceded by whitespace) makes it an external script.
        bool external = false;
        // The characters on both sides are checked, so "data-src=" and "srcset=" do not count as
        // src.
        for (std::size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 1)) {
            const char before = tag[at - 1];
            const char after = at + 3 < tag.size() ? tag[at + 3] : '>';
            if (std::isspace(static_cast<unsigned char>(before)) &&
                (after == '=' || std::isspace(static_cast<unsigned char>(after)) || after == '>')) {
                external = true;
                break;
            }
        }
        // Cut from html, not from the lowercased copy, because the hash depends on the original
        // case.
        if (!external) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 1;
    }
    return out;
}

std::vector<std::uint8_t> brotli_compress(std::string_view bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    // Holds the buffer's capacity going in and the number of bytes written coming out.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

}  // namespace orv::tools
