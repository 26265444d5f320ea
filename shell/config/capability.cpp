// The capability resolved at build time: every plugin command the window "main"
// may call from the shell's own page, with one grant entry per permission that
// grants it. Only the opener's entry carries a command scope (its URL patterns);
// the file-system plugin has the one global scope. Nothing is denied.
#include "capability.hpp"

#include <array>
#include <string_view>

#include "security.hpp"

namespace orv::config {
namespace {

// Turns the constant arrays below into the permission table that the rest of the shell receives.
// make_permission_table runs through the command rows, builds a key for each with command_id and
// files the row's grants under it, then does the same for the secrets commands. The opener's
// grants carry only a scope number, and the URL patterns are stored separately under that number.
// The folder scope for files and the asset scope from make_security_config complete the table,
// which is returned as pointer to const so that holders cannot alter it.
struct allowed_command {
    std::string_view plugin;
    std::string_view command;
    // Repeats the same grant rather than widening it: {"fs", "mkdir", 5} yields five equal entries
    // under one key. A row without a number gets one.
    int entries = 1;  // how many granted permissions name this command
    // Chooses whether the row's grants carry opener_scope_id or no scope id. As the fourth value
    // in a row it can only be set when the count before it is written out, as in {"opener",
    // "open_url", 1, true}.
    bool opener_scope = false;
};

// Ties the two halves of the opener's permission together: the grant stores this number and
// command_scopes files the URL patterns under it. Both places must use this constant, or the grant
// would point at a scope without those patterns.
constexpr std::uint32_t opener_scope_id = 1;

// clang-format off
constexpr std::array<allowed_command, 149> allowed_commands{{
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"}, {"app", "framework_version"},
    {"dialog", "save"},
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    {"fs", "copy_file", 4}, {"fs", "create", 4}, {"fs", "exists", 4}, {"fs", "fstat", 3}, {"fs", "ftruncate", 4},
    {"fs", "lstat", 3}, {"fs", "mkdir", 5}, {"fs", "open", 3}, {"fs", "read", 3}, {"fs", "read_dir", 4},
    {"fs", "read_file", 4}, {"fs", "read_text_file", 4}, {"fs", "read_text_file_lines", 4},
    {"fs", "read_text_file_lines_next", 4}, {"fs", "remove", 4}, {"fs", "rename", 4}, {"fs", "scope-app-index"},
    {"fs", "scope-app-recursive"}, {"fs", "seek", 3}, {"fs", "stat", 3}, {"fs", "truncate", 4}, {"fs", "unwatch", 3},
    {"fs", "watch", 3}, {"fs", "write", 4}, {"fs", "write_file", 4}, {"fs", "write_text_file", 4},
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new", 2}, {"image", "rgba"}, {"image", "size"},
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"}, {"menu", "is_checked"},
    {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"}, {"menu", "popup"}, {"menu", "prepend"},
    {"menu", "remove"}, {"menu", "remove_at"}, {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"}, {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"}, {"menu", "set_enabled"}, {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    {"notification", "batch"}, {"notification", "cancel"}, {"notification", "check_permissions"},
    {"notification", "create_channel"}, {"notification", "delete_channel"}, {"notification", "get_active"},
    {"notification", "get_pending"}, {"notification", "is_permission_granted"}, {"notification", "list_channels"},
    {"notification", "notify"}, {"notification", "permission_state"}, {"notification", "register_action_types"},
    {"notification", "register_listener"}, {"notification", "remove_active"}, {"notification", "request_permission"},
    {"notification", "show"},
    {"opener", "open_url", 1, true},
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"}, {"path", "join"},
    {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    {"process", "restart"},
    {"resources", "close"},
    {"sql", "close"}, {"sql", "execute"}, {"sql", "load"}, {"sql", "select"},
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},
    {"upload", "download"},
    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"}, {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "current_monitor"},
    {"window", "cursor_position"}, {"window", "get_all_windows"}, {"window", "inner_position"},
    {"window", "inner_size"}, {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"},
    {"window", "is_closable"}, {"window", "is_decorated"}, {"window", "is_enabled"}, {"window", "is_focused"},
    {"window", "is_fullscreen"}, {"window", "is_maximizable"}, {"window", "is_maximized"},
    {"window", "is_minimizable"}, {"window", "is_minimized"}, {"window", "is_resizable"}, {"window", "is_visible"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"},
    {"window", "set_badge_count"}, {"window", "set_focus"}, {"window", "set_overlay_icon"}, {"window", "theme"},
    {"window", "title"},
}};
// clang-format on

// Each folder pair comes from one granted permission set (read and write for the
// three application folders, write only for the downloads folder), hence the repeats.
constexpr std::array<std::string_view, 14> fs_global_scope{
    "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCONFIG", "$APPCONFIG/**",
    "$APPCONFIG",    "$APPCONFIG/**",    "$APPDATA",      "$APPDATA/**",      "$APPDATA",   "$APPDATA/**",
    "$DOWNLOAD",     "$DOWNLOAD/**",
};

// The array size must equal the number of patterns written here. A larger size would compile, but
// the spare elements would be empty texts and make_permission_table would add each one as a
// pattern.
constexpr std::array<std::string_view, 4> opener_urls{"https://*", "http://*", "x-apple.systempreferences:*",
                                                      "ms-settings:*"};

// Our own addition beside the granted permissions above: the secrets plugin, through
// which the page keeps its tokens in the desktop's secret store. Same grant as the
// rest: the window "main", the shell's own page only, no scope.
constexpr std::array<std::string_view, 3> secrets_commands{"get", "set", "delete"};

}  // namespace

std::shared_ptr<const fw::permission_table> make_permission_table() {
    auto t = std::make_shared<fw::permission_table>();
    for (const auto& c : allowed_commands) {
        // The reference creates the key's list on first use and then appends to it, so two rows
        // naming the same plugin and command would add up their grants instead of the later one
        // replacing the earlier.
        auto& entries = t->allowed[command_id(c.plugin, c.command)];
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(fw::grant_entry{
                .window_pattern = "main",
                .webview_pattern = std::nullopt,
                .context = fw::execution_context::local,
                .scope_id = c.opener_scope ? std::optional<std::uint32_t>(opener_scope_id) : std::nullopt,
            });
    }
    // These commands bypass allowed_commands, so the grant is spelled out a second time. A change
    // to the window pattern or the execution context in the loop above has to be made here as
    // well.
    for (auto command : secrets_commands)
        t->allowed[command_id("secrets", command)].push_back(
            fw::grant_entry{.window_pattern = "main", .webview_pattern = std::nullopt, .context = fw::execution_context::local, .scope_id = std::nullopt});
    // Files the patterns under the id that the open_url grant carries. The views are copied into
    // strings, so the table owns its text.
    auto& opener = t->command_scopes[opener_scope_id];
    for (auto url : opener_urls) opener.allow.push_back(fw::url_pattern{std::string(url)});
    // Assigns the whole list in one go, where the grants above are appended one by one. The $
    // names are stored as written; nothing in this function turns them into real folders.
    t->global_scope_allow["fs"] = {fs_global_scope.begin(), fs_global_scope.end()};
    t->global_scope_deny["fs"] = {};
    // Called without an argument, so it works from built_deployment(). Only the two asset scope
    // lists are used here, and the policies built along with them are dropped with this local. It
    // is not const because the next two lines move the lists out of it.
    auto security = make_security_config();
    t->asset_scope_allow = std::move(security.asset_scope_allow);
    t->asset_scope_deny = std::move(security.asset_scope_deny);
    return t;
}

// Every key in the allowed table is made here, so a lookup has to use the same form: "fs" and
// "read" give "plugin:fs|read". The parts are joined without escaping, so names must not contain
// "|" if keys are to stay distinct.
std::string command_id(std::string_view plugin, std::string_view command) {
    std::string id = "plugin:";
    id.append(plugin).append("|").append(command);
    return id;
}

}  // namespace orv::config
