// Linked into the test executable only: WebKitWebDriver drives it in the end-to-end
// tests and benchmarks, and the tests may switch window settings.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/shell_app.hpp"

// Reports automation as allowed and lets arguments and environment variables override window
// settings, the updater section and the page address. The apply functions edit the caller's values
// in place, so they must run before those values are put to use. Whatever is not given, or is an
// empty variable, stays unchanged.
bool orv::automation_allowed() { return true; }

void orv::apply_test_window_settings(const std::vector<std::string>& args, std::vector<fw::window_config>& windows) {
    constexpr std::string_view prefix = "--test-window=";
    for (std::string_view arg : args) {
        if (!arg.starts_with(prefix)) continue;
        arg.remove_prefix(prefix.size());
        while (!arg.empty()) {
            // Takes one setting per pass: "zoom-hotkeys,no-maximize" gives "zoom-hotkeys", then
            // "no-maximize". Without a comma the rest is the last setting, and emptying arg ends
            // the loop.
            const auto comma = arg.find(',');
            const auto setting = arg.substr(0, comma);
            arg = comma == std::string_view::npos ? std::string_view() : arg.substr(comma + 1);
            for (auto& w : windows) {
                if (w.label != "main") continue;
                if (setting == "zoom-hotkeys") w.zoom_hotkeys_enabled = true;
                else if (setting == "drag-drop") w.drag_drop_enabled = true;
                else if (setting == "no-maximize") w.maximizable = false;
                else if (setting == "no-minimize") w.minimizable = false;
                else std::fprintf(stderr, "orvendal: unknown test window setting \"%.*s\"\n",
                                  static_cast<int>(setting.size()), setting.data());
            }
        }
    }
}

void orv::apply_test_update_settings(fw::json& updater_section) {
    // Replaces the whole endpoint list with this single address, so the built-in one is no longer
    // in the section.
    if (const char* endpoint = std::getenv("ORVENDAL_TEST_UPDATE_ENDPOINT"); endpoint && *endpoint)
        updater_section["endpoints"] = fw::json::array({endpoint});
    if (const char* key = std::getenv("ORVENDAL_TEST_UPDATE_PUBKEY"); key && *key) updater_section["pubkey"] = key;
}

void orv::apply_test_page_server(std::string& dev_url) {
    if (const char* server = std::getenv("ORVENDAL_TEST_PAGE_SERVER"); server && *server) dev_url = server;
}
