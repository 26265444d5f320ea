// The core plugin commands the page uses, called as the local main page calls
// them: good arguments, bad arguments, and the answers in between.
#include <gtest/gtest.h>

#include "support/fake_app.hpp"
#include "plugins/core/core_plugin.hpp"
#include "plugins/plugins.hpp"

using namespace orv;
using fw::json;

namespace {

class core_commands : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so listeners, events and resources from one
    // test are not seen by the next.
    test::fake_app app{plugins::make_core_plugins()};

    json dot_image_args(std::uint32_t side, std::uint8_t value = 200) {
        // The round brackets matter: they ask for side * side * 4 copies of `value`, four bytes a
        // pixel. With braces the vector would hold just those two numbers.
        return {{"rgba", std::vector<int>(side * side * 4, value)}, {"width", side}, {"height", side}};
    }
};

TEST_F(core_commands, every_granted_core_command_is_registered_and_answers) {
    const auto table = config::make_permission_table();
    std::size_t core = 0;
    for (std::string plugin : {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"}) {
        const std::string prefix = config::command_id(plugin, "");
        // The keys are sorted, so all commands of one plugin stand in a row. lower_bound finds the
        // first key at or after the prefix, and the loop ends at the first key that no longer
        // starts with it.
        for (auto it = table->allowed.lower_bound(prefix); it != table->allowed.end() && it->first.starts_with(prefix);
             ++it, ++core)
            EXPECT_TRUE(app.commands().has(it->first)) << it->first;
    }
    // The terms follow the order of the plugin names above and add up to 95. Without this count, a
    // wrong prefix would match nothing and the loop would pass without checking a thing.
    EXPECT_EQ(core, 8u + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 31);
    // Two different refusals. popup is granted and registered but answers that it is unavailable;
    // close is not granted, so the answer is about permission.
    EXPECT_EQ(app.error("plugin:menu|popup", json::object()), "plugin:menu|popup is not available in this build");
    EXPECT_NE(app.error("plugin:window|close", json::object()).find("not allowed"), std::string::npos);
}

TEST_F(core_commands, events_listen_unlisten_and_emit) {
    const auto id = app.ok("plugin:event|listen",
                       {{"event", "notification-clicked"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
    ASSERT_TRUE(id.is_number_unsigned());
    // The number the page gets back is the key of its listener, and unlisten needs the same number
    // later. The webview comes from the caller; the arguments do not name one.
    const auto& l = app.page_listeners.at(id.get<std::uint32_t>());
    EXPECT_EQ(l.event, "notification-clicked");
    EXPECT_EQ(l.webview, "main");
    EXPECT_EQ(l.callback, 7u);

    app.ok("plugin:event|emit", {{"event", "my-event"}, {"payload", {{"a", 1}}}});
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0].payload, json({{"a", 1}}));
    app.ok("plugin:event|emit", {{"event", "no-payload"}});
    // A missing payload arrives as null, and the event is still sent.
    EXPECT_TRUE(app.events[1].payload.is_null());

    app.ok("plugin:event|unlisten", {{"event", "notification-clicked"}, {"eventId", id}});
    EXPECT_TRUE(app.page_listeners.empty());
}

TEST_F(core_commands, events_refuse_bad_names_and_ids) {
    // Each row breaks one rule for the name or the handler. The explicit length 3 keeps the NUL
    // inside the string; a plain literal would end at "a". 4294967296 is 2^32, one more than a
    // 32-bit unsigned number can hold, so it has to be refused and not wrapped to 0.
    const struct {
        json args;
        std::string_view says;
    } cases[] = {
        {{{"handler", 1}}, "missing required key"},
        {{{"event", ""}, {"handler", 1}}, "only alphanumeric"},
        {{{"event", "a b"}, {"handler", 1}}, "only alphanumeric"},
        {{{"event", std::string("a\0b", 3)}, {"handler", 1}}, "only alphanumeric"},
        {{{"event", "<script>"}, {"handler", 1}}, "only alphanumeric"},
        {{{"event", 5}, {"handler", 1}}, "unexpected value"},
        {{{"event", "x"}}, "`handler`"},
        {{{"event", "x"}, {"handler", -1}}, "whole number"},
        {{{"event", "x"}, {"handler", 1.5}}, "whole number"},
        {{{"event", "x"}, {"handler", "1"}}, "whole number"},
        {{{"event", "x"}, {"handler", 4294967296}}, "at most"},
        {json::array({1, 2}), "missing required key"},
    };
    for (const auto& c : cases) {
        const auto message = app.error("plugin:event|listen", c.args);
        EXPECT_NE(message.find("invalid args"), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.args.dump() << " -> " << message;
    }
    // A refused call must not leave a half-made listener behind.
    EXPECT_TRUE(app.page_listeners.empty());
}

TEST_F(core_commands, window_focus_badge_and_overlay) {
    // Set on the fake window directly, so the later `true` can only come from set_focus.
    app.main->focused = false;
    EXPECT_EQ(app.ok("plugin:window|is_focused", {{"label", "main"}}), json(false));
    app.ok("plugin:window|set_focus", {{"label", "main"}});
    EXPECT_EQ(app.ok("plugin:window|is_focused", json::object()), json(true));  // the caller's own window

    app.ok("plugin:window|set_badge_count", {{"label", "main"}, {"value", 3}});
    EXPECT_EQ(app.main->badge, 3);
    // null removes the badge, which is not the same as a badge of 0: the stored optional becomes
    // empty.
    app.ok("plugin:window|set_badge_count", {{"label", "main"}, {"value", nullptr}});
    EXPECT_EQ(app.main->badge, std::nullopt);

    const auto rid = app.ok("plugin:image|new", dot_image_args(16));
    app.ok("plugin:window|set_overlay_icon", {{"label", "main"}, {"value", rid}});
    ASSERT_TRUE(app.main->overlay);
    EXPECT_EQ(app.main->overlay->width, 16u);
    EXPECT_EQ(app.main->overlay->pixels.size(), 16u * 16 * 4);
    // Byte 5 belongs to the second pixel, so this looks beyond the first four bytes.
    // dot_image_args fills every byte with 200 by default.
    EXPECT_EQ(app.main->overlay->pixels[5], 200);
    app.ok("plugin:window|set_overlay_icon", {{"label", "main"}, {"value", nullptr}});
    EXPECT_FALSE(app.main->overlay);

    // Numbers are not coerced or clamped: -2 and the string "3" are both errors. An unknown
    // resource id or window label is an error too and does not fall back to the caller's window.
    EXPECT_NE(app.error("plugin:window|set_badge_count", {{"value", -2}}).find("whole number"), std::string::npos);
    EXPECT_NE(app.error("plugin:window|set_badge_count", {{"value", "3"}}).find("whole number"), std::string::npos);
    EXPECT_NE(app.error("plugin:window|set_overlay_icon", {{"value", 999}}).find("invalid"), std::string::npos);
    EXPECT_NE(app.error("plugin:window|is_focused", {{"label", "other"}}).find("window not found"), std::string::npos);
}

TEST_F(core_commands, window_focus_changes_reach_the_page_as_events) {
    app.window_event(fw::window_event_kind::unfocused);
    app.window_event(fw::window_event_kind::resized);
    app.window_event(fw::window_event_kind::focused);
    // Three window events go in and two come out: resizing is not reported, so index 1 is the
    // regained focus. The payload is a bare boolean, not an object.
    ASSERT_EQ(app.events.size(), 2u);
    EXPECT_EQ(app.events[0].event, "window-focus-changed");
    EXPECT_EQ(app.events[0].payload, json(false));
    EXPECT_EQ(app.events[1].payload, json(true));
}

TEST_F(core_commands, image_new_refuses_malformed_pixels) {
    // The rows also fix the order of checks. 5000 by 1 with no pixels has to fail on the side
    // limit before the count is compared. 0 by 0 with no pixels has a matching count, 0 = 0, so it
    // needs a rule of its own. 4096 is still an allowed side: that row gets as far as the count,
    // 4096 * 4096 * 4 = 67108864.
    const struct {
        json args;
        std::string_view says;
    } cases[] = {
        {{{"width", 2}, {"height", 2}}, "`rgba`"},
        {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}}, "array of bytes"},
        {{{"rgba", std::vector<int>(15, 0)}, {"width", 2}, {"height", 2}}, "expected 16 values, got 15"},
        {{{"rgba", std::vector<int>{0, 0, 0, 256}}, {"width", 1}, {"height", 1}}, "0 to 255"},
        {{{"rgba", std::vector<int>{0, 0, 0, -1}}, {"width", 1}, {"height", 1}}, "0 to 255"},
        {{{"rgba", json::array({0, 0, 0, 0.5})}, {"width", 1}, {"height", 1}}, "0 to 255"},
        {{{"rgba", json::array()}, {"width", 0}, {"height", 0}}, "at least one pixel"},
        {{{"rgba", json::array()}, {"width", 5000}, {"height", 1}}, "at most 4096"},
        {{{"rgba", json::array()}, {"width", 4096}, {"height", 4096}}, "expected 67108864 values, got 0"},
    };
    for (const auto& c : cases) {
        const auto message = app.error("plugin:image|new", c.args);
        // The arguments are cut to 80 characters to keep a failure message readable when the pixel
        // array is long.
        EXPECT_NE(message.find(c.says), std::string::npos) << c.args.dump().substr(0, 80) << " -> " << message;
    }
    EXPECT_EQ(app.resources().get<plugins::core::image_resource>(1).has_value(), false);
}

TEST_F(core_commands, paths_resolve_and_join) {
    EXPECT_EQ(app.ok("plugin:path|resolve_directory", {{"directory", 15}}), json(app.dirs().app_local_data.string()));
    EXPECT_EQ(app.ok("plugin:path|resolve_directory", {{"directory", 7}}), json(app.dirs().download.string()));
    EXPECT_EQ(app.ok("plugin:path|join", {{"paths", {"/home/u/Downloads", "report.pdf"}}}),
              json("/home/u/Downloads/report.pdf"));
    // Joining also tidies: the doubled slash and the "./" disappear, while the slash at the very
    // end is kept.
    EXPECT_EQ(app.ok("plugin:path|join", {{"paths", {"/a/", "./b", "c/"}}}), json("/a/b/c/"));

    EXPECT_NE(app.error("plugin:path|resolve_directory", {{"directory", 99}}).find("unsupported base directory 99"),
              std::string::npos);
    EXPECT_NE(app.error("plugin:path|resolve_directory", {{"directory", "15"}}).find("whole number"), std::string::npos);
    // The NUL has to be refused because C file calls stop at it: a path checked as a whole would
    // be opened as just the part before the NUL.
    EXPECT_NE(app.error("plugin:path|join", {{"paths", {"/a", std::string("b\0c", 3)}}}).find("NUL"), std::string::npos);
    EXPECT_NE(app.error("plugin:path|join", {{"paths", "/a/b"}}).find("invalid args"), std::string::npos);
}

TEST_F(core_commands, resources_close_once) {
    // The id comes from the image plugin and is closed through the resources plugin, so both have
    // to work on the same table. The second close has to report an error and not pass silently.
    const auto rid = app.ok("plugin:image|new", dot_image_args(1));
    app.ok("plugin:resources|close", {{"rid", rid}});
    EXPECT_NE(app.error("plugin:resources|close", {{"rid", rid}}).find("invalid"), std::string::npos);
    EXPECT_NE(app.error("plugin:resources|close", json::object()).find("missing"), std::string::npos);
}

TEST_F(core_commands, app_identity) {
    EXPECT_EQ(app.ok("plugin:app|name", json::object()), json("Orvendal"));
    // Written out literally, so a change of version has to be made here as well.
    EXPECT_EQ(app.ok("plugin:app|version", json::object()), json("1.0.6"));
    EXPECT_EQ(app.ok("plugin:app|identifier", json::object()), json("com.orvendal.app"));
}

TEST_F(core_commands, a_remote_page_gets_nothing) {
    // Window and webview are those of the main page; only the origin and the local flag differ.
    // `plugin:app|name` answers the local page with the same empty arguments, so its refusal here
    // is due to the caller.
    const fw::caller remote{"main", "main", "https://example.invalid", false};
    for (const auto* command : {"plugin:app|name", "plugin:event|listen", "plugin:window|is_focused", "plugin:image|new"})
        EXPECT_FALSE(app.invoke(command, json::object(), std::nullopt, {}, remote)) << command;
}

}  // namespace
