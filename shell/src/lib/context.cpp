/*
 * Gathers the build's configuration, package data, permissions and icon with the caller's assets,
 * which are moved in, into one context that start-up can still adjust.
 */
#include "app_identity.hpp"
#include "capability.hpp"
#include "framework/context.hpp"
#include "shell_app.hpp"

namespace orv {

fw::context generate_context(fw::asset_description assets) {
    fw::context ctx;
    ctx.config = config::make_app_config();
    ctx.package = config::make_package_info();
    ctx.permissions = config::make_permission_table();
    ctx.assets = std::move(assets);
    ctx.default_window_icon = config::default_window_icon();
    return ctx;
}

}  // namespace orv
