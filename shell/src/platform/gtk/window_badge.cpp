// Launcher badge through the launcher-entry signal: docks and panels that show
// counts listen for "Update" on any object path and match the application URI.
// The desktop has no taskbar overlay icon; the page's overlay call is accepted
// and changes nothing (the badge count carries the unread state here).
#include "window_badge.hpp"

#include <gio/gio.h>

#include <string>

#include "glib_ptr.hpp"
#include "gtk_platform.hpp"
#include "gtk_window.hpp"

namespace orv::gtk {

fw::result<void> set_launcher_badge(std::string_view desktop_id, std::optional<std::int64_t> count) {
    GError* raw_error = nullptr;
    gobj<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error)};
    gerr error{raw_error};
    if (!bus) return fw::fail(std::string("badge count: no session bus: ") + (error ? error->message : "unknown"));

    const std::string uri = "application://" + std::string(desktop_id) + ".desktop";
    const std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri.c_str()));
    const std::int64_t shown = count.value_or(0);

    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(shown));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(shown > 0));
    // The floating tuple is consumed by the call.
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry",
                                       "Update", g_variant_new("(sa{sv})", uri.c_str(), &props), &raw_error)) {
        error.reset(raw_error);
        return fw::fail(std::string("badge count: ") + (error ? error->message : "signal not sent"));
    }
    return {};
}

fw::result<void> gtk_window::set_badge_count(std::optional<std::int64_t> count) {
    return set_launcher_badge(platform_.config().identifier, count);
}

fw::result<void> gtk_window::set_overlay_icon(const std::optional<fw::rgba_image>&) { return {}; }

}  // namespace orv::gtk
