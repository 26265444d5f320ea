// "plugin:updater|check" and "plugin:updater|download_and_install": the update
// offered at the configured endpoint, held as a resource the page names by id, and
// its install, reported as Started, Progress and Finished on the page's channel.
// The work runs on the plugin's worker; leaving the app cancels a download.

#include <atomic>
#include <filesystem>

#include "framework/app.hpp"
#include "plugins/common/worker_plugin.hpp"
#include "plugins/plugins.hpp"
#include "update.hpp"

namespace orv::plugins {
namespace {

using fw::json;

struct pending_update final : fw::resource {
    explicit pending_update(updater::offer o) : offer(std::move(o)) {}
    updater::offer offer;
};

json event_message(const updater::download_event& e) {
    switch (e.what) {
        case updater::download_event::kind::started:
            return {{"event", "Started"}, {"data", {{"contentLength", e.length ? json(e.length) : json(nullptr)}}}};
        case updater::download_event::kind::progress:
            return {{"event", "Progress"}, {"data", {{"chunkLength", e.length}}}};
        case updater::download_event::kind::finished: break;
    }
    return {{"event", "Finished"}};
}

class updater_plugin final : public worker_plugin {
public:
    std::string_view name() const override { return "updater"; }

    fw::result<void> setup(fw::app& application) override {
        const json& section = application.ctx().config.plugins.value("updater", json::object());
        const json endpoints = section.value("endpoints", json::array());
        if (endpoints.size() == 1 && endpoints[0].is_string()) settings_.endpoint = endpoints[0].get<std::string>();
        settings_.pubkey = section.value("pubkey", std::string());
        settings_.current_version = application.ctx().package.version;
        std::error_code ec;
        // Read now: once replaced, the running file's link names a deleted file.
        settings_.target = std::filesystem::read_symlink("/proc/self/exe", ec);
        return worker_plugin::setup(application);
    }

    void register_commands(fw::command_registry& commands) override {
        commands.add("check", [this](fw::request r, fw::responder reply) {
            answer(r, reply, [this](fw::app& application) -> fw::result<fw::response> {
                if (settings_.endpoint.empty()) return fw::fail("no update endpoint is configured");
                auto found = updater::check(settings_);
                if (!found) return std::unexpected(found.error());
                if (!*found) return json(nullptr);
                const updater::offer& o = **found;
                json reply{{"currentVersion", settings_.current_version}, {"version", o.version}, {"date", o.date},
                           {"body", o.notes},  {"rawJson", o.manifest}};
                reply["rid"] = application.resources().add(std::make_shared<pending_update>(o));
                return reply;
            });
        });
        commands.add("download_and_install", [this](fw::request r, fw::responder reply) {
            if (!r.application) return reply.reject("the updater plugin is not set up");
            auto rid = fw::arg<std::uint32_t>(r, "rid");
            if (!rid) return reply.reject(rid.error().message);
            auto pending = r.application->resources().get<pending_update>(*rid);
            if (!pending) return reply.reject(pending.error().message);
            fw::channel events;
            if (r.args.contains("onEvent")) {
                auto ch = fw::channel_arg(r, "onEvent", *r.application);
                if (!ch) return reply.reject(ch.error().message);
                events = *ch;
            }
            answer(r, reply, [this, update = *pending, events](fw::app&) -> fw::result<fw::response> {
                if (settings_.target.empty()) return fw::fail("the running executable is not known");
                auto done = updater::install(
                    update->offer, settings_, [&](const updater::download_event& e) {
                        if (events) events.send(event_message(e));
                    },
                    cancel_);
                if (!done) return std::unexpected(done.error());
                return json(nullptr);
            });
        });
    }

    void on_run_event(fw::app& application, const fw::run_event& e) override {
        if (e.kind == fw::run_event_kind::exit) cancel_ = true;
        worker_plugin::on_run_event(application, e);
    }

private:
    updater::settings settings_;
    std::atomic<bool> cancel_{false};
};

}  // namespace

std::unique_ptr<fw::plugin> make_updater_plugin() { return std::make_unique<updater_plugin>(); }

}  // namespace orv::plugins
