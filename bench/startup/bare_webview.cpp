// The reference for the start-up benchmark: a bare WebKitGTK window of the same
// size showing one static page from a custom scheme, with nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// Needs static storage: the memory stream in serve points at these bytes without copying them and
// gets no function to free them.
constexpr const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Reference</title>"
    "<style>html,body{margin:0;background:#0f1117;color:#e6e8ee;font-family:sans-serif}</style></head>"
    "<body><main><h1>Orvendal</h1></main></body></html>";

// Answers every address of the scheme with the same page, as the request's path is never read.
// WebKit takes its own reference to the stream, so the unref drops only ours.
void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(std::strlen(page)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    // The same colour as the page's #0f1117, as fractions of 255, so the view does not flash white
    // before the page is drawn. paint_probe also waits for light text, so this background alone
    // does not count as painted.
    const GdkRGBA background{15 / 255.0, 17 / 255.0, 23 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
