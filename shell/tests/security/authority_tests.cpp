// The resolved capability and the permission authority's answers for the calls
// the page makes (and the ones it must not be able to make).
#include <gtest/gtest.h>

#include <set>

#include "capability.hpp"
#include "framework/permissions.hpp"
#include "security.hpp"
#include "temp_home.hpp"

using namespace orv;

namespace {

// The caller that the table is meant for: its window label equals the pattern "main" in the
// grants, and it is local. The refused callers below vary from this one.
const fw::caller main_page{.window = "main", .webview = "main", .origin = "orvendal://localhost", .local = true};

TEST(capability, resolves_to_the_granted_table) {
    auto t = config::make_permission_table();
    std::size_t entries = 0;
    std::set<std::string> plugins;
    for (const auto& [command, list] : t->allowed) {
        // The secrets plugin is the application's own addition to the granted set.
        if (command.starts_with("plugin:secrets|")) {
            // Checked and then skipped, so these commands are missing from both `entries` and
            // `plugins`. They do count in allowed.size(), hence the separate 3 further down.
            EXPECT_EQ(list.size(), 1u) << command;
            continue;
        }
        entries += list.size();
        // Cuts the plugin name out of the key. "plugin:" is 7 characters long; in
        // "plugin:fs|mkdir" the bar is at 9, so 9 - 7 = 2 characters are taken, "fs". A key
        // without that prefix would yield a wrong name and upset the count of 17.
        plugins.insert(command.substr(7, command.find('|') - 7));
        for (const auto& e : list) {
            EXPECT_EQ(e.window_pattern, "main");
            EXPECT_FALSE(e.webview_pattern);
            EXPECT_EQ(e.context, fw::execution_context::local);
            // Checks both directions: open_url has to carry a scope id in its entries, and any
            // other command must have none.
            EXPECT_EQ(e.scope_id.has_value(), command == "plugin:opener|open_url") << command;
        }
    }
    EXPECT_EQ(t->allowed.size(), 149u + 3u);  // + get, set, delete of the secrets plugin
    // Larger than the 149 commands because one command can be granted by several entries, as mkdir
    // is by 5. A change to the granted set usually moves these totals together.
    EXPECT_EQ(entries, 215u);
    EXPECT_EQ(plugins.size(), 17u);
    EXPECT_TRUE(t->denied.empty());
    EXPECT_EQ(t->allowed.at("plugin:fs|mkdir").size(), 5u);
    EXPECT_EQ(t->allowed.at("plugin:image|new").size(), 2u);
    EXPECT_FALSE(t->allowed.contains("notify_message"));

    ASSERT_EQ(t->command_scopes.size(), 1u);
    const auto& opener = t->command_scopes.at(1);
    // Stops the test here if the size is wrong, because the next line reads index 2.
    ASSERT_EQ(opener.allow.size(), 4u);
    EXPECT_EQ(opener.allow[2].pattern, "x-apple.systempreferences:*");
    EXPECT_TRUE(opener.deny.empty());

    const auto& fs_scope = t->global_scope_allow.at("fs");
    ASSERT_EQ(fs_scope.size(), 14u);
    // First and last entry are read by position, so reordering the list fails here even when its
    // contents are the same.
    EXPECT_EQ(fs_scope.front(), "$APPLOCALDATA");
    EXPECT_EQ(fs_scope.back(), "$DOWNLOAD/**");
    EXPECT_TRUE(t->global_scope_deny.at("fs").empty());
    EXPECT_EQ(t->asset_scope_allow, std::vector<std::string>{"$APPLOCALDATA/orvendal/downloads/*"});
}

class authority : public ::testing::Test {
protected:
    // Has to stay above `auth`: the base directories are read from the environment while `auth` is
    // being built, and by then the temporary home must exist. It also outlives `auth`.
    test::temp_home home;
    fw::permission_authority auth{config::make_permission_table(), fw::base_dirs::from_environment("com.orvendal.app")};
};

TEST_F(authority, answers_each_call_from_the_table) {
    // Each refused caller differs from main_page in one respect. This one is local with the same
    // origin but has another window label; `remote` claims the main window but comes from a
    // foreign origin. Since main_page may call set_focus, a refusal of either is due to that
    // difference.
    const fw::caller other_window{.window = "settings", .webview = "settings", .origin = main_page.origin, .local = true};
    const fw::caller remote{.window = "main", .webview = "main", .origin = "https://example.com", .local = false};
    const struct {
        std::string_view command;
        // A reference, so a caller has to outlive the array. The two locals above and the
        // namespace constant do.
        const fw::caller& from;
        bool allowed;
    } cases[] = {
        {"plugin:window|set_focus", main_page, true},
        {"plugin:window|close", main_page, false},
        {"plugin:window|hide", main_page, false},
        {"plugin:fs|write_file", main_page, true},
        {"plugin:notification|notify", main_page, true},
        {"plugin:opener|open_url", main_page, true},
        {"plugin:sql|load", main_page, true},
        {"plugin:menu|popup", main_page, true},  // granted though the page never calls it
        {"notify_message", main_page, false},     // never asked: the router does not check own commands
        {"plugin:fs|", main_page, false},
        {"plugin:nosuch|thing", main_page, false},
        {"", main_page, false},
        {"plugin:window|set_focus", other_window, false},
        {"plugin:window|set_focus", remote, false},
        {"plugin:sql|load", remote, false},
        {"plugin:opener|open_url", remote, false},
    };
    for (const auto& c : cases) {
        auto r = auth.check(c.command, c.from);
        EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.from.origin << " in " << c.from.window;
        if (!r) {
            // The refusal has to be the standard text for this very command, whichever reason led
            // to it: not granted, unknown, empty, or the wrong caller.
            EXPECT_EQ(r.error().message, fw::errors::not_allowed(c.command));
        }
    }
}

TEST_F(authority, hands_each_command_its_scopes) {
    auto opener = auth.check("plugin:opener|open_url", main_page);
    ASSERT_TRUE(opener);
    // open_url gets its limits from its own command scope; there is no plugin-wide scope for it,
    // and that shows as null.
    EXPECT_EQ(opener->global, nullptr);
    const struct {
        std::string_view url;
        bool opens;
    } urls[] = {
        {"https://example.com/page", true}, {"http://localhost:8080/privacy", true},
        {"ms-settings:notifications", true}, {"x-apple.systempreferences:com.apple.preference", true},
        {"mailto:someone@example.com", false}, {"tel:+4912345", false},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"", false},
    };
    // The list works by admission: a URL that matches none of the four allowed patterns is
    // refused, even with no deny entry. So mailto:, tel: and the empty string fail simply because
    // nothing names them.
    for (const auto& u : urls) EXPECT_EQ(opener->allows_url(u.url), u.opens) << u.url;

