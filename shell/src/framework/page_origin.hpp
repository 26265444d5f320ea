#pragma once
// The shell's own page origin and what a navigation of the window may do. The
// window never leaves this origin: web links the user followed go to the desktop's
// browser and anything else is refused.

#include <string_view>

namespace orv::fw {

inline constexpr std::string_view own_page_origin = "orvendal://localhost";

// True for "orvendal://localhost" followed by nothing, "/", "?" or "#": no port,
// no user information, no other host that merely starts the same way.
bool is_own_page(std::string_view url);

enum class navigation_verdict {
    allow,          // our own page (or an empty frame that inherits its origin)
    open_external,  // an http(s) link the user followed: the desktop's browser opens it
    refuse,
};

// `user_action`: the navigation follows a click or key press of the user. A script
// that sends the window elsewhere on its own opens nothing.
navigation_verdict classify_navigation(std::string_view url, bool user_action);

}  // namespace orv::fw
