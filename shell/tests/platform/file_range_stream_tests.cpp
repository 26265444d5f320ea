// The schemes' streams, read the way WebKit reads them: chunks of asynchronous
// reads on the main context. The asset scheme's byte-range stream, and the bytes
// stream that answers ipc calls in pieces WebKit passes inside its messages.
#include "platform/gtk/bytes_stream.hpp"
#include "platform/gtk/file_range_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// A file whose every 4-byte word holds its own offset.
struct offset_file {
    std::filesystem::path path;
    explicit offset_file(std::uint32_t size) {
        // The process id keeps test programs running at once apart. Within one process the name
        // repeats, so one file object must be gone before the next is made.
        path = std::filesystem::temp_directory_path() / ("orv-range-" + std::to_string(::getpid()));
        std::vector<std::uint32_t> words(size / 4);
        for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = i * 4;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(words.data(), 4, words.size(), f);
        std::fclose(f);
    }
    ~offset_file() { std::filesystem::remove(path); }
    // Each call gives a new descriptor. The tests hand it to the stream and do not close it
    // themselves.
    int open() const { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
};

struct read_result {
    std::vector<std::uint8_t> bytes;
    std::size_t largest_piece = 0;
    std::vector<std::thread::id> reader_threads;
};

// Reads the whole stream with 64 KiB asynchronous reads, as WebKit does.
read_result read_async(GInputStream* stream) {
    struct state {
        GInputStream* stream;
        GMainLoop* loop;
        read_result out;
        // The buffer is part of the state because an asynchronous read writes into it after the
        // call that started it has returned.
        std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(64 * 1024);
    } st{stream, g_main_loop_new(nullptr, FALSE), {}};
    // Inside a struct the two functions can name each other whatever their order, which this pair
    // of callbacks needs.
    struct step {
        static void next(state* s) {
            g_input_stream_read_async(s->stream, s->chunk.data(), s->chunk.size(), G_PRIORITY_DEFAULT, nullptr, done, s);
        }
        static void done(GObject* source, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<state*>(data);
            const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, nullptr);
            // Zero is the end and a negative count an error. Both stop the loop, so an error shows
            // up in the tests only as missing bytes.
            if (n <= 0) return g_main_loop_quit(s->loop);
            s->out.bytes.insert(s->out.bytes.end(), s->chunk.data(), s->chunk.data() + n);
            s->out.largest_piece = std::max(s->out.largest_piece, static_cast<std::size_t>(n));
            // The next read starts only after the copy, since it overwrites the same chunk.
            next(s);
        }
    };
    // The first read is only started here. Its callback is dispatched by the loop, so the loop
    // cannot be told to quit before it runs.
    step::next(&st);
    g_main_loop_run(st.loop);
    g_main_loop_unref(st.loop);
    return std::move(st.out);
}

std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t w;
    // Copied rather than cast, because a byte position need not be aligned for a 32-bit read.
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

}  // namespace

TEST(FileRangeStream, ReadsExactlyTheRangeOfALargeFile) {
    const offset_file file(50u * 1024 * 1024);
    // The third range is the file's last word: 52428796 + 4 = 52428800, which is 50 MiB. The last
    // one is empty and must end at once.
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {40000000, 100}, {0, 4}, {52428796, 4}, {0, 50u * 1024 * 1024}, {1000, 0}};
    for (const auto& [offset, length] : ranges) {
        GInputStream* stream = orv::gtk::file_range_stream_new(file.open(), offset, length);
        const auto got = read_async(stream);
        g_object_unref(stream);
        ASSERT_EQ(got.bytes.size(), length) << offset;
        if (length >= 4) {
            EXPECT_EQ(word_at(got.bytes, 0), offset);
            // For offset 40000000 and length 100, the word at byte 96 must hold 40000096.
            EXPECT_EQ(word_at(got.bytes, length - 4), offset + length - 4);
        }
    }
}

TEST(FileRangeStream, EndsEarlyWhenTheFileShrinks) {
    const offset_file file(4096);
    GInputStream* stream = orv::gtk::file_range_stream_new(file.open(), 1000, 3000);
    // The file is cut after the stream was made for bytes 1000 to 3999. Only 1000 to 1999 are
    // left, so 1000 bytes arrive and the stream ends.
    std::filesystem::resize_file(file.path, 2000);
    const auto got = read_async(stream);
    g_object_unref(stream);
    EXPECT_EQ(got.bytes.size(), 1000u);
}

TEST(BytesStream, HandsOutTheBytesInPiecesThatFitAMessage) {
    for (const std::size_t size : {0u, 1u, 3584u, 3585u, 1000000u}) {
        std::vector<std::uint8_t> data(size);
        // The pattern repeats every 251 bytes, so pieces of a power-of-two size do not all look
        // alike and a swapped pair would show.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
        // For size 0 the data pointer may be null, which GLib accepts together with a zero size.
        GBytes* bytes = g_bytes_new(data.data(), data.size());
        GInputStream* stream = orv::gtk::bytes_stream_new(bytes);
        g_bytes_unref(bytes);  // the stream keeps its own reference
        EXPECT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)));
        const auto got = read_async(stream);
        g_object_unref(stream);
        EXPECT_EQ(got.bytes, data) << size;
        EXPECT_LE(got.largest_piece, orv::gtk::inline_piece) << size;
    }
}
