// The desktop update host the stand-in serves for tests and the demo (updates.cpp).
#pragma once

#include <span>
#include <string>

#include "routes.hpp"

namespace svc::routes {

// The folder "--updates" names; empty (the default): no update is published.
void set_updates_dir(std::string dir);
std::span<const route> update_routes();

} // namespace svc::routes
