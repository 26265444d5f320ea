#pragma once
// The notification-area icon with its two-item menu, and the one routine that
// brings the main window forward (tray, second launch, notification click).

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/platform.hpp"
#include "shell_app.hpp"

namespace orv {

// Menu item ids: "open" shows the window, "quit" ends the process with 0.
void on_tray_menu_event(fw::app& application, std::string_view item_id);
// Only a released left click shows the window.
void on_tray_icon_event(fw::app& application, const fw::tray_event& event);

// The tray description setup_tray hands to the platform (ids, texts, order, handlers).
fw::tray_description make_tray_spec(fw::app& application);

// The embedded 128 x 128 RGBA PNG of the tray icon (two speech bubbles).
std::span<const std::uint8_t> tray_icon_png();

}  // namespace orv
