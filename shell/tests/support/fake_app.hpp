#pragma once
// The one fake application of the unit tests, for driving plugins, hooks and the
// own command without a display. Calls go through the real router and permission
// authority (the resolved capability, folders under a temporary root); the desktop
// is the fake platform, the window "main" a fake window. Posted work runs at once;
// emitted events, page listeners and page messages are recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capability.hpp"
#include "framework/app.hpp"
#include "framework/plugin_commands.hpp"
#include "framework/router.hpp"
#include "support/fakes.hpp"

namespace orv::test {

namespace stdfs = std::filesystem;
using fw::json;

// The shell's own page in the window "main".
inline const fw::caller main_page{.window = "main", .webview = "main", .origin = "orvendal://localhost", .local = true};

class fake_app final : public fw::app {
public:
    // `configure` edits the context (plugin settings, version) before the plugins are set up.
    explicit fake_app(std::vector<std::unique_ptr<fw::plugin>> plugins = {},
                      const std::function<void(fw::context&)>& configure = {})
        : plugins_(std::move(plugins)) {
        std::string tmpl = (stdfs::temp_directory_path() / "orv-app-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        dirs_.app_local_data = root_ / "data" / "com.orvendal.app";
        dirs_.app_data = dirs_.app_local_data;
        dirs_.app_config = root_ / "config" / "com.orvendal.app";
        dirs_.download = root_ / "Downloads";
        for (const auto& d : {dirs_.app_local_data, dirs_.app_config, dirs_.download}) stdfs::create_directories(d);
        ctx_.config.product_name = "Orvendal";
        ctx_.config.version = "1.0.6";
        ctx_.config.identifier = "com.orvendal.app";
        ctx_.permissions = config::make_permission_table();
        if (configure) configure(ctx_);
        authority_ = std::make_unique<fw::permission_authority>(ctx_.permissions, dirs_);
        fw::register_plugin_commands(router_, plugins_, ctx_.permissions.get());
        for (auto& p : plugins_) EXPECT_TRUE(p->setup(*this).has_value()) << p->name();
    }
    ~fake_app() override {
        for (auto& p : plugins_) p->on_run_event(*this, fw::run_event{fw::run_event_kind::exit});
        plugins_.clear();
        resources_.clear();
        std::error_code ec;
        stdfs::remove_all(root_, ec);
    }
    fake_app(const fake_app&) = delete;
    fake_app& operator=(const fake_app&) = delete;

    // ---- driving commands as the page does ----

    // One call; the future holds its answer.
    std::future<fw::result<fw::response>> invoke_async(const std::string& command, json args = json::object(),
                                                       std::optional<fw::bytes> body = std::nullopt,
                                                       std::map<std::string, std::string> headers = {},
                                                       const fw::caller& from = main_page) {
        auto promise = std::make_shared<std::promise<fw::result<fw::response>>>();
        auto answer = promise->get_future();
        router_.dispatch(fw::request{.command = command, .args = std::move(args), .body = std::move(body),
                                     .headers = std::move(headers), .from = from, .scopes = {}, .application = this},
                         fw::responder([promise](fw::result<fw::response> r) { promise->set_value(std::move(r)); }),
                         *authority_);
        return answer;
    }

    fw::result<fw::response> invoke(const std::string& command, json args = json::object(),
                                    std::optional<fw::bytes> body = std::nullopt,
                                    std::map<std::string, std::string> headers = {}, const fw::caller& from = main_page) {
        return wait(invoke_async(command, std::move(args), std::move(body), std::move(headers), from));
    }

    // Query rows come as JSON text; tests read them as the page does, as row objects.
    static fw::result<fw::response> wait(std::future<fw::result<fw::response>> f) {
        if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return fw::fail("no answer in time");
        auto r = f.get();
        if (r && std::holds_alternative<fw::row_set>(*r)) return fw::response(fw::response_json(std::move(*r)));
        return r;
    }

    // The JSON answer of a call that must succeed.
    json ok(const std::string& command, json args = json::object(), std::optional<fw::bytes> body = std::nullopt,
            std::map<std::string, std::string> headers = {}) {
        auto r = invoke(command, std::move(args), std::move(body), std::move(headers));
        EXPECT_TRUE(r.has_value()) << command << ": " << (r ? "" : r.error().message);
        if (!r || !std::holds_alternative<json>(*r)) return nullptr;
        return std::get<json>(*r);
    }
    // The error text of a call that must fail.
    std::string error(const std::string& command, json args = json::object(), std::optional<fw::bytes> body = std::nullopt,
                      std::map<std::string, std::string> headers = {}) {
        auto r = invoke(command, std::move(args), std::move(body), std::move(headers));
        EXPECT_FALSE(r.has_value()) << command << " succeeded";
        return r ? std::string() : r.error().message;
    }

    // A window event of "main", as the platform reports it.
    void window_event(fw::window_event_kind kind) {
        fw::window_event e{kind};
        for (auto& p : plugins_) p->on_window_event(*this, *main, e);
    }

    // Waits (bounded) until `n` events were emitted.
    bool wait_for_emits(std::size_t n) {
        std::unique_lock lock(mutex_);
        return emitted_.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
    }

    // Messages the plugins sent to a page callback (channels).
    std::vector<json> page_messages(std::uint32_t callback) {
        std::scoped_lock lock(mutex_);
        return page_[callback];
    }

    const stdfs::path& root() const { return root_; }
    fw::router& commands() { return router_; }

    struct emitted {
        std::string event;
        json payload;
    };
    struct page_listener {
        std::string event, webview;
        std::uint32_t callback;
    };

    fake_platform platform;
    std::shared_ptr<fake_window> main = std::make_shared<fake_window>();
    std::vector<emitted> events;
    std::map<std::uint32_t, page_listener> page_listeners;
    std::vector<int> exit_codes;

    // ---- fw::app ----
    const fw::context& ctx() const override { return ctx_; }
    const fw::base_dirs& dirs() const override { return dirs_; }
    fw::platform& native() override { return platform; }
    void post(std::move_only_function<void()> fn) override {
        std::scoped_lock lock(mutex_);
        fn();
    }
    void exit(int code) override { exit_codes.push_back(code); }
    std::shared_ptr<fw::window> get_window(std::string_view label) override {
        return main && label == main->name ? main : nullptr;
    }
    void emit(std::string_view event, const json& payload) override {
        {
            std::scoped_lock lock(mutex_);
            events.push_back({std::string(event), payload});
        }
        emitted_.notify_all();
    }
    std::uint32_t listen(std::string, std::function<void(const json&)>) override { return next_++; }
    void unlisten(std::uint32_t) override {}
    std::uint32_t listen_page(std::string event, fw::page_callback target) override {
        page_listeners[next_] = {std::move(event), std::move(target.webview), target.id};
        return next_++;
    }
    void unlisten_page(std::uint32_t id) override { page_listeners.erase(id); }
    void call_page(const fw::page_callback& target, json payload) override {
        std::scoped_lock lock(mutex_);
        page_[target.id].push_back(std::move(payload));
    }
    fw::state_registry& state() override { return state_; }
    fw::resource_table& resources() override { return resources_; }
    fw::permission_authority& authority() override { return *authority_; }

private:
    stdfs::path root_;
    fw::base_dirs dirs_;
    fw::context ctx_;
    std::unique_ptr<fw::permission_authority> authority_;
    fw::router router_;
    fw::state_registry state_;
    fw::resource_table resources_;
    std::vector<std::unique_ptr<fw::plugin>> plugins_;
    std::recursive_mutex mutex_;  // posted work may emit
    std::condition_variable_any emitted_;
    std::map<std::uint32_t, std::vector<json>> page_;
    std::uint32_t next_ = 1;
};

// The plugin suites' name for it: an application that hosts the plugins under test.
using plugin_host = fake_app;

// A fake application with the plugins the factories make, in order.
template <typename... Factory>
std::unique_ptr<fake_app> host_with(Factory... make) {
    std::vector<std::unique_ptr<fw::plugin>> plugins;
    (plugins.push_back(make()), ...);
    return std::make_unique<fake_app>(std::move(plugins));
}

}  // namespace orv::test
