/*
 * Gives each plugin a registry that puts the plugin's prefix before its command names and passes
 * the handlers on to the router, then fills granted ids that are still free with a refusal.
 */
#include "plugin_commands.hpp"

#include <fmt/format.h>

namespace orv::fw {
namespace {

class prefixed_registry final : public command_registry {
public:
    prefixed_registry(router& r, std::string_view plugin) : router_(r), prefix_(fmt::format("plugin:{}|", plugin)) {}
    void add(std::string_view command, command_handler handler) override {
        router_.add_plugin(prefix_ + std::string(command), std::move(handler));
    }

private:
    router& router_;
    std::string prefix_;
};

}  // namespace

void register_plugin_commands(router& r, std::span<const std::unique_ptr<plugin>> plugins,
                              const permission_table* granted) {
    for (const auto& p : plugins) {
        prefixed_registry registry(r, p->name());
        p->register_commands(registry);
    }
    // Has to follow the loop above: add_plugin replaces an existing entry, and has() can spare the
    // real handlers only once they are registered.
    if (granted)
        for (const auto& [id, entries] : granted->allowed)
            if (!r.has(id)) r.add_plugin(id, [id](request, responder out) { out.reject(errors::not_available(id)); });
}

}  // namespace orv::fw
