#pragma once
// The shell's own page origin and what a navigation of the window may do. The
// window never leaves this origin: web links go to the desktop's browser and
// anything else is refused.

#include <string_view>

namespace orv::fw {

inline constexpr std::string_view own_page_origin = "orvendal://localhost";

// True for "orvendal://localhost" followed by nothing, "/", "?" or "#": no port,
// no user information, no other host that merely starts the same way.
bool is_own_page(std::string_view url);

enum class navigation_verdict {
    allow,          // our own page (or an empty frame that inherits its origin)
    open_external,  // an http(s) link: the desktop's browser opens it
    refuse,
};

navigation_verdict classify_navigation(std::string_view url);

}  // namespace orv::fw
