#pragma once
// The capability resolved at build time into the permission table.
#include <memory>
#include <string>
#include <string_view>

#include "framework/permissions.hpp"

namespace orv::config {
std::shared_ptr<const fw::permission_table> make_permission_table();
// "plugin:<plugin>|<command>"
std::string command_id(std::string_view plugin, std::string_view command);
}  // namespace orv::config
