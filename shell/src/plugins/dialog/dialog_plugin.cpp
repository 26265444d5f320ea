// "plugin:dialog|save": the desktop's save dialog. The path the user picks joins
// the file-system and asset scopes until the app ends, so the page can write the
// file there and show it.

#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

using fw::json;

// Absent options give a default-constructed result, and a null title, path or filter list counts
// as not given.
fw::result<fw::save_dialog_options> dialog_options(const fw::request& r) {
    auto options = fw::optional_arg<json>(r, "options");
    if (!options) return std::unexpected(options.error());
    const json o = options->value_or(json::object());
    if (!o.is_object()) return fw::fail(fw::errors::invalid_args(r.command, "options", "expected an object"));
    fw::save_dialog_options out;
    // The json getters throw on a wrong type and at() throws on a missing key, so a filter without
    // "extensions" ends up as an invalid-argument error like the others.
    try {
        if (auto t = o.find("title"); t != o.end() && !t->is_null()) out.title = t->get<std::string>();
        if (auto d = o.find("defaultPath"); d != o.end() && !d->is_null()) out.default_path = d->get<std::string>();
        if (auto f = o.find("filters"); f != o.end() && !f->is_null()) {
            for (const auto& filter : *f)
                out.filters.push_back({filter.at("name").get<std::string>(), filter.at("extensions").get<std::vector<std::string>>()});
        }
    } catch (const json::exception& e) {
        return fw::fail(fw::errors::invalid_args(r.command, "options", e.what()));
    }
    return out;
}

class dialog_plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "dialog"; }

    void register_commands(fw::command_registry& registry) override {
        registry.add("save", [](fw::request r, fw::responder reply) {
            if (!r.application) return reply.reject("the dialog plugin is not set up");
            // Decoded before anything is posted, so bad options are rejected without a dialog
            // opening.
            auto options = dialog_options(r);
            if (!options) return reply.reject(options.error().message);
            fw::app& application = *r.application;
            // The window is carried by label and looked up when the task runs. If it is gone by
            // then, the parent passed on is a null pointer.
            application.post([&application, label = r.from.window, options = std::move(*options), reply]() mutable {
                auto parent = application.get_window(label);
                // The callback owns a copy of the responder because it may run after this task has
                // ended. It answers once on each path: rejection on an error, null when no path
                // was chosen, else the path.
                application.native().save_dialog(options, parent.get(), [&application, reply](auto chosen) {
                    if (!chosen) return reply.reject(chosen.error().message);
                    if (!*chosen) return reply.resolve(json(nullptr));
                    const auto& path = **chosen;
                    // Both scopes are widened before the reply, so the page can write or show the
                    // file as soon as it has the path. Only that exact path is added, not its
                    // folder.
                    if (auto* fs_scope = application.authority().global_scope("fs")) fs_scope->allow_exact(path);
                    application.authority().asset_scope().allow_exact(path);
                    reply.resolve(json(path.string()));
                });
            });
        });
    }
};

}  // namespace

std::unique_ptr<fw::plugin> make_dialog_plugin() { return std::make_unique<dialog_plugin>(); }

}  // namespace orv::plugins
