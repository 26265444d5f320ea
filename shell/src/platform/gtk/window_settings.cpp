#include "window_settings.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace orv::gtk {

std::optional<GdkWMFunction> removed_wm_functions(const fw::window_config& config) {
    if (config.maximizable && config.minimizable) return std::nullopt;
    // With GDK_FUNC_ALL set, the other bits name the functions the window manager removes.
    int removed = GDK_FUNC_ALL;
    if (!config.maximizable) removed |= GDK_FUNC_MAXIMIZE;
    if (!config.minimizable) removed |= GDK_FUNC_MINIMIZE;
    return static_cast<GdkWMFunction>(removed);
}

std::optional<double> zoom_for_key(double current, guint keyval, guint state) {
    constexpr double step = 0.1, smallest = 0.3, largest = 3.0;
    // Caps Lock, Num Lock (Mod2) and mouse buttons do not count; every other modifier does.
    constexpr guint counted = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD3_MASK | GDK_MOD4_MASK | GDK_MOD5_MASK |
                              GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
    const guint modifiers = state & counted;
    if (modifiers != GDK_CONTROL_MASK) return std::nullopt;
    // Whole steps, so that repeated presses land on 1.1, 1.2, ... and not beside them.
    const double steps = std::round(current / step);
    switch (keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
            return std::min((steps + 1) * step, largest);
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract:
            return std::max((steps - 1) * step, smallest);
        case GDK_KEY_0: case GDK_KEY_KP_0:
            return 1.0;
        default:
            return std::nullopt;
    }
}

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
    return false;
}

}  // namespace orv::gtk
