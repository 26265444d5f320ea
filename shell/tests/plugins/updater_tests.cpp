// The updater against vectors made by minisign (update_vectors/: a test key pair,
// a second key, and signatures of one file) and a loopback server standing in for
// the update host: only a good, newer, correctly bound signature of a file left as
// it was downloaded replaces the target; every other case leaves it and its folder
// as they were.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "build_settings.hpp"
#include "loopback_http.hpp"
#include "plugins/plugins.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/update.hpp"
#include "support/fake_app.hpp"

namespace orv::test {
namespace {

namespace stdfs = std::filesystem;
namespace up = plugins::updater;
using fw::json;

// The vectors are read from the source tree, so the tests need it in place at run time.
stdfs::path vectors() { return stdfs::path(build::source_dir) / "shell/tests/plugins/update_vectors"; }

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later
// as a failed comparison or signature.
std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoded length counts the terminating zero byte that libsodium writes, so the last character
// is dropped afterwards. Three bytes of input need a buffer of 5 and give 4 characters.
std::string base64(std::string_view text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// The text to replace must be present: otherwise find gives npos and replace throws. Only the
// first occurrence is changed.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

http_route serving(std::string body, std::size_t slice = 0) {
    http_route r;
    r.body = std::move(body);
    r.slice = slice;
    return r;
}

// The route carries the target of the redirect in its body field.
http_route redirect(std::string to) {
    http_route r;
    r.status = 302;
    r.body = std::move(to);
    return r;
}

// The target and the staging area are separate temporary folders, so a test can tell where a file
// was left. A test calls host() first, because settings() takes its endpoint from the manifest
// server that host() starts; update() and downloaded() then go through the updater with those
// settings.
class updater : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (stdfs::temp_directory_path() / "orv-update-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        std::string staging = (stdfs::temp_directory_path() / "orv-staging-XXXXXX").string();
        staging_ = ::mkdtemp(staging.data());
        target_ = dir_ / "orvendal";
        // The temporary stream is closed at the end of the statement, so the content is on file
        // before the permissions are set.
        std::ofstream(target_) << "the running build";
        stdfs::permissions(target_, stdfs::perms::owner_all);
    }
    void TearDown() override {
        stdfs::remove_all(dir_);
        stdfs::remove_all(staging_);
    }

    // A host offering `version` with the file `body` under the signature file `sig`.
    std::unique_ptr<loopback_http> host(const std::string& version, const std::string& body, const std::string& sig,
                                        const std::string& file = "orvendal-1.0.7", bool endless = false) {
        http_route route = serving(body, 1000);
        route.endless = endless;
        // Started before the manifest is written, because the manifest must contain this server's
        // address and the port is not known earlier.
        auto server = std::make_unique<loopback_http>(std::map<std::string, http_route>{{"/files/" + file, route}});
        // The signature field holds the whole text of the minisign file in base64, comments
        // included, not just the signature bytes.
        const json manifest{{"version", version},
                            {"pub_date", "2026-12-01T00:00:00Z"},
                            {"notes", "Fixes"},
                            {"platforms", {{"linux-x86_64", {{"url", server->url("/files/" + file)}, {"signature", base64(sig)}}}}}};
        // The manifest names the server's own port, so it is served by a second one.
        manifest_host_ = std::make_unique<loopback_http>(std::map<std::string, http_route>{
            {"/desktop/latest.json", serving(manifest.dump())},
        });
        // The caller must keep this server for as long as it downloads. The manifest server stays
        // in the fixture until the next call replaces it.
        return server;
    }
    // Built anew on each call, so a change to max_bytes_ or to the manifest server takes effect at
    // the next step. The running version is 1.0.6, so 1.0.7 counts as newer.
    up::settings settings() const {
        return {manifest_host_->url("/desktop/latest.json"), base64(read(vectors() / "test.pub")), "1.0.6", "linux-x86_64",
                target_, staging_, max_bytes_};
    }
    // check, then install: the error text of the first step that failed, or "".
    std::string update(std::vector<std::string>* events = nullptr) {
        // There are three outcomes: an error, a success holding nothing because no newer version
        // is offered, and a success holding the update.
        auto offered = up::check(settings());
        if (!offered) return offered.error().message;
        if (!*offered) return "no update";
        std::atomic<bool> cancel{false};
        // Each event is noted as its kind and length, such as "0:3000", so that tests can compare
        // plain strings.
        auto done = up::download_and_install(**offered, settings(), [&](const up::download_event& e) {
            if (events) events->push_back(std::to_string(static_cast<int>(e.what)) + ":" + std::to_string(e.length));
        }, cancel);
        return done ? "" : done.error().message;
    }
    // An application with the updater plugin set up for this host and target.
    std::unique_ptr<fake_app> shell_with_updater() const {
        std::vector<std::unique_ptr<fw::plugin>> plugins;
        plugins.push_back(plugins::make_updater_plugin(target_));
        // The configuration repeats what settings() gives the direct calls, so the commands and
        // the functions are tested against the same endpoint, key and version.
        return std::make_unique<fake_app>(std::move(plugins), [this](fw::context& ctx) {
            ctx.package.version = "1.0.6";
            ctx.config.plugins["updater"] = {{"endpoints", {settings().endpoint}}, {"pubkey", settings().pubkey}};
        });
    }
    // The good update's download, waiting beside the target.
    up::staged_update downloaded() {
        auto offered = up::check(settings());
        EXPECT_TRUE(offered && *offered) << (offered ? "no update" : offered.error().message);
        std::atomic<bool> cancel{false};
        auto staged = up::download(**offered, settings(), [](const up::download_event&) {}, cancel);
        EXPECT_TRUE(staged.has_value()) << staged.error().message;
        // Moved out because the staged update owns its file: the download lasts as long as the
        // returned object, unless it is installed.
        return std::move(*staged);
    }
    // Sorted because directory iteration has no fixed order. Comparing the whole list also catches
    // a temporary file or backup left beside the target.
    std::vector<std::string> folder(const stdfs::path& of = {}) const {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(of.empty() ? dir_ : of)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    stdfs::path dir_, target_, staging_;
    // 512 x 2^20 = 536,870,912 bytes, far above the 3,000-byte test file, so the ceiling plays no
    // part unless a test lowers it.
    std::uint64_t max_bytes_ = std::uint64_t{512} << 20;
    std::unique_ptr<loopback_http> manifest_host_;
    const std::string file_ = read(vectors() / "orvendal-1.0.7");
};

TEST_F(updater, a_good_signature_of_a_newer_version_replaces_the_executable) {
    auto server = host("1.0.7", file_, read(vectors() / "good.minisig"));
    std::vector<std::string> events;
    // An empty text means that check, download and install all succeeded.
    EXPECT_EQ(update(&events), "");
    EXPECT_EQ(read(target_), file_);
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
    // The file arrives over HTTP without any mode, so the installer has to make it executable
    // itself.
    EXPECT_TRUE((stdfs::status(target_).permissions() & stdfs::perms::owner_exec) != stdfs::perms::none);
    // Started with the length, progress adding up to the whole file, then Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "0:3000");
    EXPECT_EQ(events.back(), "2:0");
    // Progress events carry the size of each piece and not a running total, so their sum must be
    // the file's 3,000 bytes.
    std::uint64_t sum = 0;
    for (const auto& e : events)
        if (e.starts_with("1:")) sum += std::stoull(e.substr(2));
    EXPECT_EQ(sum, file_.size());
}

TEST_F(updater, nothing_is_replaced_unless_everything_holds) {
    const std::string good = read(vectors() / "good.minisig");
    std::string flipped = file_;
    // Flips the lowest bit of one byte in the middle; the length stays the same, so only a check
    // of the content can notice.
    flipped[1234] = static_cast<char>(flipped[1234] ^ 1);
    // Each row breaks one condition and leaves the rest plausible. The edited comment, for
    // instance, is offered as 1.0.8 to agree with its new text, so comparing versions would pass
    // and only the signature over the comment can fail. In the row with the older build's
    // signature, the signed version contradicts the offered one.
    const struct {
        const char* name;
        std::string version, body, sig;
        const char* says;
    } cases[] = {
        {"a flipped byte", "1.0.7", flipped, good, "does not match its signature"},
        {"another key", "1.0.7", file_, read(vectors() / "other-key.minisig"), "signed with another key"},
        {"an edited trusted comment", "1.0.8", file_, replaced(good, "version:1.0.7", "version:1.0.8"), "trusted comment does not verify"},
        {"a legacy signature", "1.0.7", file_, read(vectors() / "legacy.minisig"), "legacy"},
        {"an older build's signature offered as newer", "1.0.7", file_, read(vectors() / "downgrade.minisig"), "another version"},
        {"a version that is not newer", "1.0.6", file_, good, "no update"},
        {"an older version", "1.0.5", file_, read(vectors() / "downgrade.minisig"), "no update"},
        {"a truncated signature", "1.0.7", file_, good.substr(0, 120), "not a minisign signature"},
    };
    for (const auto& c : cases) {
        auto server = host(c.version, c.body, c.sig);
        // The second update() is part of the failure message, so it runs only when the expectation
        // fails.
        EXPECT_NE(update().find(c.says), std::string::npos) << c.name << ": " << update();
        EXPECT_EQ(read(target_), "the running build") << c.name;
        EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"}) << c.name;
    }
    // The signed file name binds as well: the same file served under another name.
    auto server = host("1.0.7", file_, good, "orvendal-1.0.8");
    // The bytes, the version and the signature all hold here; only the name in the download
    // address differs from the signed one.
    EXPECT_NE(update().find("another file"), std::string::npos);
}

TEST_F(updater, a_download_waits_outside_the_targets_folder_until_it_is_installed) {
    auto server = host("1.0.7", file_, read(vectors() / "good.minisig"));
    auto staged = downloaded();
    EXPECT_EQ(read(target_), "the running build");
    EXPECT_EQ(read(staged.file.temp()), file_);
    // The download waits in the staging folder from the settings, so the target's own folder shows
    // no trace of it before the install.
    EXPECT_EQ(staged.file.temp().parent_path(), staging_);
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
    // Install takes the staged update by move, and afterwards neither folder may hold a leftover
    // of it.
    ASSERT_TRUE(up::install(std::move(staged), settings()).has_value());
    EXPECT_EQ(read(target_), file_);
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
    EXPECT_TRUE(folder(staging_).empty());

    // A download never installed is removed with it.
    { auto dropped = downloaded(); }
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
    EXPECT_TRUE(folder(staging_).empty());
}

TEST_F(updater, a_download_stops_at_the_signed_size_or_the_ceiling) {
    max_bytes_ = 2000;  // below the file: only a signed size lets it through
    // The file has 3,000 bytes and the ceiling is 2,000. Without a signed size the ceiling
    // decides; with one, the signed size replaces it in both directions: a signed 3,000 lets the
    // file through, and a signed 1,000 stops it earlier than the ceiling would.
    const struct {
        const char* name;
        std::string sig, body;
        bool endless;
        const char* says;
    } cases[] = {
        {"an endless body, no size signed", read(vectors() / "good.minisig"), file_, true, "larger than 2000 bytes"},
        {"a stated length over the ceiling", read(vectors() / "good.minisig"), file_, false, "larger than 2000 bytes"},
        {"an endless body past the signed size", read(vectors() / "sized.minisig"), file_, true, "larger than 3000 bytes"},
        {"a signed size below the file", read(vectors() / "short.minisig"), file_, false, "larger than 1000 bytes"},
        {"the signed size, as signed", read(vectors() / "sized.minisig"), file_, false, ""},
    };
    for (const auto& c : cases) {
        // Written again for each case, so that a case that installs cannot affect the one after
        // it.
        std::ofstream(target_) << "the running build";
        auto server = host("1.0.7", c.body, c.sig, "orvendal-1.0.7", c.endless);
        const auto said = update();
        // An empty expected text is found in any string, so for the last row the proof is the
        // replaced target checked next.
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
        if (*c.says) EXPECT_EQ(read(target_), "the running build") << c.name;
        else EXPECT_EQ(read(target_), file_) << c.name;
        EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"}) << c.name;
        // A download cut off at its limit must take its partial file with it.
        EXPECT_TRUE(folder(staging_).empty()) << c.name;
    }
}

TEST_F(updater, a_download_changed_before_its_install_is_refused) {
    auto server = host("1.0.7", file_, read(vectors() / "good.minisig"));
    // The first two changes keep the same file and alter its content, so the signature has to be
    // checked again at install. The other two put something else at the path, which must be
    // noticed as a replacement.
    const struct {
        const char* name;
        std::function<void(const stdfs::path&)> tamper;
        const char* says;
    } cases[] = {
        {"a byte flipped in place", [](const stdfs::path& p) {
             // Opened without truncation, so the single byte written at offset 100 leaves the
             // length as it was.
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "X", 1, 100), 1);
             ::close(fd);
         }, "does not match its signature"},
        {"bytes appended", [](const stdfs::path& p) { std::ofstream(p, std::ios::app) << "tail"; },
         "does not match its signature"},
        {"another file renamed over it", [this](const stdfs::path& p) {
             // The rename moves the file out of the target's folder, so the later listing of that
             // folder still shows only the target.
             std::ofstream(dir_ / "other") << "not the update";
             stdfs::rename(dir_ / "other", p);
         }, "was replaced"},
        {"a link to the running build", [this](const stdfs::path& p) {
             // The path has to be free first, because creating a symlink over an existing file
             // fails.
             stdfs::remove(p);
             stdfs::create_symlink(target_, p);
         }, "was replaced"},
    };
    for (const auto& c : cases) {
        // Every case downloads again, since install uses up the staged update whether or not it
        // succeeds.
        auto staged = downloaded();
        c.tamper(staged.file.temp());
        auto done = up::install(std::move(staged), settings());
        ASSERT_FALSE(done.has_value()) << c.name;
        EXPECT_NE(done.error().message.find(c.says), std::string::npos) << c.name << ": " << done.error().message;
        EXPECT_EQ(read(target_), "the running build") << c.name;
        EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"}) << c.name;
    }
}

// The page's commands, through the permission check, with the update held by its id.
TEST_F(updater, the_commands_install_only_what_was_downloaded_and_verified) {
    auto server = host("1.0.7", file_, read(vectors() / "good.minisig"));
    auto app = shell_with_updater();
    const json offered = app->ok("plugin:updater|check");
    ASSERT_TRUE(offered.is_object());
    EXPECT_EQ(offered["version"], "1.0.7");
    // The later commands name the update by this id, so the page never passes a path or an address
    // to install.
    const json rid = offered["rid"];

    // Having been offered is not enough: an install before the download is refused.
    EXPECT_NE(app->error("plugin:updater|install", {{"rid", rid}}).find("not been downloaded"), std::string::npos);
    // The channel number 5 is the callback that the progress messages are sent to, and the one
    // page_messages(5) reads below.
    app->ok("plugin:updater|download", {{"rid", rid}, {"onEvent", {{"__channel", 5u}}}});
    EXPECT_EQ(read(target_), "the running build");
    const auto events = app->page_messages(5);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.back()["event"], "Finished");
    app->ok("plugin:updater|install", {{"rid", rid}});
    EXPECT_EQ(read(target_), file_);
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
    // Installed once: the download is used up.
    EXPECT_NE(app->error("plugin:updater|install", {{"rid", rid}}).find("not been downloaded"), std::string::npos);

