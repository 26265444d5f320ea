#pragma once
// The resolved capability: which plugin commands the page may call, from which
// window and execution context, with which scopes. Built at build time from the
// capability and the plugins' manifests (shell/config); answered by the authority.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "error.hpp"
#include "scope.hpp"

namespace orv::fw {

enum class execution_context { local, remote };

struct grant_entry {
    std::string window_pattern;              // glob, "main"
    std::optional<std::string> webview_pattern;
    execution_context context = execution_context::local;
    std::optional<std::uint32_t> scope_id;   // command scope id (opener: 1)
};

struct command_scope {
    std::vector<url_pattern> allow;
    std::vector<url_pattern> deny;
};

struct permission_table {
    std::map<std::string, std::vector<grant_entry>, std::less<>> allowed;  // command id -> entries
    std::map<std::string, std::vector<grant_entry>, std::less<>> denied;
    std::map<std::uint32_t, command_scope> command_scopes;
    std::map<std::string, std::vector<std::string>, std::less<>> global_scope_allow;  // plugin -> paths
    std::map<std::string, std::vector<std::string>, std::less<>> global_scope_deny;
    // The asset protocol's scope (from the security configuration).
    std::vector<std::string> asset_scope_allow;
    std::vector<std::string> asset_scope_deny;
};

// Checks one call against the table; refuses unknown commands, other windows and
// any page that is not the shell's own. Own commands (notify_message) never come here.
class permission_authority {
public:
    permission_authority(std::shared_ptr<const permission_table> table, const base_dirs& dirs);
    result<grant> check(std::string_view command, const caller& from) const;
    // Global path scope of a plugin ("fs"); the save dialog adds paths to it at run time.
    path_scope* global_scope(std::string_view plugin);
    path_scope& asset_scope();

private:
    std::shared_ptr<const permission_table> table_;
    std::map<std::string, std::unique_ptr<path_scope>, std::less<>> global_scopes_;
    std::unique_ptr<path_scope> asset_scope_;
};

}  // namespace orv::fw
