/*
 * Follows a page request through its stages: a raw path is resolved to a table key, the stored
 * file is decompressed, and HTML gets fresh nonces together with a policy that names them. Most
 * tests run on one small site from the fixture; others call a single stage, such as percent
 * decoding or the nonce step, directly. Responses from the development page server take a separate
 * way, where the body stays as it is and just the policy is attached. The rest covers failure: a
 * path with nothing to fall back on, and stored data that cannot be decompressed.
 */
#include "framework/page_protocol.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "fixture_table.hpp"

using namespace orv;

namespace {

// Two placeholders for style nonces and none for scripts. Two are needed to show that each gets a
// value of its own.
const std::string page_html =
    "<!doctype html><html><head><style nonce=\"__ORVENDAL_STYLE_NONCE__\">a{}</style>"
    "<style nonce=\"__ORVENDAL_STYLE_NONCE__\">b{}</style></head><body><div id=\"app\"></div></body></html>";

// The one .js file yields exactly one global script hash, which a test below reads as
// hash_store[0]. The final argument adds the hash entry for /index.html.
test::fixture_table site() {
    return test::fixture_table({{"/index.html", page_html},
                                {"/assets/style-x.css", "body{}"},
                                {"/assets/index-y.js", "console.log(1)"},
                                {"/sounds/ping.wav", "RIFF....WAVE"},
                                {"/about.html", "<p>about</p>"},
                                {"/docs/index.html", "<p>docs</p>"},
                                {"/\xE4\xBD\xA0.txt", "ni"}},
                               true);
}

std::string body_text(const fw::page_response& r) { return {r.body.begin(), r.body.end()}; }

}  // namespace

