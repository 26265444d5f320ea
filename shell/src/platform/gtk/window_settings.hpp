#pragma once
// What a window's settings ask of GTK, and how its web view paints, kept apart
// from the calls that apply them so the mapping is checked without a display.
#include <gdk/gdk.h>

#include <filesystem>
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

// Whether the machine has a GPU the web view can paint with: a render node in
// `dri` (/dev/dri/renderD128 and on). Without one, GL is Mesa's software
// rasteriser, and the web process compiling its shaders on the CPU costs a
// first start about a second more than painting on its CPU threads does.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace orv::gtk
