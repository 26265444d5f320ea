/*
 * Puts up the tray icon and turns its menu picks, its clicks and a second launch into one of two
 * results: the window "main" comes forward, or the application exits with 0. setup_tray creates
 * the icon from make_tray_spec's description and keeps it in the managed state. Each route to the
 * window ends in show_main_window.
 */
#include "tray.hpp"

#include <memory>

#include "framework/app.hpp"

namespace orv {
namespace {
// The framework keeps the icon for the rest of the process.
struct tray_holder {
    std::unique_ptr<fw::tray_icon> icon;
};
}  // namespace

fw::tray_description make_tray_spec(fw::app& application) {
    fw::tray_description desc;
    desc.id = "main";
    desc.tooltip = "Orvendal";
    desc.icon_png = tray_icon_png();
    desc.menu = {{"open", "Open Orvendal", true}, {"quit", "Quit Orvendal", true}};
    desc.menu_on_left_click = false;
    // Both handlers hold `application` by reference, so it must outlive the icon.
    desc.on_menu = [&application](const std::string& id) { on_tray_menu_event(application, id); };
    desc.on_event = [&application](const fw::tray_event& e) { on_tray_icon_event(application, e); };
    return desc;
}

fw::result<void> setup_tray(fw::app& application) {
    auto icon = application.native().create_tray(make_tray_spec(application));
    if (!icon) return std::unexpected(icon.error());
    application.state().manage(std::make_shared<tray_holder>(tray_holder{std::move(*icon)}));
    return {};
}

void on_tray_menu_event(fw::app& application, std::string_view item_id) {
    if (item_id == "open") {
        show_main_window(application);
    } else if (item_id == "quit") {
        application.exit(0);
    }
}

void on_tray_icon_event(fw::app& application, const fw::tray_event& event) {
    if (event.kind == fw::tray_event_kind::click && event.button == fw::mouse_button::left &&
        event.state == fw::button_state::up)
        show_main_window(application);
}

void show_main_window(fw::app& application) {
    // The window is looked up inside the posted task, so one that is gone by then is simply
    // skipped.
    application.post([&application] {
        auto w = application.get_window("main");
        if (!w) return;
        // Each step's error is ignored: a window not brought forward is not reported.
        (void)w->show();
        (void)w->unminimize();
        (void)w->set_focus();
    });
}

void hide_on_close(fw::window& w, fw::window_event& e) {
    // Closing only hides the window, which leaves it there for show_main_window to find again.
    if (e.kind != fw::window_event_kind::close_requested) return;
    e.prevent_close();
    (void)w.hide();
}

void on_second_instance(fw::app& application, std::vector<std::string>, std::string) {
    show_main_window(application);
}

}  // namespace orv
