// The main loop's longest stall while a 50 MB file from the download cache is
// played and sought through the asset scheme, both ways the shell has served it:
//  - whole on the main thread (the file read into memory for every request, as a
//    player re-requests the whole file to seek when there is no Range support);
//  - streamed: each request a byte range read in 64 KiB chunks by GLib's workers
//    (the asset scheme's stream), the main loop only handing the chunks on.
// A 1 ms timer on the main loop records the largest gap between its ticks.
// Arguments: [seeks = 20] [size in MiB = 50]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/gtk/file_range_stream.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct stall_meter {
    clock_type::time_point last = clock_type::now();
    double worst_ms = 0;
    static gboolean tick(gpointer data) {
        auto* m = static_cast<stall_meter*>(data);
        const auto now = clock_type::now();
        m->worst_ms = std::max(m->worst_ms, std::chrono::duration<double, std::milli>(now - m->last).count());
        m->last = now;
        return G_SOURCE_CONTINUE;
    }
};

struct request {
    std::uint64_t offset, length;
};

struct run_state {
    const std::filesystem::path* file;
    std::vector<request> requests;
    std::size_t next = 0;
    GMainLoop* loop;
    bool streamed;
    GInputStream* stream = nullptr;
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(64 * 1024);
    std::uint64_t delivered = 0;
};

void start_next(run_state* s);

void on_chunk(GObject* source, GAsyncResult* res, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, nullptr);
    if (n > 0) {
        s->delivered += static_cast<std::uint64_t>(n);
        g_input_stream_read_async(s->stream, s->chunk.data(), s->chunk.size(), G_PRIORITY_DEFAULT, nullptr, on_chunk, s);
        return;
    }
    g_object_unref(s->stream);
    s->stream = nullptr;
    start_next(s);
}

gboolean whole_on_main(gpointer data) {
    auto* s = static_cast<run_state*>(data);
    std::ifstream in(*s->file, std::ios::binary);
    std::vector<std::uint8_t> body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    s->delivered += body.size();
    start_next(s);
    return G_SOURCE_REMOVE;
}

void start_next(run_state* s) {
    if (s->next == s->requests.size()) return g_main_loop_quit(s->loop);
    const auto r = s->requests[s->next++];
    if (!s->streamed) {
        g_idle_add(whole_on_main, s);
        return;
    }
    s->stream = orv::gtk::file_range_stream_new(::open(s->file->c_str(), O_RDONLY | O_CLOEXEC), r.offset, r.length);
    g_input_stream_read_async(s->stream, s->chunk.data(), s->chunk.size(), G_PRIORITY_DEFAULT, nullptr, on_chunk, s);
}

struct figures {
    double stall_ms, total_ms;
    std::uint64_t bytes;
};

figures measure(const std::filesystem::path& file, std::vector<request> requests, bool streamed) {
    run_state s{&file, std::move(requests), 0, g_main_loop_new(nullptr, FALSE), streamed};
    stall_meter meter;
    const guint timer = g_timeout_add(1, stall_meter::tick, &meter);
    const auto t0 = clock_type::now();
    g_idle_add([](gpointer d) { start_next(static_cast<run_state*>(d)); return G_SOURCE_REMOVE; }, &s);
    meter.last = clock_type::now();
    g_main_loop_run(s.loop);
    const double total = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    g_source_remove(timer);
    g_main_loop_unref(s.loop);
    return {meter.worst_ms, total, s.delivered};
}

}  // namespace

int main(int argc, char** argv) {
    const int seeks = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50) * 1024 * 1024;
    const auto file = std::filesystem::temp_directory_path() / ("orv-asset-bench-" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1024 * 1024, 'a');
        for (std::uint64_t i = 0; i < size; i += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Play from the start (the first 2 MB), then seek: each seek reads 1 MB from a random place.
    std::mt19937_64 random(42);
    std::vector<request> requests{{0, 2 * 1024 * 1024}};
    for (int i = 0; i < seeks; ++i) requests.push_back({random() % (size - 1024 * 1024), 1024 * 1024});

    const auto whole = measure(file, requests, false);
    const auto streamed = measure(file, requests, true);
    std::filesystem::remove(file);
    std::printf("asset scheme, %llu MiB file, playback start + %d seeks (1 ms main-loop timer):\n",
                static_cast<unsigned long long>(size / (1024 * 1024)), seeks);
    std::printf("  %-34s %12s %12s %14s\n", "", "stall (ms)", "total (ms)", "bytes moved");
    std::printf("  %-34s %12.1f %12.1f %14llu\n", "whole file on the main thread", whole.stall_ms, whole.total_ms,
                static_cast<unsigned long long>(whole.bytes));
    std::printf("  %-34s %12.1f %12.1f %14llu\n", "ranges streamed by GLib workers", streamed.stall_ms,
                streamed.total_ms, static_cast<unsigned long long>(streamed.bytes));
    return 0;
}
