#pragma once
// The GTK 3 + WebKitGTK platform, for the application to wire in. No GTK headers
// here. GTK itself starts when the platform runs (no display: the start-up failure).

#include <memory>
#include <string>
#include <vector>

#include "framework/context.hpp"
#include "framework/platform.hpp"

namespace orv::gtk {

struct platform_options {
    std::vector<std::string> arguments;  // the command line, program name first
    bool automation = false;             // let a WebDriver session drive the web view
};

std::unique_ptr<fw::platform> make_platform(platform_options options, const fw::app_config& config);

}  // namespace orv::gtk
