#pragma once
// The framework's view of a native window. Methods are for the main thread only;
// from other threads go through app::post.

#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "json.hpp"

namespace orv::fw {

struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bytes pixels;  // width * height * 4, row-major RGBA
};

class window {
public:
    virtual ~window() = default;
    virtual const std::string& label() const = 0;
    virtual result<void> show() = 0;
    virtual result<void> hide() = 0;
    virtual result<void> unminimize() = 0;
    virtual result<void> set_focus() = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    // Size of the window's content in logical pixels.
    virtual std::pair<int, int> inner_size() const = 0;
    // Launcher badge; nullopt or 0 removes it.
    virtual result<void> set_badge_count(std::optional<std::int64_t> count) = 0;
    // Overlay icon on the taskbar button; desktops without one accept and ignore it.
    virtual result<void> set_overlay_icon(const std::optional<rgba_image>& icon) = 0;
    // Delivers a JSON payload to a page callback registered with the bridge.
    virtual void call_page(std::uint32_t callback_id, const json& payload) = 0;
    // The document the web view shows: a new number each time a new one commits.
    virtual std::uint64_t document() const { return 0; }
};

}  // namespace orv::fw
