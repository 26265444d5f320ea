#pragma once
// A GInputStream over a byte range of an open file. WebKit reads it with
// g_input_stream_read_async, which GLib runs on its worker threads for a stream
// like this one (not pollable), so large files never block the main thread.

#include <gio/gio.h>

#include <cstdint>

namespace orv::gtk {

// Takes ownership of `fd` (closed with the stream). Reads [offset, offset + length).
GInputStream* file_range_stream_new(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace orv::gtk
