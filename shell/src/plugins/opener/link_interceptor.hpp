#pragma once
// The page script the opener plugin injects into every page: links meant for a
// new window (target "_blank", or Ctrl/Shift held) with a web, mail or phone URL
// go to "plugin:opener|open_url" instead of navigating the web view. The scope
// then decides what really opens.
#include <string_view>

namespace orv::plugins {
std::string_view link_interceptor_script();
}  // namespace orv::plugins
