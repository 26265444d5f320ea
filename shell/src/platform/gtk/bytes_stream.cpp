/*
 * Serves a GBytes block as a pollable GInputStream that gives out at most `piece` bytes a read.
 * Blocking and nonblocking reads share read_piece, which copies from `next` and moves it on. The
 * data is already in memory, so the stream always reports itself ready, even at its end, where a
 * read returns 0.
 */
#include "bytes_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

G_BEGIN_DECLS
#define ORV_TYPE_BYTES_STREAM (orv_bytes_stream_get_type())
G_DECLARE_FINAL_TYPE(OrvBytesStream, orv_bytes_stream, ORV, BYTES_STREAM, GInputStream)
G_END_DECLS

struct _OrvBytesStream {
    // Must stay first: GObject casts rely on it.
    GInputStream parent;
    // A reference of our own, dropped in finalize_bytes.
    GBytes* bytes;
    // Starts at 0, as GObject zeroes new instances, and never passes the size, so the subtraction
    // in read_piece cannot wrap.
    gsize next;
    gsize piece;
};

static void orv_bytes_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(OrvBytesStream, orv_bytes_stream, G_TYPE_INPUT_STREAM,
                              G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, orv_bytes_stream_pollable_init))

namespace {

gssize read_piece(OrvBytesStream* self, void* buffer, gsize count) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(self->bytes, &size));
    // With 10 bytes and a piece of 4, large reads return 4, 4, 2 and then 0.
    const gsize n = std::min({count, self->piece, size - self->next});
    if (n > 0) std::memcpy(buffer, data + self->next, n);
    self->next += n;
    return static_cast<gssize>(n);
}

gssize read_bytes(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    return read_piece(ORV_BYTES_STREAM(stream), buffer, count);
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError**) {
    return read_piece(ORV_BYTES_STREAM(stream), buffer, count);
}

gboolean always(GPollableInputStream*) { return TRUE; }

GSource* ready_source(GPollableInputStream* stream, GCancellable* cancellable) {
    // A zero timeout is due at once; the pollable source keeps its own reference to it.
    GSource* ready = g_timeout_source_new(0);
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return source;
}

void finalize_bytes(GObject* object) {
    g_bytes_unref(ORV_BYTES_STREAM(object)->bytes);
    G_OBJECT_CLASS(orv_bytes_stream_parent_class)->finalize(object);
}

}  // namespace

static void orv_bytes_stream_class_init(OrvBytesStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize_bytes;
    G_INPUT_STREAM_CLASS(klass)->read_fn = read_bytes;
}

static void orv_bytes_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = always;
    iface->is_readable = always;
    iface->create_source = ready_source;
    iface->read_nonblocking = read_nonblocking;
}

static void orv_bytes_stream_init(OrvBytesStream*) {}

namespace orv::gtk {

GInputStream* bytes_stream_new(GBytes* bytes, std::size_t piece) {
    auto* self = ORV_BYTES_STREAM(g_object_new(ORV_TYPE_BYTES_STREAM, nullptr));
    self->bytes = g_bytes_ref(bytes);
    // A piece of 0 would make the first read return 0, which means end of stream.
    self->piece = piece > 0 ? piece : 1;
    return G_INPUT_STREAM(self);
}

}  // namespace orv::gtk
