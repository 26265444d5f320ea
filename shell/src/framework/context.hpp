#pragma once
// The generated application context: built once at start-up (on its own thread)
// from build constants only, immutable afterwards.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets.hpp"
#include "json.hpp"
#include "permissions.hpp"
#include "window.hpp"

namespace orv::fw {

struct rgb_colour {
    std::uint8_t r, g, b, a;
};

struct window_config {
    std::string label;        // "main"
    std::string url;          // "index.html"
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, visible = true, focus = true;
    rgb_colour background{0, 0, 0, 255};
    bool drag_drop_enabled = false;   // false: the page receives drops as DOM events
    bool zoom_hotkeys_enabled = false;
};

// A content-security policy: directive -> space-separated sources.
using csp_policy = std::map<std::string, std::string>;

struct security_config {
    csp_policy csp;          // production
    csp_policy dev_csp;      // development
    std::vector<std::string> asset_scope_allow;  // "$APPLOCALDATA/orvendal/downloads/*"
    std::vector<std::string> asset_scope_deny;
};

struct package_info {
    std::string product_name;   // "Orvendal"
    std::string version;        // "1.0.6"
    int major = 0, minor = 0, patch = 0;
    std::string authors, description, crate_name;
};

struct app_config {
    std::string product_name;
    std::string version;
    std::string identifier;     // "com.orvendal.app"
    std::vector<window_config> windows;
    security_config security;
    std::string dev_url;        // development page server
    std::string frontend_dist;  // build setting
    std::vector<std::string> icons;
    json plugins;               // {"updater": {...}}
};

struct context {
    app_config config;
    // A development build: the page comes from the development page server
    // (config.dev_url) under the development policy. Otherwise it is embedded and
    // served under the production policy.
    bool development = false;
    package_info package;
    asset_description assets;
    rgba_image default_window_icon;
    std::shared_ptr<const permission_table> permissions;
};

}  // namespace orv::fw
