#pragma once
// The capability resolved at build time into the permission table.
#include <memory>

#include "framework/permissions.hpp"

namespace orv::config {
std::shared_ptr<const fw::permission_table> make_permission_table();
}  // namespace orv::config
