#include "app_identity.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "build_settings.hpp"
#include "security.hpp"

namespace orv::config {
namespace {

constexpr std::array<std::uint8_t, 32 * 32 * 4> window_icon_pixels{
#include "default_window_icon.inc"
};

}  // namespace

fw::app_config make_app_config() {
    fw::app_config c;
    c.product_name = "Orvendal";
    c.version = build::version;
    c.identifier = "com.orvendal.app";

    fw::window_config main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Orvendal";
    main.width = 1200;
    main.height = 800;
    main.min_width = 900;
    main.min_height = 600;
    main.background = {15, 17, 23, 255};  // the page's own colour before its styles load
    main.drag_drop_enabled = false;       // drops reach the page as DOM events
    main.zoom_hotkeys_enabled = false;
    c.windows.push_back(std::move(main));

    c.security = make_security_config();
    c.dev_url = "http://localhost:5174/";
    c.frontend_dist = "../dist";
    c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    c.plugins = fw::json::object();
    // No download of the page's grows past this, whatever size it was announced with.
    c.plugins["upload"] = {{"maxDownloadBytes", 256ull * 1024 * 1024}};
    c.plugins["updater"] = {
        {"endpoints", fw::json::array({std::string(build::update_host) + "/desktop/latest.json"})},
        {"pubkey", build::update_pubkey},
        {"windows", {{"installMode", "passive"}}},
    };
    return c;
}

fw::package_info make_package_info() {
    fw::package_info p;
    p.product_name = "Orvendal";
    p.version = build::version;
    // The numbers come from the version text.
    std::sscanf(p.version.c_str(), "%d.%d.%d", &p.major, &p.minor, &p.patch);
    p.authors = "Orvendal";
    p.description = "Orvendal";
    p.crate_name = "orvendal-desktop";
    return p;
}

fw::rgba_image default_window_icon() {
    return {32, 32, fw::bytes(window_icon_pixels.begin(), window_icon_pixels.end())};
}

}  // namespace orv::config
