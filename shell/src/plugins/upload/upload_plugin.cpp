// "plugin:upload|download": fetches a URL into a file inside the file-system scope,
// reporting {progress, progressTotal, total, transferSpeed} on the page's channel.
// A download stops at the size the page allows ("maxBytes") and never goes past
// the configured ceiling, whatever the page asks. Each download runs on its own
// thread; leaving the app cancels what still runs.

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "download.hpp"
#include "framework/app.hpp"
#include "plugins/common/serial_worker.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

using fw::json;

constexpr std::uint64_t default_download_ceiling = 256ull * 1024 * 1024;

// Every download has its own thread but shares one cancel flag, so they can only be cancelled
// together.
class upload_plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "upload"; }

    void register_commands(fw::command_registry& registry) override {
        registry.add("download", [this](fw::request r, fw::responder reply) { start(std::move(r), std::move(reply)); });
    }

    fw::result<void> setup(fw::app& application) override {
        const json& all = application.ctx().config.plugins;
        // A missing or malformed section is not an error; the default ceiling stays.
        if (!all.is_object() || !all.contains("upload") || !all["upload"].is_object()) return {};
        const json& ceiling = all["upload"].value("maxDownloadBytes", json());
        // Negative, fractional and non-numeric values are ignored. So is 0, which would mean no
        // bound at all in a download request.
        if (ceiling.is_number_unsigned() && ceiling.get<std::uint64_t>() > 0) ceiling_ = ceiling.get<std::uint64_t>();
        return {};
    }

    void on_run_event(fw::app&, const fw::run_event& e) override {
        if (e.kind == fw::run_event_kind::exit) stop_all();
    }

    // Running threads use `this`, so they must be joined before the members go. After an exit
    // event the list is already empty and this second call has nothing to join.
    ~upload_plugin() override { stop_all(); }

private:
    // `finished` is set by the thread itself and read by reap, hence atomic.
    struct running {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void start(fw::request r, fw::responder reply) {
        if (!r.application) return reply.reject("the upload plugin is not set up");
        auto url = fw::arg<std::string>(r, "url");
        if (!url) return reply.reject(url.error().message);
        auto file_path = fw::arg<std::string>(r, "filePath");
        if (!file_path) return reply.reject(file_path.error().message);
        auto headers = fw::optional_arg<std::map<std::string, std::string>>(r, "headers");
        if (!headers) return reply.reject(headers.error().message);
        auto max_bytes = fw::optional_arg<std::uint64_t>(r, "maxBytes");
        if (!max_bytes) return reply.reject(max_bytes.error().message);
        fw::channel progress;
        if (r.args.contains("onProgress")) {
            auto ch = fw::channel_arg(r, "onProgress", *r.application);
            if (!ch) return reply.reject(ch.error().message);
            progress = *ch;
        }
        // The target must lie where the page's file commands may write.
        fw::path_scope* scope = r.application->authority().global_scope("fs");
        // Without a configured scope the download is refused, not left unrestricted.
        if (!scope) return reply.reject(fw::errors::scope_denied(*file_path));
        auto target = scope->check(*file_path);
        if (!target) return reply.reject(target.error().message);

        upload::download_request request;
        request.url = std::move(*url);
        request.target = std::move(*target);
        request.headers = headers->value_or(std::map<std::string, std::string>{});
        const std::uint64_t asked = max_bytes->value_or(0);
        // With a ceiling of 1000, a request for 400 gives 400, one for 5000 gives 1000, and a
        // missing or zero "maxBytes" gives 1000.
        request.max_bytes = asked == 0 ? ceiling_ : std::min(asked, ceiling_);
        // Held until the thread is stored, so a download is either in the list when stop_all takes
        // it or sees `stopping_` and is refused.
        std::scoped_lock lock(mutex_);
        if (stopping_) return reply.reject("download cancelled");
        // Ended threads are collected here, when the next download starts, or else in stop_all.
        reap();
        auto& slot = downloads_.emplace_back();
        // The thread may keep a reference to its slot because list nodes stay in place when others
        // are added or erased, and even when stop_all swaps the list away. A vector would break
        // this.
        slot.thread = std::thread([this, &slot, request = std::move(request), progress, reply] {
            name_this_thread("download");
            auto done = upload::download(
                request,
                [&](const upload::transfer_progress& p) {
                    if (progress)
                        progress.send({{"progress", p.progress},
                                       {"progressTotal", p.progress_total},
                                       {"total", p.total},
                                       {"transferSpeed", p.transfer_speed}});
                },
                cancel_);
            if (done) reply.resolve(json(nullptr));
            else reply.reject(done.error().message);
            // Must stay the last use of `slot`: once it is set, reap may join the thread and erase
            // the slot.
            slot.finished = true;
        });
    }

    // Joins the threads of downloads that ended (caller holds the lock).
    void reap() {
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            if (it->finished) {
                it->thread.join();
                it = downloads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void stop_all() {
        // The list is moved out under the lock and joined after it is released, so a start during
        // shutdown is refused at once instead of waiting for the transfers to end.
        std::list<running> all;
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
            all.swap(downloads_);
        }
        // Must come before the joins, which would otherwise wait for each download to run to its
        // end.
        cancel_ = true;
        for (auto& d : all)
            if (d.thread.joinable()) d.thread.join();
    }

    // Guards `downloads_` and `stopping_`. The download threads never take it.
    std::mutex mutex_;
    std::list<running> downloads_;
    std::atomic<bool> cancel_{false};
    bool stopping_ = false;
    // The largest body any download may have; the configuration may set another.
    std::uint64_t ceiling_ = default_download_ceiling;
};

}  // namespace

std::unique_ptr<fw::plugin> make_upload_plugin() { return std::make_unique<upload_plugin>(); }

}  // namespace orv::plugins
