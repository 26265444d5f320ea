/*
 * Tests the table of embedded files from two sides: small tables built in memory through the
 * fixture, and the table the build generated. Lookups must find each stored key and turn down near
 * misses. The middle tests cover the two helpers that the script rules rest on, one picking inline
 * scripts out of HTML and one hashing a script's text. The last test joins these parts: it
 * decompresses the stored files, hashes them again and expects the results among the hashes the
 * table carries.
 */
#include "asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture_table.hpp"
#include "framework/page_protocol.hpp"
#include "lib/embedded_assets.hpp"

using namespace orv;

TEST(AssetTable, EveryKeyIsFoundAndOthersAreNot) {
    for (std::size_t count : {1u, 2u, 16u, 77u, 100u, 250u, 600u}) {
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t i = 0; i < count; ++i) files.emplace_back("/assets/file-" + std::to_string(i) + ".js", "x");
        test::fixture_table table(files);
        const auto d = table.description();
        for (const auto& [key, _] : files) {
            auto hit = d.assets.get(key);
            ASSERT_TRUE(hit) << key;
            EXPECT_EQ(hit->key, key);
        }
        // Near misses: one character short, no leading slash, or one past the end. With 16 files
        // the last key is file-15, so file-16 must miss. A perfect hash gives a slot for unknown
        // keys too, so a hit has to be confirmed against the stored key.
        for (const std::string& absent : std::vector<std::string>{"", "/", "/assets/file-.js", "/assets/file-0.j", "assets/file-0.js",
                                   "/assets/file-" + std::to_string(count) + ".js"})
            EXPECT_FALSE(d.assets.get(absent)) << absent;
    }
}

TEST(AssetTable, EmptyTableFindsNothing) {
    fw::perfect_hash_table empty;
    EXPECT_FALSE(empty.get("/index.html"));
}

TEST(AssetTable, InlineScriptsAreThoseWithoutSource) {
    // Tag names match in either case, data-src does not count as src, and a newline before an
    // unquoted src still makes the script external.
    const auto scripts = tools::inline_scripts(
        "<script>a()</script><script type=\"module\" crossorigin src=\"/x.js\"></script>"
        "<SCRIPT>b()</SCRIPT><script data-src=\"y\">c()</script><script\nsrc=/z.js></script>");
    EXPECT_EQ(scripts, (std::vector<std::string>{"a()", "b()", "c()"}));
    EXPECT_EQ(tools::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    // 32 hash bytes make 44 base64 characters; with the 7 of sha256- and two quotes that is 53.
    EXPECT_EQ(tools::script_hash("x").size(), 53u);
}

// The table the build generated from the front end in dist/.
TEST(EmbeddedAssets, GeneratedTableServesEveryFileWithItsHash) {
    const auto assets = embedded_assets();
    ASSERT_FALSE(assets.assets.slots.empty());
    std::size_t scripts = 0;
    for (const auto& slot : assets.assets.slots) {
        auto hit = assets.assets.get(slot.key);
        ASSERT_TRUE(hit) << slot.key;
        // Compares addresses, so the hit must refer to the stored bytes themselves.
        EXPECT_EQ(hit->brotli.data(), slot.brotli.data());
        auto data = fw::brotli_decompress(slot.brotli);
        ASSERT_TRUE(data) << slot.key;
        if (slot.key.ends_with(".js") || slot.key.ends_with(".mjs")) {
            ++scripts;
            const auto hash = tools::script_hash({reinterpret_cast<const char*>(data->data()), data->size()});
            EXPECT_NE(std::find(assets.global_script_hashes.begin(), assets.global_script_hashes.end(), hash),
                      assets.global_script_hashes.end())
                << slot.key;
        }
    }
    // The loop shows that each script has its hash; equal counts also catch a hash left behind by
    // a removed script.
    EXPECT_EQ(scripts, assets.global_script_hashes.size());
    EXPECT_FALSE(assets.assets.get("/no/such/file.js"));

    // The page's inline scripts are allowed by their own hashes.
    auto page = fw::brotli_decompress(assets.assets.get("/index.html")->brotli);
    ASSERT_TRUE(page);
    const auto allowed = assets.hashes_for_page("/index.html");
    for (const auto& script : tools::inline_scripts({reinterpret_cast<const char*>(page->data()), page->size()}))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), tools::script_hash(script)), allowed.end());
}