    auto write = auth.check("plugin:fs|write_file", main_page);
    ASSERT_TRUE(write);
    // Compares identity, not contents: the command has to be given the authority's own scope
    // object for "fs".
    EXPECT_EQ(write->global, auth.global_scope("fs"));
    // write_file has no scope id, so its URL list is empty. Empty has to mean that no URL is
    // allowed; reading it as "no restriction" would open them all.
    EXPECT_TRUE(write->allowed_urls.empty());
    EXPECT_FALSE(write->allows_url("https://example.com"));  // no URL scope: nothing

    auto focus = auth.check("plugin:window|set_focus", main_page);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->global, nullptr);
}

// The deployment's origins that the page may reach: the call media server's own
// host when one is set, the reporting service only when the build reports.
TEST(policies, connect_sources_follow_the_deployment) {
    struct row {
        // Only the end of the directive is compared. Its fixed beginning is covered by the exact
        // comparison in the next test.
        std::string call_media, dsn, expected_tail;
    };
    const row rows[] = {
        {"", "", "https://api.example wss://api.example https://files.example"},
        {"media.example:7881", "",
         "https://api.example wss://api.example https://files.example wss://media.example:7881 "
         "https://media.example:7881"},
        {"", "https://0123456789abcdef0123456789abcdef@o1.errors.example/7",
         "https://api.example wss://api.example https://files.example https://*.errors.example"},
    };
    for (const auto& r : rows) {
        // media_origin ends in a slash, but the expected tails have none: the slash has to be
        // dropped on the way into the policy.
        const config::deployment d{.api_origin = "https://api.example",
                                   .media_origin = "https://files.example/",
                                   .call_media_origin = r.call_media,
                                   .error_reporting_domain = "errors.example",
                                   .error_reporting_dsn = r.dsn};
        const auto s = config::make_security_config(d);
        const std::string connect = s.csp.at("connect-src");
        EXPECT_TRUE(connect.ends_with(r.expected_tail)) << connect;
        EXPECT_TRUE(s.dev_csp.at("connect-src").ends_with(r.expected_tail));
    }
}

TEST(policies, production_and_development_as_tabled) {
    const auto s = config::make_security_config();
    const fw::csp_policy production{
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"connect-src",
         "'self' ipc: http://ipc.localhost http://localhost:8080 ws://localhost:8080 https://localhost:8080 "
         "wss://localhost:8080 https://localhost:8080"},
        {"img-src", "'self' asset: http://asset.localhost data: blob: https: http://localhost:8080"},
        {"media-src", "'self' asset: http://asset.localhost data: blob: https: http://localhost:8080"},
        {"font-src", "'self' data:"},
    };
    EXPECT_EQ(s.csp, production);

    // Starts as a copy, so the directives not touched below have to be equal in both policies.
    fw::csp_policy development = production;
    development["connect-src"] =
        "'self' ipc: http://ipc.localhost http://localhost:8080 ws://localhost:8080 ws://localhost:7880 "
        "http://localhost:7880 https://localhost:8080 wss://localhost:8080 https://localhost:8080";
    development["img-src"] = development["media-src"] = "'self' asset: http://asset.localhost data: blob: https: http:";
    development["script-src"] = "'self' 'unsafe-inline'";
    EXPECT_EQ(s.dev_csp, development);
    EXPECT_EQ(s.asset_scope_allow, std::vector<std::string>{"$APPLOCALDATA/orvendal/downloads/*"});
    EXPECT_TRUE(s.asset_scope_deny.empty());
}

}  // namespace