    // A download that fails its signature leaves nothing to install.
    std::ofstream(target_) << "the running build";
    std::string flipped = file_;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    server = host("1.0.7", flipped, read(vectors() / "good.minisig"));
    // host() has started a new manifest server for the altered file, so a new application is
    // needed to be configured with its address.
    app = shell_with_updater();
    const json bad = app->ok("plugin:updater|check")["rid"];
    EXPECT_NE(app->error("plugin:updater|download", {{"rid", bad}}).find("does not match"), std::string::npos);
    // The failed download must leave the id as it was before, with nothing held for an install.
    EXPECT_NE(app->error("plugin:updater|install", {{"rid", bad}}).find("not been downloaded"), std::string::npos);
    EXPECT_EQ(read(target_), "the running build");
    EXPECT_EQ(folder(), std::vector<std::string>{"orvendal"});
}

TEST_F(updater, a_missing_manifest_and_a_redirect_to_another_scheme_fail) {
    // A server without routes answers 404 for the manifest. No file server is needed, as the check
    // ends before any download.
    manifest_host_ = std::make_unique<loopback_http>(std::map<std::string, http_route>{});
    EXPECT_NE(update().find("HTTP status 404"), std::string::npos);
    // The endpoint is plain http on the loopback address, for which only http is allowed, so even
    // a redirect to https is refused, as is one to a local file.
    for (const char* elsewhere : {"https://127.0.0.1:1/desktop/latest.json", "file:///etc/passwd"}) {
        manifest_host_ = std::make_unique<loopback_http>(std::map<std::string, http_route>{
            {"/desktop/latest.json", redirect(elsewhere)},
        });
        EXPECT_NE(update().find("download failed"), std::string::npos) << elsewhere;
    }
}

