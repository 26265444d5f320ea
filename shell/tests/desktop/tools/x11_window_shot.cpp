// What the X server shows of one window, saved as PNG: the screenshot scripts use it
// where the web view's own snapshot through the driver never answers (with the media
// viewer open, or once a voice note has played).
//
//   x11_window_shot <window id> <file.png>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_window_shot <window id> <file.png>\n");
        return 2;
    }
    const auto id = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    g_autoptr(GdkWindow) window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
    if (!window) {
        std::fprintf(stderr, "no window %s\n", argv[1]);
        return 1;
    }
    g_autoptr(GdkPixbuf) picture =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    g_autoptr(GError) error = nullptr;
    if (!picture || !gdk_pixbuf_save(picture, argv[2], "png", &error, nullptr)) {
        std::fprintf(stderr, "could not save %s: %s\n", argv[2], error ? error->message : "no picture");
        return 1;
    }
    return 0;
}
