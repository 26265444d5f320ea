// The plugins that hand work to the desktop (links, notifications, the secret
// store, the save dialog), through the real authority and a recording platform.
#include "plugins/plugins.hpp"
#include "support/fake_app.hpp"

namespace orv::test {
namespace {

// Each test builds a host with just the plugins it needs, sends them commands by name and compares
// the answer with what the platform recorded. The platform's fields work both ways: some are set
// beforehand to choose how the desktop behaves, others list what was asked of it. Expected
// successes return their JSON value and expected failures their text, while a plain invoke leaves
// the result to the test. State stays in the host for the whole test, so later steps build on
// earlier ones.
TEST(opener, opens_web_links_and_refuses_every_other_scheme) {
    auto host = host_with(plugins::make_opener_plugin);
    for (const char* url : {"https://example.com/a?b=c", "http://localhost:8080/x", "HTTPS://EXAMPLE.COM"})
        EXPECT_TRUE(host->invoke("plugin:opener|open_url", {{"url", url}}).has_value()) << url;
    // The settings pages belong to other systems: here some other program may have taken their names.
    for (const char* url : {"mailto:someone@example.com", "tel:+123456", "file:///etc/passwd", "javascript:alert(1)",
                            "ftp://example.com/", "/relative", "", "ms-settings:notifications",
                            "x-apple.systempreferences:com.apple.preference.notifications", "ms-settings:network",
                            "https:example.com"}) {
        const auto text = host->error("plugin:opener|open_url", {{"url", url}});
        // The last address has an allowed scheme but no slashes after it, so a check of the scheme
        // name alone would not be enough.
        EXPECT_NE(text.find("Not allowed"), std::string::npos) << url << ": " << text;
    }
    // Three is the number of links in the first loop: the upper-case scheme counts, and no refused
    // address got as far as the platform.
    EXPECT_EQ(host->platform.opened.size(), 3u);
    EXPECT_EQ(host->platform.opened.front(), "https://example.com/a?b=c");
}

TEST(notification, permission_follows_the_notification_server) {
    auto host = host_with(plugins::make_notification_plugin);
    EXPECT_EQ(host->ok("plugin:notification|is_permission_granted"), true);
    EXPECT_EQ(host->ok("plugin:notification|request_permission"), "granted");
    host->ok("plugin:notification|notify", {{"options", {{"title", "Team"}, {"body", "<b>hi</b>"}}}});
    ASSERT_EQ(host->platform.shown.size(), 1u);
    EXPECT_EQ(host->platform.shown[0].summary, "Team");
    // The markup arrives as it was sent; the plugin neither strips nor escapes it.
    EXPECT_EQ(host->platform.shown[0].body, "<b>hi</b>");
    EXPECT_FALSE(host->platform.shown[0].click_back);  // plain notifications report no clicks

    // Switched off in the middle of the test: the answers must follow the server's present state,
    // not the permission granted a moment ago.
    host->platform.notification_server = false;
    EXPECT_EQ(host->ok("plugin:notification|is_permission_granted"), false);
    EXPECT_EQ(host->ok("plugin:notification|request_permission"), "denied");
    EXPECT_NE(host->error("plugin:notification|notify", {{"options", {{"title", "t"}}}}), "");
    // A missing argument is named in the error even while the server is off.
    EXPECT_NE(host->error("plugin:notification|notify", json::object()).find("options"), std::string::npos);
}

TEST(secrets, keeps_tokens_in_the_secret_store) {
    auto host = host_with(plugins::make_secrets_plugin);
    host->platform.secret_service = true;
    // A key that was never stored is a null result, not an error, so callers can tell it from a
    // store that failed.
    EXPECT_TRUE(host->ok("plugin:secrets|get", {{"key", "orvendal_token"}}).is_null());
    host->ok("plugin:secrets|set", {{"key", "orvendal_token"}, {"value", "abc.def"}});
    EXPECT_EQ(host->ok("plugin:secrets|get", {{"key", "orvendal_token"}}), "abc.def");
    host->ok("plugin:secrets|delete", {{"key", "orvendal_token"}});
    EXPECT_TRUE(host->ok("plugin:secrets|get", {{"key", "orvendal_token"}}).is_null());
    // An empty key and a missing value are both refused, each with a text naming the argument at
    // fault.
    EXPECT_NE(host->error("plugin:secrets|set", {{"key", ""}, {"value", "v"}}).find("key"), std::string::npos);
    EXPECT_NE(host->error("plugin:secrets|set", {{"key", "k"}}).find("value"), std::string::npos);
}

TEST(secrets, without_a_secret_service_every_command_fails_with_a_text) {
    auto host = host_with(plugins::make_secrets_plugin);
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"plugin:secrets|get", {{"key", "k"}}},
             {"plugin:secrets|set", {{"key", "k"}, {"value", "v"}}},
             {"plugin:secrets|delete", {{"key", "k"}}}}) {
        const auto text = host->error(command, args);
        EXPECT_NE(text.find("secret store"), std::string::npos) << command << ": " << text;
        // The error must not repeat the secret. The search includes the quotes because a bare v
        // could occur in ordinary words.
        EXPECT_EQ(text.find("\"v\""), std::string::npos);
    }
    // The same window and webview names as the page's own, but a web origin and not local.
    const fw::caller remote{.window = "main", .webview = "main", .origin = "https://example.com", .local = false};
    // The store is switched on first, so the refusal below cannot come from a missing secret
    // service.
    host->platform.secret_service = true;
    EXPECT_FALSE(host->invoke("plugin:secrets|get", {{"key", "k"}}, std::nullopt, {}, remote).has_value());
}