TEST(updater_rules, schemes_versions_and_keys) {
    // The result names the scheme that may be used for an address. For plain http outside the
    // loopback host it is "https", which rules out the address as given.
    EXPECT_EQ(up::protocols_for("https://updates.example.com/desktop/latest.json"), "https");
    EXPECT_EQ(up::protocols_for("http://127.0.0.1:8080/desktop/latest.json"), "http");
    EXPECT_EQ(up::protocols_for("http://localhost/desktop/latest.json"), "http");
    // Plain http anywhere else would let anyone on the way withhold updates: refused.
    EXPECT_EQ(up::protocols_for("http://updates.example.com/desktop/latest.json"), "https");
    // The whole host name counts: one that merely begins with the loopback address is an ordinary
    // remote host.
    EXPECT_EQ(up::protocols_for("http://127.0.0.1.example.com/x"), "https");

    // Each version is below the next, in semantic-version order.
    const char* ascending[] = {
        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",    "1.0.0",         "1.0.6",            "1.0.7",      "1.0.9",        "1.0.10",
        "1.1.0-rc.9",    "1.1.0-rc.10",   "1.1.0-rc.10.1",    "1.1.0-rc1",  "1.1.0",        "1.9.0",
        "2.0.0-0",       "2.0.0-2",       "2.0.0-10",         "2.0.0-99999999999999999999", "2.0.0-a", "2.0.0",
    };
    // Dereferences without a check, so it is only for texts that must parse.
    const auto v = [](const char* t) { return *up::parse_version(t); };
    // Compares every pair, 24 x 23 / 2 = 276 of them, and not just neighbours, so an order that is
    // not transitive shows up. The list has numeric parts compared as numbers (beta.2 below
    // beta.11), numbers below words, a shorter list below its extension, and a number too large
    // for 64 bits.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
            EXPECT_LT(v(ascending[i]), v(ascending[j])) << ascending[i] << " < " << ascending[j];
            EXPECT_GT(v(ascending[j]), v(ascending[i])) << ascending[j] << " > " << ascending[i];
        }
    // A leading v and the build metadata after the plus sign do not count in a comparison.
    EXPECT_EQ(v("v1.0.7+build.5"), v("1.0.7"));
    EXPECT_EQ(v("1.0.7-rc.1+b") <=> v("1.0.7-rc.1"), std::strong_ordering::equal);
    // Besides missing or non-numeric parts, this covers empty pre-release identifiers, a leading
    // zero in a numeric one (rc.01), and characters that are not allowed, such as a space or an
    // underscore.
    for (const char* bad : {"", "1", "1.0", "1.0.x", "1.0.7-", "a.b.c", "1.0.7 ", "1.0.7-rc..1", "1.0.7-rc.",
                            "1.0.7-.rc", "1.0.7-rc.01", "1.0.7-r c", "1.0.7-rc_1"})
        EXPECT_FALSE(up::parse_version(bad).has_value()) << bad;

    auto key = up::parse_public_key(read(vectors() / "test.pub"));
    ASSERT_TRUE(key.has_value());
    // The same key file in its two forms: parse_public_key reads the text itself,
    // decode_public_key the base64 of that text, as the configuration holds it.
    EXPECT_TRUE(up::decode_public_key(base64(read(vectors() / "test.pub"))).has_value());
    EXPECT_FALSE(up::parse_public_key("untrusted comment: x\nAAAA\n").has_value());
    // The development key of the build is a well-formed key.
    EXPECT_TRUE(up::decode_public_key(build::update_pubkey).has_value());
}

TEST(updater_rules, verify_file_streams_the_whole_file) {
    const auto key = *up::parse_public_key(read(vectors() / "test.pub"));
    const auto sig = *up::parse_signature(read(vectors() / "good.minisig"));
    EXPECT_TRUE(up::verify_file(vectors() / "orvendal-1.0.7", key, sig).has_value());
    // The same key and signature must fail on another file, which shows that the result depends on
    // the content and not only on a well-formed signature.
    EXPECT_FALSE(up::verify_file(vectors() / "test.pub", key, sig).has_value());
}

}  // namespace
}  // namespace orv::test
