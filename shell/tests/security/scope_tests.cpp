// Path scopes on canonical paths and URL patterns, with the real capability's
// file-system and asset scopes over a throw-away home.
#include <gtest/gtest.h>

#include <fstream>

#include "capability.hpp"
#include "framework/permissions.hpp"
#include "framework/scope.hpp"
#include "temp_home.hpp"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// Fixture with a fresh home for each test. The member order matters: home sets the environment
// variables, dirs reads them, and authority is built from dirs. The authority therefore exists
// before SetUp creates the folders below.
class scopes : public ::testing::Test {
protected:
    test::temp_home home;
    fw::base_dirs dirs = fw::base_dirs::from_environment("com.orvendal.app");
    fw::permission_authority authority{config::make_permission_table(), dirs};
    // Lies inside the app's own data folder, at data/com.orvendal.app/orvendal/downloads under the
    // temporary root, and is not the user's Downloads folder in dirs.download.
    fs::path downloads = dirs.app_local_data / "orvendal/downloads";

    void SetUp() override {
        fs::create_directories(downloads / "sub");
        fs::create_directories(home.root() / "Documents");
        fs::create_directories(dirs.download);
        std::ofstream(downloads / "a.png") << "x";
        std::ofstream(downloads / "sub/b.png") << "x";
        // A real file outside every granted folder, so a refusal cannot be put down to the file
        // being absent.
        std::ofstream(home.root() / "Documents/secret.txt") << "x";
    }
    // check() yields the resolved path or an error; only success matters here. It is the strict
    // check, which a dropped file does not pass, unlike check_read().
    bool fs_allows(const fs::path& p) { return authority.global_scope("fs")->check(p).has_value(); }
    bool asset_allows(const fs::path& p) { return authority.asset_scope().check(p).has_value(); }
};

TEST_F(scopes, base_dirs_follow_xdg_and_identifier) {
    EXPECT_EQ(dirs.app_local_data, home.root() / "data/com.orvendal.app");
    EXPECT_EQ(dirs.app_config, home.root() / "config/com.orvendal.app");
    EXPECT_EQ(dirs.download, home.root() / "Downloads");
    EXPECT_EQ(dirs.directory(15), dirs.app_local_data);
    EXPECT_EQ(dirs.directory(7), dirs.download);
    // A number with no folder behind it gives an empty result instead of some default folder.
    EXPECT_FALSE(dirs.directory(21));
}

