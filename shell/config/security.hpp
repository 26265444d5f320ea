#pragma once
// The production and development content-security policies and the asset-protocol scope.
#include "framework/context.hpp"

namespace orv::config {
fw::security_config make_security_config();
}  // namespace orv::config
