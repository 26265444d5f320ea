// Placeholder until the permission authority lands: refuses every command.
#include "permissions.hpp"

namespace orv::fw {
permission_authority::permission_authority(std::shared_ptr<const permission_table> table, const base_dirs&)
    : table_(std::move(table)), asset_scope_(std::make_unique<path_scope>()) {}
result<grant> permission_authority::check(std::string_view command, const caller&) const {
    return fail("command " + std::string(command) + " not allowed");
}
path_scope* permission_authority::global_scope(std::string_view) { return nullptr; }
path_scope& permission_authority::asset_scope() { return *asset_scope_; }
}  // namespace orv::fw