TEST(dialog, the_chosen_path_joins_the_file_and_asset_scopes_for_this_run) {
    // Both plugins live in one host and share its authority, which is how a path granted by the
    // dialog becomes writable through the file commands.
    auto host = host_with(plugins::make_dialog_plugin, plugins::make_fs_plugin);
    const auto documents = host->root() / "Documents";
    stdfs::create_directories(documents);
    const auto chosen = documents / "report.pdf";

    // Not chosen yet: outside every scope.
    host->error("plugin:fs|write_file", json::object(), fw::bytes{1}, {{"path", chosen.string()}});
    EXPECT_FALSE(host->authority().asset_scope().check(chosen).has_value());

    // The answer has three forms: a path, an empty optional for a cancelled dialog, and a failure.
    host->platform.dialog_answer = std::optional<stdfs::path>(chosen);
    // The default path lies in the downloads folder and the answer in Documents, so a plugin that
    // returned the default would be caught.
    const json options = {{"title", "Save"},
                          {"defaultPath", (host->dirs().download / "report.pdf").string()},
                          {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}};
    EXPECT_EQ(host->ok("plugin:dialog|save", {{"options", options}}), chosen.string());
    ASSERT_EQ(host->platform.dialogs.size(), 1u);
    EXPECT_EQ(host->platform.dialogs[0].title, "Save");
    ASSERT_EQ(host->platform.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(host->platform.dialogs[0].filters[0].extensions, std::vector<std::string>{"pdf"});

    // The same write that was refused above, now accepted because the dialog returned this path.
    host->ok("plugin:fs|write_file", json::object(), fw::bytes{1, 2}, {{"path", chosen.string()}});
    EXPECT_EQ(stdfs::file_size(chosen), 2u);
    EXPECT_TRUE(host->authority().asset_scope().check(chosen).has_value());
    // Only that file: its neighbours stay out of reach.
    host->error("plugin:fs|write_file", json::object(), fw::bytes{1}, {{"path", (documents / "other.txt").string()}});

    host->platform.dialog_answer = std::optional<stdfs::path>{};
    EXPECT_TRUE(host->ok("plugin:dialog|save", {{"options", options}}).is_null());  // cancelled
    // The platform's failure text reaches the caller unchanged, and the call gets that far without
    // any options.
    host->platform.dialog_answer = fw::fail("no display");
    EXPECT_EQ(host->error("plugin:dialog|save", json::object()), "no display");
}

}  // namespace
}  // namespace orv::test
