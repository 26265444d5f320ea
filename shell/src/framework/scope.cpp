// Placeholder until scope matching lands: allows nothing.
#include "scope.hpp"

namespace orv::fw {
base_dirs base_dirs::from_environment(std::string_view) { return {}; }
std::optional<std::filesystem::path> base_dirs::resolve(std::string_view) const { return std::nullopt; }
bool url_pattern::matches(std::string_view) const { return false; }
path_scope::path_scope(std::vector<std::string>, std::vector<std::string>, const base_dirs&) {}
result<std::filesystem::path> path_scope::check(const std::filesystem::path& path) const {
    return fail("path not allowed: " + path.string());
}
void path_scope::allow_exact(const std::filesystem::path&) {}
}  // namespace orv::fw
