#pragma once
// The shell's own command `notify_message`: a desktop notification whose click
// brings the main window forward and emits "notification-clicked" with the
// target the page gave, unchanged.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/platform.hpp"
#include "shell_app.hpp"

namespace orv {

// The identity a notification is shown under: none (the library's default) when
// the executable runs from one of our build output folders, else `identifier`.
std::optional<std::string> notification_identity(const std::filesystem::path& exe_dir,
                                                  std::string_view identifier);

// Body of the per-notification thread: show, wait for the first response, act on it.
void notification_worker(fw::notification_description notification, fw::app& application, fw::json target);

void on_notification_response(fw::app& application, const fw::json& target, fw::notification_response response);

}  // namespace orv
