#pragma once
// The shell's own command `notify_message`: a desktop notification whose click
// brings the main window forward and emits "notification-clicked" with the
// target the page gave, unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "framework/platform.hpp"
#include "shell_app.hpp"

namespace orv {

// The identity a notification is shown under: `identifier` for a packaged build
// (the ORVENDAL_PACKAGED build setting), else none (the library's default).
std::optional<std::string> notification_identity(bool packaged, std::string_view identifier);

// Body of the per-notification thread: show, wait for the first response, act on it.
void notification_worker(fw::notification_description notification, fw::app& application, fw::json target);

void on_notification_response(fw::app& application, const fw::json& target, fw::notification_response response);

}  // namespace orv
