// Placeholder until the resolved capability lands: grants nothing.
#include "capability.hpp"

namespace orv::config {
std::shared_ptr<const fw::permission_table> make_permission_table() {
    return std::make_shared<const fw::permission_table>();
}
}  // namespace orv::config
