#pragma once
// The launcher badge of the application: the desktop's launcher-entry D-Bus
// signal on the session bus. Any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/error.hpp"

namespace orv::gtk {

// Shows `count` on the launcher entry of the desktop file "<desktop_id>.desktop";
// nullopt or 0 hides the badge. Fails when there is no session bus.
fw::result<void> set_launcher_badge(std::string_view desktop_id, std::optional<std::int64_t> count);

}  // namespace orv::gtk
