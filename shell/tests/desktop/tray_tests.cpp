// The tray's description and handlers, bringing the window forward and close-to-tray.
#include <gtest/gtest.h>

#include "support/fake_app.hpp"
#include "lib/tray.hpp"

namespace fw = orv::fw;
using orv::test::fake_app;

namespace {

// The tests run the tray code against a fake application that records what reaches it: window
// calls as a list of names, exits as a list of codes, and the tray description with its handlers,
// so a test can call them by hand. One expected sequence serves the menu, icon and direct tests,
// which makes the order of its three steps part of what is checked. Hiding on close is tried on a
// bare fake window, since it needs no application.
const std::vector<std::string> forward{"show", "unminimize", "set_focus"};

TEST(setup_tray, builds_the_icon_with_its_menu_and_keeps_it) {
    fake_app app;
    ASSERT_TRUE(orv::setup_tray(app).has_value());
    ASSERT_TRUE(app.platform.tray.has_value());
    const auto& desc = *app.platform.tray;
    EXPECT_EQ(desc.id, "main");
    EXPECT_EQ(desc.tooltip, "Orvendal");
    EXPECT_FALSE(desc.menu_on_left_click);
    ASSERT_EQ(desc.menu.size(), 2u);
    EXPECT_EQ(desc.menu[0].id, "open");
    EXPECT_EQ(desc.menu[0].text, "Open Orvendal");
    EXPECT_EQ(desc.menu[1].id, "quit");
    EXPECT_EQ(desc.menu[1].text, "Quit Orvendal");
    // A PNG of 128 x 128 (IHDR width and height, big-endian).
    auto png = desc.icon_png;
    // The size fields read below end at byte 23, so this check must stop the test before a short
    // icon is indexed past its end.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Width fills bytes 16 to 19, but only the low two are read: 0x00 and 0x80 give 0 << 8 | 128 =
    // 128.
    EXPECT_EQ(png[18] << 8 | png[19], 128);
    EXPECT_EQ(png[22] << 8 | png[23], 128);

    desc.on_menu("open");
    EXPECT_EQ(app.main->calls, forward);
    desc.on_menu("quit");
    // Exactly one exit with code 0; a second entry would mean that "open" had asked to exit too.
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST(setup_tray, a_failing_tray_fails_the_hook) {
    fake_app app;
    app.platform.tray_error = "no tray";
    auto r = orv::setup_tray(app);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "no tray");
}

TEST(tray_menu, only_known_items_act) {
    fake_app app;
    orv::on_tray_menu_event(app, "other");
    orv::on_tray_menu_event(app, "");
    EXPECT_TRUE(app.main->calls.empty());
    EXPECT_TRUE(app.exit_codes.empty());
}

TEST(tray_icon, only_a_released_left_click_shows_the_window) {
    using k = fw::tray_event_kind;
    using b = fw::mouse_button;
    using s = fw::button_state;
    struct row {
        fw::tray_event event;
        bool shows;
    };
    for (const auto& [event, shows] : std::vector<row>{
             {{k::click, b::left, s::up}, true},
             {{k::click, b::left, s::down}, false},
             {{k::click, b::right, s::up}, false},
             {{k::click, b::middle, s::up}, false},
             {{k::double_click, b::left, s::up}, false},
             {{k::enter, b::left, s::up}, false},
             {{k::move, b::left, s::up}, false},
             {{k::leave, b::left, s::up}, false},
         }) {
        // A new application for each row, so calls recorded for one event cannot count for the
        // next.
        fake_app app;
        orv::on_tray_icon_event(app, event);
        EXPECT_EQ(app.main->calls, shows ? forward : std::vector<std::string>{})
            << static_cast<int>(event.kind) << "/" << static_cast<int>(event.button) << "/"
            << static_cast<int>(event.state);
    }
}

TEST(show_main_window, tries_every_step_and_ignores_errors) {
    fake_app app;
    app.main->failing = true;
    orv::show_main_window(app);
    EXPECT_EQ(app.main->calls, forward);

    // With no window to record calls, the check is that both functions return without using the
    // null pointer.
    app.main = nullptr;  // no window "main": nothing happens
    orv::show_main_window(app);
    orv::on_second_instance(app, {"prog"}, "/cwd");
}

TEST(hide_on_close, close_requests_hide_other_events_pass) {
    orv::test::fake_window w;
    fw::window_event close{fw::window_event_kind::close_requested};
    orv::hide_on_close(w, close);
    EXPECT_TRUE(close.close_prevented);
    EXPECT_EQ(w.calls, std::vector<std::string>{"hide"});

    w.failing = true;  // a failed hide still prevents the close
    fw::window_event again{fw::window_event_kind::close_requested};
    orv::hide_on_close(w, again);
    EXPECT_TRUE(again.close_prevented);

    // Each kind gets its own window and event, because both carry state from one call to the next.
    for (auto kind : {fw::window_event_kind::focused, fw::window_event_kind::resized, fw::window_event_kind::destroyed}) {
        orv::test::fake_window other;
        fw::window_event e{kind};
        orv::hide_on_close(other, e);
        EXPECT_FALSE(e.close_prevented);
        EXPECT_TRUE(other.calls.empty());
    }
}

}  // namespace
