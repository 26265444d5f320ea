/*
 * Backs the core plugins with one class that holds a name, a map from command to handler and an
 * optional window hook; the factory at the end builds it once for each plugin name. Registration
 * hands the map's entries to the registry, and window events go to the hook when there is one. The
 * functions between are shared by the command handlers: they read whole-number arguments strictly,
 * and they post work to the application and answer with its result.
 */
#include "core_plugin.hpp"

#include "plugins/plugins.hpp"

namespace orv::plugins::core {

core_plugin::core_plugin(std::string name, handlers commands, window_event_fn on_window)
    : name_(std::move(name)), commands_(std::move(commands)), on_window_(std::move(on_window)) {}

void core_plugin::register_commands(fw::command_registry& registry) {
    for (const auto& [command, handler] : commands_) registry.add(command, handler);
}

void core_plugin::on_window_event(fw::app& application, fw::window& w, const fw::window_event& e) {
    if (on_window_) on_window_(application, w, e);
}

fw::app& app_of(const fw::request& r) { return *r.application; }

// Accepts numbers held as integers only, so 2.5 and even 2.0 give nullopt, as do text and
// booleans. The sign is checked before the cast, since -1 would otherwise turn into
// 18446744073709551615.
std::optional<std::uint64_t> as_whole_number(const fw::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// Has three outcomes: an error, an empty optional when the key is absent or null, or a value no
// greater than `max`. Callers rely on `max` to narrow the result without losing bits.
fw::result<std::optional<std::uint64_t>> optional_whole_number(const fw::request& r, std::string_view name,
                                                               std::uint64_t max) {
    const auto it = r.args.is_object() ? r.args.find(std::string(name)) : r.args.end();
    if (!r.args.is_object() || it == r.args.end() || it->is_null()) return std::optional<std::uint64_t>{};
    const auto v = as_whole_number(*it);
    if (!v)
        return fw::fail(fw::errors::invalid_args(r.command, name, "expected a whole number, got " +
                                                                       (it->is_number() ? it->dump() : it->type_name())));
    if (*v > max)
        return fw::fail(fw::errors::invalid_args(r.command, name, "must be at most " + std::to_string(max)));
    return v;
}

fw::result<std::uint64_t> whole_number(const fw::request& r, std::string_view name, std::uint64_t max) {
    auto v = optional_whole_number(r, name, max);
    if (!v) return std::unexpected(v.error());
    // A key given as null arrives here as an empty optional, so it is reported as missing too.
    if (!*v) return fw::fail(fw::errors::invalid_args(r.command, name, "missing required key"));
    return **v;
}

void on_main_thread(const fw::request& r, const fw::responder& out,
                    std::function<fw::result<fw::response>(fw::app&)> fn) {
    fw::app& application = app_of(r);
    // Only the application and the responder are captured, not the request, so `fn` must own
    // anything else it needs when the task runs.
    application.post([&application, out, fn = std::move(fn)] { out.answer(fn(application)); });
}

}  // namespace orv::plugins::core

namespace orv::plugins {

std::vector<std::unique_ptr<fw::plugin>> make_core_plugins() {
    using core::core_plugin;
    std::vector<std::unique_ptr<fw::plugin>> out;
    out.push_back(std::make_unique<core_plugin>("path", core::path_commands()));
    out.push_back(std::make_unique<core_plugin>("event", core::event_commands()));
    // The one entry with a window hook, so each focus or drop event is announced to the page once.
    out.push_back(std::make_unique<core_plugin>("window", core::window_commands(), core::window_events));
    out.push_back(std::make_unique<core_plugin>("webview", core::handlers{}));
    out.push_back(std::make_unique<core_plugin>("app", core::app_commands()));
    out.push_back(std::make_unique<core_plugin>("resources", core::resources_commands()));
    out.push_back(std::make_unique<core_plugin>("menu", core::handlers{}));
    out.push_back(std::make_unique<core_plugin>("image", core::image_commands()));
    out.push_back(std::make_unique<core_plugin>("tray", core::handlers{}));
    return out;
}

}  // namespace orv::plugins
