// The permission authority: answers every plugin command's check from the
// resolved table. Nothing is granted to a page that is not the shell's own.
#include <string>

#include "permissions.hpp"

namespace orv::fw {

namespace {

// "plugin:<name>|<command>" -> "<name>"; empty for anything else.
std::string_view plugin_of(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) return {};
    command.remove_prefix(prefix.size());
    // "plugin:fs|read" gives "fs"; without a bar there is no plugin name to give.
    const auto bar = command.find('|');
    return bar == std::string_view::npos ? std::string_view{} : command.substr(0, bar);
}

bool entry_applies(const grant_entry& e, const caller& from) {
    if (!glob_matches(e.window_pattern, from.window)) return false;
    if (e.webview_pattern && !glob_matches(*e.webview_pattern, from.webview)) return false;
    // A local entry is for the shell's own page only; no remote origin is ever granted here.
    return e.context == execution_context::local && from.local;
}

}  // namespace

// Denied patterns are tried first and win over allowed ones. With no allowed pattern, every URL is
// refused.
bool grant::allows_url(std::string_view url) const {
    for (const auto& d : denied_urls)
        if (d.matches(url)) return false;
    for (const auto& a : allowed_urls)
        if (a.matches(url)) return true;
    return false;
}

// A null table becomes an empty one, so each check is refused instead of dereferencing null. Path
// scopes are built for plugins with an allow list; a plugin listed only under deny gets none, and
// global_scope answers nullptr for it.
permission_authority::permission_authority(std::shared_ptr<const permission_table> table, const base_dirs& dirs)
    : table_(table ? std::move(table) : std::make_shared<const permission_table>()) {
    for (const auto& [plugin, allow] : table_->global_scope_allow) {
        auto deny = table_->global_scope_deny.find(plugin);
        global_scopes_.emplace(
            plugin, std::make_unique<path_scope>(
                        allow, deny == table_->global_scope_deny.end() ? std::vector<std::string>{} : deny->second,
                        dirs));
    }
    asset_scope_ = std::make_unique<path_scope>(table_->asset_scope_allow, table_->asset_scope_deny, dirs);
}

result<grant> permission_authority::check(std::string_view command, const caller& from) const {
    // Denials come first: one applicable entry refuses the call whatever the allowed list holds.
    // All refusals here carry the same text, so an unknown command looks like a forbidden one.
    if (auto denied = table_->denied.find(command); denied != table_->denied.end())
        for (const auto& e : denied->second)
            if (entry_applies(e, from)) return fail(errors::not_allowed(command));

    auto allowed = table_->allowed.find(command);
    if (allowed == table_->allowed.end()) return fail(errors::not_allowed(command));

    grant g;
    bool any = false;
    // Every applicable entry counts, and their URL scopes add up in one grant; stopping at the
    // first would lose the patterns of the others.
    for (const auto& e : allowed->second) {
        if (!entry_applies(e, from)) continue;
        // Set before the scope lookup, because an entry without a scope id still grants the
        // command.
        any = true;
        if (!e.scope_id) continue;
        if (auto s = table_->command_scopes.find(*e.scope_id); s != table_->command_scopes.end()) {
            g.allowed_urls.insert(g.allowed_urls.end(), s->second.allow.begin(), s->second.allow.end());
            g.denied_urls.insert(g.denied_urls.end(), s->second.deny.begin(), s->second.deny.end());
        }
    }
    if (!any) return fail(errors::not_allowed(command));
    // The grant gets a plain pointer to a scope this object owns, so it must not outlive the
    // authority. Paths added later through global_scope reach the same object and are visible to
    // grants already given.
    if (auto s = global_scopes_.find(plugin_of(command)); s != global_scopes_.end()) g.global = s->second.get();
    return g;
}

path_scope* permission_authority::global_scope(std::string_view plugin) {
    auto s = global_scopes_.find(plugin);
    return s == global_scopes_.end() ? nullptr : s->second.get();
}

path_scope& permission_authority::asset_scope() { return *asset_scope_; }

}  // namespace orv::fw