// temp_home sets XDG_DOWNLOAD_DIR, so it has to go before the user-dirs.dirs file decides. The
// file is found through XDG_CONFIG_HOME, and $HOME in its value expands to the temporary root.
TEST_F(scopes, download_dir_from_user_dirs_file) {
    ::unsetenv("XDG_DOWNLOAD_DIR");
    fs::create_directories(home.root() / "config");
    std::ofstream(home.root() / "config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(fw::base_dirs::from_environment("x").download, home.root() / "Fetched");
}

// Each value leads to the home folder or to a parent of it, by spelling, by ".." or through a
// link. Accepting one would open the whole home to the download scope, so the result must fall
// back to Downloads under home.
TEST_F(scopes, download_dir_is_never_the_home_folder_or_above_it) {
    ::unsetenv("XDG_DOWNLOAD_DIR");
    fs::create_directories(home.root() / "config");
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root(), home.root() / "elsewhere/home-link");
    const std::string root = home.root().string();
    // What xdg-user-dirs writes once the Downloads folder is deleted, and its kin.
    for (const std::string& value : std::vector<std::string>{"\"$HOME/\"", "\"$HOME\"", "\"$HOME/..\"", "\"$HOME/.\"", "\"/\"", "\"" + root + "/\"",
                                    "\"" + root + "/elsewhere/home-link\"", "\"" + root + "/elsewhere/..\""}) {
        // Starting without the folder shows that from_environment creates it again in every round,
        // with the rights checked below.
        fs::remove_all(home.root() / "Downloads");
        std::ofstream(home.root() / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=" << value << "\n";
        EXPECT_EQ(fw::base_dirs::from_environment("x").download, home.root() / "Downloads") << value;
        // The mask keeps the nine permission bits, so equality with owner_all means 0700: nothing
        // for group or others.
        EXPECT_EQ(fs::status(home.root() / "Downloads").permissions() & fs::perms::all, fs::perms::owner_all) << value;
    }
    ::setenv("XDG_DOWNLOAD_DIR", (home.root().string() + "/").c_str(), 1);
    // The variable gets the same treatment as the file: home with a trailing slash is still home.
    EXPECT_EQ(fw::base_dirs::from_environment("x").download, home.root() / "Downloads");
    // A folder beside or below the home folder is kept as configured.
    ::setenv("XDG_DOWNLOAD_DIR", (home.root() / "elsewhere").c_str(), 1);
    EXPECT_EQ(fw::base_dirs::from_environment("x").download, home.root() / "elsewhere");
}

// Here the fallback folder is itself a link to home or above. No usable folder is left, so
// download stays empty and the download patterns must grant nothing, while the app's own folders
// keep working.
TEST_F(scopes, a_downloads_folder_linked_to_home_or_root_gives_no_download_folder) {
    ::unsetenv("XDG_DOWNLOAD_DIR");
    fs::create_directories(home.root() / "elsewhere");
    for (const fs::path& target : {home.root(), fs::path("/"), home.root() / "elsewhere/.."}) {
        // From the second round on Downloads is a link. remove_all deletes the link itself and
        // does not follow it, so the home folder survives.
        fs::remove_all(home.root() / "Downloads");
        fs::create_directory_symlink(target, home.root() / "Downloads");
        const auto linked = fw::base_dirs::from_environment("com.orvendal.app");
        EXPECT_TRUE(linked.download.empty()) << target << ": " << linked.download;
        EXPECT_FALSE(linked.directory(7)) << target;
        // A new authority is needed because the fixture's one was built from the earlier folders.
        fw::permission_authority auth{config::make_permission_table(), linked};
        // The same file is tried by its direct name and through the link, and then a deeper path
        // whose folders do not exist.
        for (const fs::path& p : {home.root() / ".bashrc", home.root() / "Downloads/.bashrc",
                                  home.root() / "Downloads/.config/autostart/x.desktop"})
            EXPECT_FALSE(auth.global_scope("fs")->check(p)) << target << " " << p;
        EXPECT_TRUE(auth.global_scope("fs")->check(linked.app_local_data / "x")) << target;
    }
    // A link to a folder of its own is fine and is judged once, as where it leads.
    fs::remove(home.root() / "Downloads");
    fs::create_directory_symlink(home.root() / "elsewhere", home.root() / "Downloads");
    const auto linked = fw::base_dirs::from_environment("com.orvendal.app");
    // The link is resolved when the folders are read, so the scope is built on elsewhere and not
    // on the name Downloads.
    EXPECT_EQ(linked.download, home.root() / "elsewhere");
    fw::permission_authority auth{config::make_permission_table(), linked};
    EXPECT_TRUE(auth.global_scope("fs")->check(home.root() / "Downloads/report.pdf"));
    // Turned into a link to home afterwards, it reaches no further than before.
    fs::remove(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root(), home.root() / "elsewhere");
    // Downloads leads to elsewhere, which now leads to home, so the path resolves to .bashrc
    // directly under home. The scope still holds the elsewhere path fixed at construction, and the
    // file is not below it.
    EXPECT_FALSE(auth.global_scope("fs")->check(home.root() / "Downloads/.bashrc"));
    EXPECT_FALSE(auth.global_scope("fs")->check(home.root() / "elsewhere/.profile"));
}

// Walks both sides of the scope's border. Allowed paths need not exist: x/y/z passes although even
// its first folder is missing.
TEST_F(scopes, file_system_scope_covers_the_fourteen_paths_only) {
    const struct {
        fs::path path;
        bool allowed;
    } cases[] = {
        {downloads / "new-file.bin", true},                    // not there yet: parent resolved
        {downloads / "sub/b.png", true},                       // "$APPLOCALDATA/**"
        {dirs.app_local_data, true},                           // the bare variable: the folder itself
        {dirs.app_config / "orvendal_cache.db", true},
        {dirs.app_data / "x/y/z", true},
        {dirs.download / "report.pdf", true},
        {home.root() / "Documents/secret.txt", false},         // user's documents
        {home.root() / "data", false},                         // the parent of the app folder
        {home.root() / "data/com.orvendal.app-other/x", false},  // prefix of a name is not a folder
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fs_allows(c.path), c.allowed) << c.path;
}

TEST_F(scopes, path_tricks_are_refused_with_a_clear_error) {
    // The explicit length 9 keeps the leading NUL and the text after it; without it the string
    // would end at the NUL and add nothing. The result also contains "..", yet the message has to
    // name the NUL.
    const std::string nul_path = (downloads / "a.png").string() + std::string("\0/../../x", 9);
    // In the first case downloads lies four folders below the temporary root, so four ".." steps
    // reach the root and the path names the existing secret.txt. It must fail for its ".." and not
    // for a missing file.
    const struct {
        fs::path path;
        std::string_view says;
    } cases[] = {
        {downloads / "../../../../Documents/secret.txt", "\"..\""},
        {downloads / "sub/../a.png", "\"..\""},  // even when it would stay inside
        {fs::path(nul_path), "NUL"},
        {"orvendal/downloads/a.png", "not an absolute path"},
        {"", "not an absolute path"},
    };
    for (const auto& c : cases) {
        auto r = authority.global_scope("fs")->check(c.path);
        // An assertion that ends the test, because the lines below read r.error(), which is valid
        // only on failure.
        ASSERT_FALSE(r) << c.path;
        EXPECT_NE(r.error().message.find("forbidden path"), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    }
    // Encoded dots are a literal name here, and such a name stays inside the folder.
    EXPECT_TRUE(fs_allows(downloads / "%2e%2e/x"));
}

// Links are resolved before the comparison with the scope, so the name of a link neither grants
// nor refuses anything. Missing targets count too, as writing through a dangling link would create
// the file where it points.
TEST_F(scopes, symlinks_are_judged_by_where_they_lead) {
    const fs::path docs = home.root() / "Documents";
    fs::create_directory_symlink(docs, downloads / "to-docs");
    fs::create_symlink(docs / "not-yet-there.txt", downloads / "dangling");  // write would create it outside
    fs::create_symlink("../downloads/a.png", downloads / "sub/relative-inside");
    fs::create_symlink("loop-b", downloads / "loop-a");
    fs::create_symlink("loop-a", downloads / "loop-b");
    fs::create_directory_symlink(downloads, docs / "into-scope");

    EXPECT_FALSE(fs_allows(downloads / "to-docs/secret.txt"));
    // The file does not exist, so its parent is resolved instead, and that leads through the link
    // into Documents.
    EXPECT_FALSE(fs_allows(downloads / "to-docs/new.txt"));
    EXPECT_FALSE(fs_allows(downloads / "dangling"));
    EXPECT_TRUE(fs_allows(downloads / "sub/relative-inside"));
    // The two links point at each other and never reach a file, so there is no place to judge and
    // the path is refused.
    EXPECT_FALSE(fs_allows(downloads / "loop-a"));
    EXPECT_TRUE(fs_allows(docs / "into-scope/a.png"));  // outside by name, inside where it leads
    // On success check() hands back the resolved path, not the one asked for, so a caller that
    // opens the result works on the very path that was judged.
    EXPECT_EQ(*authority.global_scope("fs")->check(docs / "into-scope/a.png"), downloads / "a.png");
}

// The asset scope is separate from the file-system scope and narrower: one level of one folder,
// without the folder itself.
TEST_F(scopes, asset_scope_takes_only_files_directly_in_downloads) {
    EXPECT_TRUE(asset_allows(downloads / "a.png"));
    EXPECT_FALSE(asset_allows(downloads / "sub/b.png"));  // refused by the asset protocol ...
    EXPECT_TRUE(fs_allows(downloads / "sub/b.png"));      // ... but readable by the file system
    EXPECT_FALSE(asset_allows(downloads));
    EXPECT_FALSE(asset_allows(dirs.app_local_data / "orvendal/other.png"));
}

TEST_F(scopes, paths_chosen_in_the_save_dialog_are_added_for_this_run) {
    const fs::path chosen = home.root() / "Documents/report.pdf";
    EXPECT_FALSE(fs_allows(chosen));
    // The file does not exist yet, as is usual for a save target, and the exact grant must work
    // all the same.
    authority.global_scope("fs")->allow_exact(chosen);
    EXPECT_TRUE(fs_allows(chosen));
    EXPECT_FALSE(fs_allows(home.root() / "Documents/secret.txt"));  // only that file
}

// Dropped files pass check_read() only, while check() goes on refusing them. Each grant_reads()
// call replaces the previous set instead of adding to it.
TEST_F(scopes, dropped_files_are_readable_until_the_next_drop_and_never_writable) {
    auto& scope = *authority.global_scope("fs");
    const fs::path docs = home.root() / "Documents";
    std::ofstream(docs / "photo.jpg") << "x";
    fs::create_symlink(docs / "secret.txt", docs / "link-to-secret");
    const auto readable = [&](const fs::path& p) { return scope.check_read(p).has_value(); };

    // One regular file among entries that must grant nothing: a folder, a missing file and a
    // relative path. The bad entries must not spoil the good one.
    scope.grant_reads({docs / "photo.jpg", docs, docs / "missing.txt", "relative.txt"});
    EXPECT_TRUE(readable(docs / "photo.jpg"));
    EXPECT_FALSE(fs_allows(docs / "photo.jpg"));       // writing and removing stay refused
    EXPECT_FALSE(readable(docs / "secret.txt"));       // a dropped folder grants nothing inside it
    EXPECT_FALSE(readable(docs / "missing.txt"));
    EXPECT_TRUE(readable(downloads / "a.png"));        // the ordinary scope still holds

    // A dropped link grants the file it leads to, and only for this drop.
    scope.grant_reads({docs / "link-to-secret"});
    // The grant is stored for the link's target, so the file is readable under its own name.
    EXPECT_TRUE(readable(docs / "secret.txt"));
    EXPECT_FALSE(readable(docs / "photo.jpg"));
    // A drop without files clears the grants of the one before.
    scope.grant_reads({});
    EXPECT_FALSE(readable(docs / "secret.txt"));
}

// The path private/a matches both the allow pattern for the whole folder and the deny pattern, and
// deny decides. A wildcard inside a name, an unknown variable and a relative pattern must be
// accepted by the constructor without widening the scope.
TEST(path_patterns, deny_wins_and_odd_patterns_grant_nothing) {
    test::temp_home home;
    auto dirs = fw::base_dirs::from_environment("id");
    fw::path_scope s({"$APPDATA/**", "$APPDATA/x*y/**", "$NOSUCH/**", "relative/**"}, {"$APPDATA/private/**"}, dirs);
    EXPECT_TRUE(s.check(dirs.app_data / "a"));
    EXPECT_FALSE(s.check(dirs.app_data / "private/a"));
    EXPECT_FALSE(s.check(home.root() / "relative/a"));
}

TEST(url_patterns, match_as_the_opener_scope_needs) {
    const struct {
        std::string_view pattern, url;
        bool match;
    } cases[] = {
        {"https://*", "https://example.com/a?b#c", true},
        {"https://*", "HTTPS://example.com", true},  // the scheme is case-insensitive
        {"https://*", "http://example.com", false},
        {"https://*", "https:example.com", false},
        {"http://*", "https://example.com", false},
        {"ms-settings:*", "ms-settings:privacy", true},
        {"https://*", "mailto:a@b.c", false},
        {"https://*", "tel:+123", false},
        {"https://*", "javascript:alert(1)//https://", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"main", "main", true},
        {"main", "main2", false},
        {"m?in", "main", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::url_pattern{std::string(c.pattern)}.matches(c.url), c.match) << c.pattern << " ~ " << c.url;
}

}  // namespace
