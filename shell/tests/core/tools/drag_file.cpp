// Test helper: a small window at (x, y) from which a file can be dragged, as from
// a file manager; the test display has none. Prints "ready" once the window is
// shown, then "dropped" or "refused" when the drag ends, and exits.
// Usage: drag_file <absolute path> <x> <y>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string uri;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const std::string list = uri + "\r\n";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
    std::puts("refused");
    std::exit(0);
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
    std::puts("dropped");
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: %s <absolute path> <x> <y> (with a display)\n", argv[0]);
        return 2;
    }
    gchar* u = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (!u) return 2;
    uri = u;
    g_free(u);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         std::puts("ready");
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(30, [](gpointer) -> gboolean { std::exit(3); }, nullptr);
    gtk_main();
}
