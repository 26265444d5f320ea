#pragma once
// How plugins' commands reach the router, the same for the running application
// and for the test and fuzz hosts that drive plugins without it.

#include <memory>
#include <span>
#include <string>

#include "permissions.hpp"
#include "plugin.hpp"
#include "router.hpp"

namespace orv::fw {

// Registers each plugin's commands under "plugin:<name>|<command>". Then every
// command `granted` names that no plugin provides gets one clear answer: "not
// available in this build".
void register_plugin_commands(router& r, std::span<const std::unique_ptr<plugin>> plugins,
                              const permission_table* granted);

}  // namespace orv::fw