// A path may match a key as it is, with .html added, or with /index.html added; a trailing slash
// is dropped. Whatever matches nothing ends at the main page, so that addresses such as /inbox,
// which exist just inside the page, can be loaded directly.
TEST(PageProtocol, ResolvesEveryPathToATableEntry) {
    const auto table = site();
    const auto assets = table.description().assets;
    const std::string long_path = "/" + std::string(10000, 'a');
    // Dot segments are not folded: /assets/%2e%2e/index.html reaches the main page through the
    // fallback like any unknown path. A leading double slash is not merged either. The string with
    // an explicit length of 18 is 16 characters of path, a zero byte and an x; without the length
    // it would end at the zero and match the real file.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/inbox", "/index.html"},
        {"/inbox/", "/index.html"},
        {"/assets/style-x.css", "/assets/style-x.css"},
        {"/sounds/ping.wav/", "/sounds/ping.wav"},
        {"/sounds/ping%2Ewav", "/sounds/ping.wav"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/%E4%BD%A0.txt", "/\xE4\xBD\xA0.txt"},
        {"/%FF%FE.txt", "/index.html"},      // invalid UTF-8: replaced, then not found
        {"/%E4%BD.txt", "/index.html"},      // truncated sequence
        {"/..", "/index.html"},
        {"/../../etc/passwd", "/index.html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
        {"/assets/%2e%2e/index.html", "/index.html"},
        {"/sounds/ping.wav%00", "/index.html"},
        {std::string("/sounds/ping.wav\0x", 18), "/index.html"},
        {"//sounds/ping.wav", "/index.html"},
        {"/%zz", "/index.html"},
        {long_path, "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        // The path is cut to 60 characters so that a failure with the 10001-character path stays
        // readable.
        EXPECT_EQ(fw::resolve_asset_key(assets, path), key) << "path: " << path.substr(0, 60);
    }
}

TEST(PageProtocol, WithoutThePageUnknownPathsAreNotFound) {
    test::fixture_table table(std::vector<std::pair<std::string, std::string>>{{"/a.css", "x"}});
    const auto d = table.description();
    EXPECT_EQ(fw::resolve_asset_key(d.assets, "/a.css"), "/a.css");
    // The fallback is itself a lookup: with no /index.html in the table there is no key to return,
    // which the server turns into 404.
    EXPECT_EQ(fw::resolve_asset_key(d.assets, "/"), std::nullopt);
    fw::csp_policy policy{{"default-src", "'self'"}};
    EXPECT_EQ(fw::serve_embedded(d, &policy, "/missing").status, 404);
}

TEST(PageProtocol, PercentDecodingReplacesInvalidUtf8) {
    EXPECT_EQ(fw::percent_decode_lossy("%41%42c"), "ABc");
    // A lone invalid byte becomes one replacement character, U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(fw::percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(fw::percent_decode_lossy("%C3%A9"), "\xC3\xA9");
    // ED A0 80 would encode a surrogate, which UTF-8 forbids. Each of the three bytes is replaced
    // by itself, hence three replacement characters.
    EXPECT_EQ(fw::percent_decode_lossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // A percent sign without two hex digits after it is kept as plain text.
    EXPECT_EQ(fw::percent_decode_lossy("100%"), "100%");
    EXPECT_EQ(fw::percent_decode_lossy("%4"), "%4");
}

TEST(PageProtocol, EachPageLoadGetsFreshNoncesNamedInItsPolicy) {
    const auto table = site();
    const auto d = table.description();
    fw::csp_policy policy{{"default-src", "'self'"}, {"style-src", "'self' 'unsafe-hashes'"}};
    // Lives outside the loop, so a nonce from the first load that turns up again in the second
    // makes the insert fail.
    std::set<std::string> seen;
    for (int load = 0; load < 2; ++load) {
        const auto r = fw::serve_embedded(d, &policy, "/inbox");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.mime_type, "text/html");
        ASSERT_TRUE(r.content_security_policy);
        const auto html = body_text(r);
        EXPECT_EQ(html.find("__ORVENDAL_STYLE_NONCE__"), std::string::npos);
        // Matches digits alone, so nonces have to be decimal numbers to be found here.
        std::regex nonce_re("nonce=\"(\\d+)\"");
        std::vector<std::string> nonces;
        for (std::sregex_iterator it(html.begin(), html.end(), nonce_re), end; it != end; ++it)
            nonces.push_back((*it)[1]);
        ASSERT_EQ(nonces.size(), 2u);
        EXPECT_NE(nonces[0], nonces[1]) << "each placeholder gets its own nonce";
        for (const auto& n : nonces) {
            EXPECT_NE(r.content_security_policy->find("'nonce-" + n + "'"), std::string::npos);
            EXPECT_TRUE(seen.insert(n).second) << "nonce reused across loads";
        }
        // The policy keeps its own sources first and gains the script hashes.
        EXPECT_NE(r.content_security_policy->find("style-src 'self' 'unsafe-hashes' 'nonce-"), std::string::npos);
        // The configured policy has no script-src, so the directive is created from 'self'. The
        // table's script hashes come next and then the hash held for this page.
        EXPECT_NE(r.content_security_policy->find("script-src 'self' " + table.hash_store[0] + " 'sha256-PAGE'"),
                  std::string::npos)
            << *r.content_security_policy;
    }
}

TEST(PageProtocol, NonceStepFollowsTheDirectiveRules) {
    const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
    // A counter in place of random numbers makes the result predictable: the first nonce is 42 and
    // the next 43.
    std::uint64_t counter = 41;
    auto next = [&] { return ++counter; };
    auto page = fw::apply_nonces("<script nonce=\"__ORVENDAL_SCRIPT_NONCE__\"></script>", {{"script-src", "'self'"}},
                                 hashes, next);
    EXPECT_EQ(page.html, "<script nonce=\"42\"></script>");
    // The order is fixed: the directive's own sources, then the nonce, then the hashes.
    EXPECT_EQ(page.policy.at("script-src"), "'self' 'nonce-42' 'sha256-A' 'sha256-B'");
    EXPECT_FALSE(page.policy.contains("style-src")) << "no style nonce and no style hashes: directive untouched";

    page = fw::apply_nonces("<style nonce=\"__ORVENDAL_STYLE_NONCE__\"></style>", {}, {}, next);
    // An absent directive starts out as 'self' before the nonce is added, so that naming a nonce
    // does not shut out the shell's own styles.
    EXPECT_EQ(page.policy.at("style-src"), "'self' 'nonce-43'");
    EXPECT_EQ(fw::serialize_csp({{"default-src", "'self'"}, {"img-src", "'self' data:"}}),
              "default-src 'self'; img-src 'self' data:");
}

// The trailing slash in one row also shows that the type follows the file that was found and not
// the path as written.
TEST(PageProtocol, OnlyHtmlCarriesThePolicy) {
    const auto table = site();
    const auto d = table.description();
    fw::csp_policy policy{{"default-src", "'self'"}};
    const struct {
        const char* path;
        const char* mime;
        bool policy;
    } cases[] = {
        {"/assets/style-x.css", "text/css", false},
        {"/assets/index-y.js", "text/javascript", false},
        {"/sounds/ping.wav/", "audio/wav", false},
        {"/about", "text/html", true},
        {"/", "text/html", true},
    };
    for (const auto& c : cases) {
        const auto r = fw::serve_embedded(d, &policy, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.mime_type, c.mime) << c.path;
        EXPECT_EQ(r.content_security_policy.has_value(), c.policy) << c.path;
    }
    EXPECT_EQ(body_text(fw::serve_embedded(d, &policy, "/assets/style-x.css")), "body{}");
    // No policy configured: the page is served as stored.
    EXPECT_EQ(body_text(fw::serve_embedded(d, nullptr, "/")), page_html);
}

TEST(PageProtocol, TheDevelopmentPageServersPagesCarryThePolicyInForceUnchanged) {
    fw::context ctx;
    ctx.config.security.csp = {{"script-src", "'self'"}};
    ctx.config.security.dev_csp = {{"script-src", "'self' 'unsafe-inline'"}, {"style-src", "'self' 'unsafe-inline'"}};
    // Addresses are compared: the function returns a reference into the context, so the context
    // has to outlive any use of the result. The development flag alone changes the choice here.
    EXPECT_EQ(&fw::policy_in_force(ctx), &ctx.config.security.csp);
    ctx.development = true;
    const auto& policy = fw::policy_in_force(ctx);
    EXPECT_EQ(&policy, &ctx.config.security.dev_csp);

    const std::string page = "<style nonce=\"__ORVENDAL_STYLE_NONCE__\">p{}</style>";
    const struct {
        const char* mime;
        std::optional<std::string> csp;
    } cases[] = {
        {"text/html", "script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'"},
        {"Text/HTML; charset=utf-8", "script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'"},
        {"text/javascript", std::nullopt},
        {"text/css", std::nullopt},
    };
    // HTML is recognised whatever the case of its type and with parameters such as a charset after
    // it. The other types get no policy, and even the header that came with the response is
    // dropped.
    for (const auto& c : cases) {
        // A header the server sent of its own is not what the page gets.
        const auto r = fw::from_page_server({200, fw::bytes(page.begin(), page.end()), c.mime, "default-src *"}, policy);
        EXPECT_EQ(r.content_security_policy, c.csp) << c.mime;
        // The nonce placeholder is still in the body, so the nonce step is not applied to these
        // pages.
        EXPECT_EQ(body_text(r), page) << "the page is handed on as the server wrote it";
    }
}

TEST(PageProtocol, CorruptStoredDataIsNotServed) {
    test::fixture_table table(std::vector<std::pair<std::string, std::string>>{{"/index.html", "<p>x</p>"}});
    // Half of a compressed stream cannot be decoded to its end.
    table.compressed[0].resize(table.compressed[0].size() / 2);
    // The slot was filled with the full length, so it has to be set again to see the shortened
    // data. With a single file, slot 0 is the one that holds it.
    table.slots[0].brotli = table.compressed[0];
    // A failed decompression must give an error status; a page cut short must not go out as a
    // success.
    EXPECT_EQ(fw::serve_embedded(table.description(), nullptr, "/").status, 500);
}
