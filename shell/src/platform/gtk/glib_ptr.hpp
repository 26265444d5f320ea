#pragma once
// Ownership of GLib/GObject pointers: adopt on the line where they are obtained.

#include <glib-object.h>

#include <memory>

namespace orv::gtk {

template <auto Free>
struct glib_free {
    template <typename T>
    void operator()(T* p) const noexcept {
        if (p) Free(p);
    }
};

template <typename T>
using gobj = std::unique_ptr<T, glib_free<g_object_unref>>;
using gstr = std::unique_ptr<gchar, glib_free<g_free>>;
using gerr = std::unique_ptr<GError, glib_free<g_error_free>>;
using gbytes = std::unique_ptr<GBytes, glib_free<g_bytes_unref>>;

// Takes a new reference to an object the caller only borrows (transfer none).
template <typename T>
gobj<T> ref(T* borrowed) {
    return gobj<T>(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
}

}  // namespace orv::gtk
