#pragma once
// Identity, window, package information, icons and the updater section: build
// constants, never read from files at run time.
#include "framework/context.hpp"

namespace orv::config {
fw::app_config make_app_config();       // security filled from make_security_config()
fw::package_info make_package_info();
fw::rgba_image default_window_icon();   // 32 x 32 RGBA
}  // namespace orv::config
