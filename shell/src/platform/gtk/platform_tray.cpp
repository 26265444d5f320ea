// The notification-area icon: a GtkStatusIcon with its menu. The menu opens on
// the right button ("popup-menu"); button presses and releases are reported to
// the application, which decides what a click means.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gtk_platform.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is still what X11 trays embed.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace orv::gtk {
namespace {

// Feeds the whole image to a loader and returns a pixbuf the caller owns, independent of the
// loader that made it.
fw::result<gobj<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png) {
    gobj<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", nullptr)};
    if (!loader) return fw::fail("no PNG loader");
    GError* raw = nullptr;
    // Closing tells the loader that no more data follows, so a truncated image is reported there.
    // It runs only after a successful write, so raw is set at most once.
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw)) {
        gerr err{raw};
        return fw::fail(std::string("tray icon: ") + (err ? err->message : "undecodable PNG"));
    }
    // The loader keeps its own reference and goes away on return. The result therefore needs
    // either an extra reference or the new pixbuf that gdk_pixbuf_add_alpha makes; with FALSE, no
    // colour is turned transparent.
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // transfer none
    if (!decoded) return fw::fail("tray icon: undecodable PNG");
    if (gdk_pixbuf_get_bits_per_sample(decoded) != 8) return fw::fail("tray icon: not 8-bit");
    // Always hand out RGBA pixels.
    return gobj<GdkPixbuf>{gdk_pixbuf_get_has_alpha(decoded) ? static_cast<GdkPixbuf*>(g_object_ref(decoded))
                                                             : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0)};
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; 1 and any number not listed come out as left.
fw::mouse_button button_of(guint button) {
    switch (button) {
        case 3: return fw::mouse_button::right;
        case 2: return fw::mouse_button::middle;
        default: return fw::mouse_button::left;
    }
}

// Holds the description, the menu and the icon together for as long as the tray entry exists. The
// signal handlers receive a plain pointer to this object, so it must stay at one address while
// they are connected. build() is called once after construction, and the object is used only if
// that succeeds.
class gtk_tray final : public fw::tray_icon {
public:
    explicit gtk_tray(fw::tray_description desc) : spec_(std::move(desc)) {}
    // Handlers are disconnected first, so that an icon GTK still references cannot call into a
    // destroyed object. Both checks matter after a failed build(), which can leave icon_ null.
    // Destroying the menu takes its entries along, and their handlers with them.
    ~gtk_tray() override {
        if (icon_) {
            g_signal_handlers_disconnect_by_data(icon_.get(), this);
            gtk_status_icon_set_visible(icon_.get(), FALSE);
        }
        if (menu_) gtk_widget_destroy(menu_.get());
    }

    fw::result<void> build() {
        // A new menu comes with a floating reference; sinking it gives menu_ a reference of its
        // own to release.
        menu_ = gobj<GtkWidget>{GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))};
        for (const auto& item : spec_.menu) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());  // owned by the menu
            gtk_widget_set_sensitive(entry, item.enabled);
            // The entry carries its own copy of the id, which on_item reads back; g_free releases
            // it along with the entry.
            g_object_set_data_full(G_OBJECT(entry), "orv-item-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(entry, "activate", G_CALLBACK(on_item), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry);
        }
        // Menu items start hidden and would be missing from the opened menu without this.
        gtk_widget_show_all(menu_.get());

        auto pixbuf = decode_png(spec_.icon_png);
        if (!pixbuf) return std::unexpected(pixbuf.error());

        icon_ = gobj<GtkStatusIcon>{gtk_status_icon_new_from_pixbuf(pixbuf->get())};
        if (!icon_) return fw::fail("tray icon could not be created");
        gtk_status_icon_set_name(icon_.get(), spec_.id.c_str());
        gtk_status_icon_set_title(icon_.get(), spec_.tooltip.c_str());
        gtk_status_icon_set_tooltip_text(icon_.get(), spec_.tooltip.c_str());
        // Press and release share one handler, which tells them apart by the event type. All
        // handlers are connected before the icon is made visible, and the menu they open is
        // already built.
        g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
        g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this);
        g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup_menu), this);
        g_signal_connect(icon_.get(), "activate", G_CALLBACK(on_activate), this);
        gtk_status_icon_set_visible(icon_.get(), TRUE);
        return {};
    }

private:
    static void on_item(GtkMenuItem* item, gpointer self) {
        auto* tray = static_cast<gtk_tray*>(self);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orv-item-id"));
        if (id && tray->spec_.on_menu) tray->spec_.on_menu(id);
    }

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
        auto* tray = static_cast<gtk_tray*>(self);
        if (!tray->spec_.on_event) return FALSE;
        fw::tray_event e{fw::tray_event_kind::click};
        e.button = button_of(event->button);
        // GDK reports a double click on top of the single presses: down, up, down, then
        // GDK_2BUTTON_PRESS, then up. The application thus gets two ordinary click downs before
        // the double_click, and an ordinary up after it.
        if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
            e.kind = fw::tray_event_kind::double_click;
            e.state = fw::button_state::down;
        } else {
            e.state = event->type == GDK_BUTTON_RELEASE ? fw::button_state::up : fw::button_state::down;
        }
        tray->spec_.on_event(e);
        return FALSE;  // let GTK go on to "activate" / "popup-menu"
    }

    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
        static_cast<gtk_tray*>(self)->popup(icon, button, time);
    }

    // A left press: opens the menu only when the description asks for that.
    static void on_activate(GtkStatusIcon* icon, gpointer self) {
        auto* tray = static_cast<gtk_tray*>(self);
        // This signal carries no button or time, so the left button's number and the time of the
        // event being handled stand in for them.
        if (tray->spec_.menu_on_left_click) tray->popup(icon, 1, gtk_get_current_event_time());
    }

    void popup(GtkStatusIcon* icon, guint button, guint time) {
        // GTK uses the button and time for the pointer grab that keeps the menu open; the icon is
        // handed to the positioning function as its data.
        gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    }

    fw::tray_description spec_;
    gobj<GtkWidget> menu_;
    gobj<GtkStatusIcon> icon_;
};

}  // namespace

// The tray lives on the heap, so the pointer given to the signals stays valid when ownership moves
// to the caller. If build() fails, the destructor undoes whatever was set up.
fw::result<std::unique_ptr<fw::tray_icon>> gtk_platform::create_tray(fw::tray_description desc) {
    auto tray = std::make_unique<gtk_tray>(std::move(desc));
    if (auto built = tray->build(); !built) return std::unexpected(built.error());
    return tray;
}

}  // namespace orv::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
