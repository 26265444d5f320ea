// "plugin:opener|open_url": hands a URL to the desktop's default handler, but only
// one the capability's URL scope allows (web links and the two system-settings
// schemes; "mailto:", "tel:", "file:" and the rest are refused).

#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "link_interceptor.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

using fw::json;

class opener_plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "opener"; }

    std::vector<std::string> page_scripts() const override { return {std::string(link_interceptor_script())}; }

    void register_commands(fw::command_registry& registry) override {
        registry.add("open_url", [](fw::request r, fw::responder reply) {
            if (!r.application) return reply.reject("the opener plugin is not set up");
            auto url = fw::arg<std::string>(r, "url");
            if (!url) return reply.reject(url.error().message);
            if (!r.scopes.allows_url(*url)) return reply.reject("Not allowed to open url " + *url);
            fw::app& application = *r.application;
            application.post([&application, url = std::move(*url), reply] {
                auto opened = application.native().open_url(url);
                if (opened) reply.resolve(json(nullptr));
                else reply.reject(opened.error().message);
            });
        });
    }
};

}  // namespace

std::unique_ptr<fw::plugin> make_opener_plugin() { return std::make_unique<opener_plugin>(); }

}  // namespace orv::plugins
