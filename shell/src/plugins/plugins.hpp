#pragma once
// Factories of the shell's plugins. `run` registers them in this order:
// single-instance (lib/single_instance), sql, fs, dialog, upload, notification,
// opener, updater, process. The core plugins the framework registers by itself
// (event, window, image, path, resources, app, ...) come from make_core_plugins.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "framework/plugin.hpp"

namespace orv::plugins {

std::unique_ptr<fw::plugin> make_sql_plugin();
std::unique_ptr<fw::plugin> make_fs_plugin();
std::unique_ptr<fw::plugin> make_dialog_plugin();
std::unique_ptr<fw::plugin> make_upload_plugin();
std::unique_ptr<fw::plugin> make_notification_plugin();
std::unique_ptr<fw::plugin> make_opener_plugin();
// `target`: the executable an install replaces; by default the running one.
std::unique_ptr<fw::plugin> make_updater_plugin(std::filesystem::path target = {});
// `request_restart` is told before the application ends for a restart.
std::unique_ptr<fw::plugin> make_process_plugin(std::function<void()> request_restart);
// Token storage in the desktop's secret store; local page only.
std::unique_ptr<fw::plugin> make_secrets_plugin();

// Registered by the framework while building, before the application's plugins.
std::vector<std::unique_ptr<fw::plugin>> make_core_plugins();

}  // namespace orv::plugins
