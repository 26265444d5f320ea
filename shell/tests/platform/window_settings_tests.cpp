// The window settings as GTK gets them: the window-manager functions a window
// gives up, and which key presses are zoom hot keys.
#include "platform/gtk/window_settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using orv::gtk::removed_wm_functions;
using orv::gtk::zoom_for_key;

TEST(WindowSettings, MaximizeAndMinimizeAreTakenFromTheWindowManagerOnlyWhenSwitchedOff) {
    const struct {
        bool maximizable, minimizable;
        std::optional<int> removed;
    } cases[] = {
        {true, true, std::nullopt},
        {false, true, GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE},
        {true, false, GDK_FUNC_ALL | GDK_FUNC_MINIMIZE},
        {false, false, GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE | GDK_FUNC_MINIMIZE},
    };
    for (const auto& c : cases) {
        orv::fw::window_config config;
        config.maximizable = c.maximizable;
        config.minimizable = c.minimizable;
        const auto removed = removed_wm_functions(config);
        EXPECT_EQ(removed ? std::optional<int>(*removed) : std::nullopt, c.removed) << c.maximizable << c.minimizable;
    }
}

TEST(WindowSettings, ZoomHotKeys) {
    const guint ctrl = GDK_CONTROL_MASK;
    // Lock keys and mouse buttons held down do not matter.
    const guint locks = GDK_LOCK_MASK | GDK_MOD2_MASK | GDK_BUTTON1_MASK;
    const struct {
        double current;
        guint keyval, state;
        std::optional<double> next;
    } cases[] = {
        {1.0, GDK_KEY_equal, ctrl, 1.1},
        {1.0, GDK_KEY_plus, ctrl | GDK_SHIFT_MASK, 1.1},  // plus is Shift+= on many layouts
        {1.0, GDK_KEY_KP_Add, ctrl | locks, 1.1},
        {1.0, GDK_KEY_minus, ctrl, 0.9},
        {1.0, GDK_KEY_KP_Subtract, ctrl, 0.9},
        {1.7, GDK_KEY_0, ctrl, 1.0},
        {0.6, GDK_KEY_KP_0, ctrl, 1.0},
        {2.95, GDK_KEY_plus, ctrl, 3.0},   // the largest step
        {3.0, GDK_KEY_plus, ctrl, 3.0},
        {0.3, GDK_KEY_minus, ctrl, 0.3},   // the smallest
        {1.0999999, GDK_KEY_plus, ctrl, 1.2},  // on whole steps, not beside them
        // Not ours: the page gets these.
        {1.0, GDK_KEY_plus, 0, std::nullopt},
        {1.0, GDK_KEY_plus, GDK_SHIFT_MASK, std::nullopt},
        {1.0, GDK_KEY_plus, ctrl | GDK_MOD1_MASK, std::nullopt},
        {1.0, GDK_KEY_0, ctrl | GDK_SUPER_MASK, std::nullopt},
        {1.0, GDK_KEY_a, ctrl, std::nullopt},
        {1.0, GDK_KEY_1, ctrl, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = zoom_for_key(c.current, c.keyval, c.state);
        EXPECT_EQ(next.has_value(), c.next.has_value()) << gdk_keyval_name(c.keyval) << " state " << c.state;
        EXPECT_NEAR(next.value_or(-1), c.next.value_or(-1), 1e-9) << gdk_keyval_name(c.keyval) << " from " << c.current;
    }
}

}  // namespace

TEST(WindowSettings, TheWebViewPaintsWithGlOnlyWhereAGpuRenderNodeExists) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("orvendal-dri-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    EXPECT_FALSE(orv::gtk::has_gpu_render_node(dir)) << "no device folder at all";
    fs::create_directories(dir);
    EXPECT_FALSE(orv::gtk::has_gpu_render_node(dir)) << "an empty folder";
    std::ofstream(dir / "card0").put('\n');  // a display controller alone renders nothing
    EXPECT_FALSE(orv::gtk::has_gpu_render_node(dir));
    std::ofstream(dir / "renderD128").put('\n');
    EXPECT_TRUE(orv::gtk::has_gpu_render_node(dir));
    fs::remove_all(dir);
}
