// "plugin:updater|check", "plugin:updater|download", "plugin:updater|install" and
// "plugin:updater|download_and_install": the update offered at the configured
// endpoint, held as a resource the page names by id; its download, reported as
// Started, Progress and Finished on the page's channel and kept with the resource
// until "install" moves it into place. The work runs on the plugin's worker (so one
// step at a time); leaving the app cancels a download.

#include <atomic>
#include <filesystem>
#include <optional>

#include "framework/app.hpp"
#include "plugins/common/worker_plugin.hpp"
#include "plugins/plugins.hpp"
#include "update.hpp"

namespace orv::plugins {
namespace {

using fw::json;

// The resource keeps its own copy of the offer, so a later download or install works from the
// version, URL and signature that this check found.
struct pending_update final : fw::resource {
    explicit pending_update(updater::offer o) : offer(std::move(o)) {}
    updater::offer offer;
    std::optional<updater::staged_update> downloaded;  // touched on the worker only
};

// A length of 0 in a started event means the size is unknown and goes out as null, so the page
// cannot take it for an empty file. A chunk of 4096 bytes becomes {"event": "Progress", "data":
// {"chunkLength": 4096}}.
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
    explicit updater_plugin(std::filesystem::path target) { settings_.target = std::move(target); }
    std::string_view name() const override { return "updater"; }

    fw::result<void> setup(fw::app& application) override {
        const json& section = application.ctx().config.plugins.value("updater", json::object());
        const json endpoints = section.value("endpoints", json::array());
        // Just one endpoint, given as a string, is accepted. With none, with several or with
        // another type the endpoint stays empty, and "check" then answers with an error.
        if (endpoints.size() == 1 && endpoints[0].is_string()) settings_.endpoint = endpoints[0].get<std::string>();
        settings_.pubkey = section.value("pubkey", std::string());
        settings_.current_version = application.ctx().package.version;
        // With an error code passed in, a link that cannot be read gives an empty path instead of
        // an exception. Setup still succeeds, and with_update refuses the commands that need a
        // target.
        std::error_code ec;
        // Read now: once replaced, the running file's link names a deleted file.
        if (settings_.target.empty()) settings_.target = std::filesystem::read_symlink("/proc/self/exe", ec);
        return worker_plugin::setup(application);
    }

    void register_commands(fw::command_registry& commands) override {
        commands.add("check", [this](fw::request r, fw::responder reply) {
            answer(r, reply, [this](fw::app& application) -> fw::result<fw::response> {
                if (settings_.endpoint.empty()) return fw::fail("no update endpoint is configured");
                auto found = updater::check(settings_);
                if (!found) return std::unexpected(found.error());
                // No newer version is a normal answer: the page gets null, and no resource is
                // added.
                if (!*found) return json(nullptr);
                const updater::offer& o = **found;
                json reply{{"currentVersion", settings_.current_version}, {"version", o.version}, {"date", o.date},
                           {"body", o.notes},  {"rawJson", o.manifest}};
                // The id is what the page passes back as "rid" to the other three commands. The
                // offer is copied into the resource, because `o` only refers into `found`, which
                // ends with this call.
                reply["rid"] = application.resources().add(std::make_shared<pending_update>(o));
                return reply;
            });
        });
        commands.add("download", [this](fw::request r, fw::responder reply) {
            with_update(r, reply, [this](pending_update& update, const updater::event_sink& events) -> fw::result<fw::response> {
                update.downloaded.reset();  // a new download replaces (and removes) an earlier one
                auto staged = updater::download(update.offer, settings_, events, cancel_);
                if (!staged) return std::unexpected(staged.error());
                // Filled only after a successful download. Since the earlier one was dropped
                // first, a failed attempt leaves this empty and "install" refuses.
                update.downloaded.emplace(std::move(*staged));
                return json(nullptr);
            });
        });
        commands.add("install", [this](fw::request r, fw::responder reply) {
            with_update(r, reply, [this](pending_update& update, const updater::event_sink&) -> fw::result<fw::response> {
                if (!update.downloaded) return fw::fail("the update has not been downloaded");
                // The staged file leaves the resource before the install is tried, so it is used
                // at most once. After a failed install, a second "install" reports that nothing
                // was downloaded, and the page has to download again.
                auto staged = std::move(*update.downloaded);
                update.downloaded.reset();
                if (auto done = updater::install(std::move(staged), settings_); !done) return std::unexpected(done.error());
                return json(nullptr);
            });
        });
        commands.add("download_and_install", [this](fw::request r, fw::responder reply) {
            with_update(r, reply, [this](pending_update& update, const updater::event_sink& events) -> fw::result<fw::response> {
                // This command fetches its own copy, so a file kept by an earlier "download" is
                // dropped rather than installed.
                update.downloaded.reset();
                if (auto done = updater::download_and_install(update.offer, settings_, events, cancel_); !done)
                    return std::unexpected(done.error());
                return json(nullptr);
            });
        });
    }

    void on_run_event(fw::app& application, const fw::run_event& e) override {
        // Set before the base class handles the event, so a running transfer is already told to
        // stop by then. Nothing sets the flag back to false.
        if (e.kind == fw::run_event_kind::exit) cancel_ = true;
        worker_plugin::on_run_event(application, e);
    }

private:
    // The update the page names by "rid", and its "onEvent" channel when given; `fn`
    // runs on the worker with both.
    template <typename F>
    void with_update(const fw::request& r, const fw::responder& reply, F fn) {
        // These checks run before any work is handed over, and each failure rejects the reply and
        // returns, so `fn` is never reached with a missing resource or a bad channel.
        if (!r.application) return reply.reject("the updater plugin is not set up");
        auto rid = fw::arg<std::uint32_t>(r, "rid");
        if (!rid) return reply.reject(rid.error().message);
        auto pending = r.application->resources().get<pending_update>(*rid);
        if (!pending) return reply.reject(pending.error().message);
        fw::channel channel;
        if (r.args.contains("onEvent")) {
            auto ch = fw::channel_arg(r, "onEvent", *r.application);
            if (!ch) return reply.reject(ch.error().message);
            channel = *ch;
        }
        answer(r, reply, [this, update = *pending, channel, fn = std::move(fn)](fw::app&) mutable -> fw::result<fw::response> {
            // Checked here and not in "check", which replaces no file and so still works when the
            // executable is unknown.
            if (settings_.target.empty()) return fw::fail("the running executable is not known");
            // The sink borrows `channel` from this job, so `fn` may use it only until it returns.
            // Without an "onEvent" argument the channel is empty and events are dropped.
            return fn(*update, [&channel](const updater::download_event& e) {
                if (channel) channel.send(event_message(e));
            });
        });
    }

    updater::settings settings_;
    // Atomic because the exit event sets it while a download on the worker reads it.
    std::atomic<bool> cancel_{false};
};

}  // namespace

// An empty `target` selects the running executable, which setup looks up.
std::unique_ptr<fw::plugin> make_updater_plugin(std::filesystem::path target) {
    return std::make_unique<updater_plugin>(std::move(target));
}

}  // namespace orv::plugins
