// Placeholder until the security policy lands.
#include "security.hpp"

namespace orv::config {
fw::security_config make_security_config() { return {}; }
}  // namespace orv::config
