// "plugin:opener|open_url": hands a URL to the desktop's default handler, but only
// a web link, or the system's notification settings on a system that has such a
// page, and only as far as the capability's URL scope allows ("mailto:", "tel:",
// "file:" and the rest are refused). A settings scheme on a system that does not
// own it would go to whatever program registered that name here.

#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "link_interceptor.hpp"
#include "plugins/plugins.hpp"

#include <string_view>

#include "framework/scope.hpp"

namespace orv::plugins {
namespace {

using fw::json;

bool opens(std::string_view url) {
    if (fw::url_pattern{"https://*"}.matches(url) || fw::url_pattern{"http://*"}.matches(url)) return true;
#if defined(_WIN32)
    return url == "ms-settings:notifications";
#elif defined(__APPLE__)
    return url == "x-apple.systempreferences:com.apple.preference.notifications";
#else
    return false;
#endif
}

class opener_plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "opener"; }

    std::vector<std::string> page_scripts() const override { return {std::string(link_interceptor_script())}; }

    void register_commands(fw::command_registry& registry) override {
        registry.add("open_url", [](fw::request r, fw::responder reply) {
            if (!r.application) return reply.reject("the opener plugin is not set up");
            auto url = fw::arg<std::string>(r, "url");
            if (!url) return reply.reject(url.error().message);
            if (!opens(*url) || !r.scopes.allows_url(*url)) return reply.reject("Not allowed to open url " + *url);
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
