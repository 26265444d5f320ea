#pragma once
// What a window's settings ask of GTK, kept apart from the calls that apply them
// (gtk_window.cpp) so the mapping is checked without a display.
#include <gdk/gdk.h>

#include <optional>

#include "framework/context.hpp"

namespace orv::gtk {

// The window-manager functions a window gives up, in the Motif form
// gdk_window_set_functions takes (GDK_FUNC_ALL plus the functions removed), or
// nullopt when it keeps them all.
std::optional<GdkWMFunction> removed_wm_functions(const fw::window_config& config);

// The zoom level a key press asks for, or nullopt when it is no zoom hot key:
// Ctrl with plus (or =), minus or 0, on the main row or the keypad. Shift may be
// held, since plus is a shifted key on many layouts; any other modifier is not
// ours. Zoom goes in steps of 10 % from 30 % to 300 %.
std::optional<double> zoom_for_key(double current, guint keyval, guint state);

}  // namespace orv::gtk
