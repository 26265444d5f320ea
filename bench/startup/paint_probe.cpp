// Starts a program and watches the screen (0,0 .. width,height) for its window:
// prints the milliseconds until the window shows and until the page is painted
// (its #0f1117 background with light text on it), then stops the program.
// With PAINT_TEXT_REGION="x,y,w,h" in the environment, painted also needs light
// text inside that rectangle (say, where a list's first rows go).
//   paint_probe <width> <height> <command> [args...]
#include <gdk/gdk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <width> <height> <command> [args...]\n", argv[0]);
        return 2;
    }
    gdk_init(nullptr, nullptr);
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    GdkWindow* root = gdk_get_default_root_window();
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (const char* region = std::getenv("PAINT_TEXT_REGION"))
        if (std::sscanf(region, "%d,%d,%d,%d", &rx, &ry, &rw, &rh) != 4) rw = rh = 0;

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    auto elapsed_ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double shown = -1, painted = -1;
    while (painted < 0 && elapsed_ms() < 30000) {
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height)) {
            const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
            const guchar* px = gdk_pixbuf_read_pixels(shot);
            // Shown: anything on the black root. Painted: the page's dark background
            // together with its light text (a bare GTK window is light grey only).
            bool any = false, background = false, text = false, region_text = rw == 0;
            for (int y = 0; y < height; y += 2) {
                for (int x = 0; x < width; x += 2) {
                    const guchar* p = px + y * stride + x * channels;
                    if (p[0] || p[1] || p[2]) any = true;
                    if (p[0] == 15 && p[1] == 17 && p[2] == 23) background = true;
                    else if (p[0] > 160 && p[1] > 160 && p[2] > 160) {
                        text = true;
                        if (x >= rx && x < rx + rw && y >= ry && y < ry + rh) region_text = true;
                    }
                }
            }
            g_object_unref(shot);
            const double now = elapsed_ms();
            if (any && shown < 0) shown = now;
            if (background && text && region_text) painted = now;
        }
        g_usleep(2000);
    }
    kill(-child, SIGTERM);
    for (int i = 0; i < 100 && waitpid(child, nullptr, WNOHANG) == 0; ++i) g_usleep(20000);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("%.1f %.1f\n", shown, painted);
    return painted < 0 ? 1 : 0;
}
