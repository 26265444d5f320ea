#pragma once
// A GInputStream over bytes in memory that hands them out in pieces small enough
// for WebKit to pass each one to the web process inside its IPC message. WebKit
// reads a scheme's stream 8 KiB at a time; a message above 4 KiB goes through a
// shared-memory region of its own (created, mapped and unmapped per message), and
// on a virtual machine that costs far more than copying the bytes. The stream is
// pollable and always readable, so GLib reads it on the main loop without threads.

#include <gio/gio.h>

#include <cstddef>

namespace orv::gtk {

// Largest piece one read returns: WebKit's inline message limit (4096 bytes)
// minus room for the message's own header.
inline constexpr std::size_t inline_piece = 3584;

// Takes a reference to `bytes`. Each read returns at most `piece` bytes.
GInputStream* bytes_stream_new(GBytes* bytes, std::size_t piece = inline_piece);

}  // namespace orv::gtk
