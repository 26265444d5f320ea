/*
 * Serves a fixed window of a file through GInputStream's read and close hooks. The constructor
 * function stores the descriptor and turns offset and length into two absolute positions; each
 * read moves the first towards the second, and the stream ends when they meet. The descriptor is
 * closed by whichever of close and finalize comes first, with -1 marking it as gone.
 */
#include "file_range_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

G_BEGIN_DECLS
#define ORV_TYPE_FILE_RANGE_STREAM (orv_file_range_stream_get_type())
G_DECLARE_FINAL_TYPE(OrvFileRangeStream, orv_file_range_stream, ORV, FILE_RANGE_STREAM, GInputStream)
G_END_DECLS

struct _OrvFileRangeStream {
    GInputStream parent;
    int fd;
    guint64 next;  // absolute file position of the next byte
    guint64 end;   // one past the last byte
};

G_DEFINE_FINAL_TYPE(OrvFileRangeStream, orv_file_range_stream, G_TYPE_INPUT_STREAM)

namespace {

gssize read_range(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = ORV_FILE_RANGE_STREAM(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const guint64 left = self->end - self->next;
    // With offset 100 and length 50, an 8192-byte request is cut to 50; next then reaches 150, and
    // the following read returns 0, the end of the stream.
    const auto want = static_cast<std::size_t>(std::min<guint64>(count, left));
    if (want == 0) return 0;
    for (;;) {
        // pread takes its position from next, so the descriptor's own file offset is neither used
        // nor moved.
        const ssize_t n = ::pread(self->fd, buffer, want, static_cast<off_t>(self->next));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because the calls below may overwrite errno.
            const int code = errno;
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
            return -1;
        }
        // A file that shrank while it was read simply ends early.
        if (n == 0) self->end = self->next;
        self->next += static_cast<guint64>(n);
        return n;
    }
}

gboolean close_range(GInputStream* stream, GCancellable*, GError**) {
    auto* self = ORV_FILE_RANGE_STREAM(stream);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

void finalize_range(GObject* object) {
    auto* self = ORV_FILE_RANGE_STREAM(object);
    if (self->fd >= 0) ::close(self->fd);
    G_OBJECT_CLASS(orv_file_range_stream_parent_class)->finalize(object);
}

}  // namespace

static void orv_file_range_stream_class_init(OrvFileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize_range;
    G_INPUT_STREAM_CLASS(klass)->read_fn = read_range;
    G_INPUT_STREAM_CLASS(klass)->close_fn = close_range;
}

// GObject zero-fills instances, and 0 is a valid descriptor that finalize would close.
static void orv_file_range_stream_init(OrvFileRangeStream* self) { self->fd = -1; }

namespace orv::gtk {

GInputStream* file_range_stream_new(int fd, std::uint64_t offset, std::uint64_t length) {
    auto* self = ORV_FILE_RANGE_STREAM(g_object_new(ORV_TYPE_FILE_RANGE_STREAM, nullptr));
    self->fd = fd;
    self->next = offset;
    self->end = offset + length;
    return G_INPUT_STREAM(self);
}

}  // namespace orv::gtk
