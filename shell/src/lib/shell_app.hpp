#pragma once
// The application's own pieces wired by `run`: the single-instance plugin, the
// tray and close-to-tray hooks, and the one own command `notify_message`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/context.hpp"
#include "framework/events.hpp"
#include "framework/plugin.hpp"

namespace orv {

// Process entry: never returns while the application runs; exits with 0 on a
// normal quit and 101 when start-up fails.
[[noreturn]] void run();

// The process's command line (program name first), readable from anywhere.
std::vector<std::string> process_arguments();

// Whether this executable lets a WebDriver drive it ("--automation"): only the
// test executable does (see shell/CMakeLists.txt).
bool automation_allowed();

// The test executable only: "--test-window=<setting>,..." switches the main
// window's settings for the end-to-end tests (zoom-hotkeys, drag-drop,
// no-maximize, no-minimize). The shipped executable keeps its configuration.
void apply_test_window_settings(const std::vector<std::string>& args, std::vector<fw::window_config>& windows);

// The test executable only: the updater's endpoint and public key from
// ORVENDAL_TEST_UPDATE_ENDPOINT and ORVENDAL_TEST_UPDATE_PUBKEY, so the end-to-end
// tests reach the stand-in with their own key. The shipped executable keeps the
// build's settings.
void apply_test_update_settings(fw::json& updater_section);

// Whether this executable is a development build: the page comes from the development
// page server under the development policy (see shell/CMakeLists.txt). The packaged
// build embeds the front end and serves it under the production policy.
bool development_build();

// The test executables only: ORVENDAL_TEST_PAGE_SERVER names the development page
// server in place of the configuration's, so a test can serve the page itself.
void apply_test_page_server(std::string& dev_url);

// The application context from build constants: configuration, package
// information, the resolved permissions and the embedded front end.
fw::context generate_context(fw::asset_description assets);

using single_instance_callback =
    std::function<void(fw::app& application, std::vector<std::string> argv, std::string cwd)>;
std::unique_ptr<fw::plugin> init_single_instance(single_instance_callback callback);

fw::result<void> setup_tray(fw::app& application);
void show_main_window(fw::app& application);  // any thread
void hide_on_close(fw::window& w, fw::window_event& e);
void on_second_instance(fw::app& application, std::vector<std::string> argv, std::string cwd);

// The handler of the own command `notify_message` (not permission checked).
fw::command_handler notify_message_handler();

}  // namespace orv
