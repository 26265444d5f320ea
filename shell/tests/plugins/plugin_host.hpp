/*
 * The constructor lays out a temporary folder tree, builds the permission authority on it and lets
 * the plugins fill one command map. A call then goes through the permission check, the lookup in
 * that map and the handler, and its answer comes back through a promise that the waiting test
 * reads as a future. Plugins reach the rest of the host through the fw::app overrides, which hand
 * out objects owned here, record what they are given or do nothing. A mutex guards the recorded
 * page messages, since they may arrive while a test is reading them.
 */
#pragma once
// Runs plugins as the shell does, minus the window: commands go through the real
// permission authority (resolved capability, scopes under a temporary home) and
// are answered through real responders; the desktop's services are a fake
// platform that records what was asked of it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capability.hpp"
#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "plugins/plugins.hpp"
#include "support/fakes.hpp"

namespace orv::test {

namespace stdfs = std::filesystem;
using fw::json;

using recording_platform = fake_platform;

// The shell's own page in the window "main".
inline const fw::caller main_page{.window = "main", .webview = "main", .origin = "orvendal://localhost", .local = true};

// The registry base is private, so only the host's own code can pass itself as a command_registry;
// tests see it as an fw::app.
class plugin_host final : public fw::app, private fw::command_registry {
public:
    explicit plugin_host(std::vector<std::unique_ptr<fw::plugin>> plugins) : plugins_(std::move(plugins)) {
        // mkdtemp writes the generated name over the six X characters, so it needs a writable
        // string that outlives the call.
        std::string tmpl = (stdfs::temp_directory_path() / "orv-plugins-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        dirs_.app_local_data = root_ / "data" / "com.orvendal.app";
        dirs_.app_data = dirs_.app_local_data;
        dirs_.app_config = root_ / "config" / "com.orvendal.app";
        dirs_.download = root_ / "Downloads";
        for (const auto& d : {dirs_.app_local_data, dirs_.app_config, dirs_.download}) stdfs::create_directories(d);
        ctx_.config.identifier = "com.orvendal.app";
        // Comes after the folders are set and created, because the authority takes them as the
        // base for its scopes.
        authority_ = std::make_unique<fw::permission_authority>(config::make_permission_table(), dirs_);
        // current_ must be set before register_commands, since add() builds each key from it.
        // Setup is checked with EXPECT because a fatal gtest assertion cannot be used in a
        // constructor.
        for (auto& p : plugins_) {
            current_ = std::string(p->name());
            p->register_commands(*this);
            EXPECT_TRUE(p->setup(*this).has_value());
        }
    }
    // The order matters: plugins hear the exit event while the host is still whole, then they and
    // the resources are destroyed, and only then is the folder removed. Left to the implicit
    // member destruction, the plugins would outlive their files. The error code keeps a failed
    // removal from throwing out of the destructor.
    ~plugin_host() override {
        for (auto& p : plugins_) p->on_run_event(*this, fw::run_event{fw::run_event_kind::exit});
        plugins_.clear();
        resources_.clear();
        std::error_code ec;
        stdfs::remove_all(root_, ec);
    }

    // One call as the page makes it; the future holds the answer.
    std::future<fw::result<fw::response>> invoke_async(const std::string& command, json args = json::object(),
                                                       std::optional<fw::bytes> body = std::nullopt,
                                                       std::map<std::string, std::string> headers = {},
                                                       const fw::caller& from = main_page) {
        // Shared, so the promise lives as long as a copy of the callback does and a plugin may
        // answer after this function has returned. It takes one answer; a second set_value would
        // throw.
        auto promise = std::make_shared<std::promise<fw::result<fw::response>>>();
        auto answer = promise->get_future();
        fw::responder reply([promise](fw::result<fw::response> r) { promise->set_value(std::move(r)); });
        // The check comes before the lookup, so a caller without the permission gets the
        // authority's error even for a command that no plugin registered.
        auto grant = authority_->check(command, from);
        if (!grant) {
            reply.answer(std::unexpected(grant.error()));
            return answer;
        }
        auto handler = handlers_.find(command);
        if (handler == handlers_.end()) {
            reply.reject("unknown command " + command);
            return answer;
        }
        // The scopes are those the check granted for this command and caller, so a handler works
        // with the same limits as in the shell.
        fw::request r{.command = command, .args = std::move(args), .body = std::move(body), .headers = std::move(headers),
                      .from = from, .scopes = *grant, .application = this};
        handler->second(std::move(r), reply);
        return answer;
    }

    fw::result<fw::response> invoke(const std::string& command, json args = json::object(),
                                    std::optional<fw::bytes> body = std::nullopt,
                                    std::map<std::string, std::string> headers = {}, const fw::caller& from = main_page) {
        return wait(invoke_async(command, std::move(args), std::move(body), std::move(headers), from));
    }

    // Query rows come as JSON text; tests read them as the page does, as row objects.
    static fw::result<fw::response> wait(std::future<fw::result<fw::response>> f) {
        // A lost answer becomes an error after 20 seconds instead of hanging the test run. The
        // future is taken by value, so each one can be waited for once.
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
        // Returns null after a failure, which EXPECT has already recorded, and also for a
        // successful answer that is not JSON.
        if (!r || !std::holds_alternative<json>(*r)) return nullptr;
        return std::get<json>(*r);
    }
    // The error text of a call that must fail.
    std::string error(const std::string& command, json args = json::object(), std::optional<fw::bytes> body = std::nullopt,
                      std::map<std::string, std::string> headers = {}) {
        auto r = invoke(command, std::move(args), std::move(body), std::move(headers));
        EXPECT_FALSE(r.has_value()) << command << " succeeded";
        // An unexpected success gives an empty text, so a caller searching it for a message fails
        // as well.
        return r ? std::string() : r.error().message;
    }

    const stdfs::path& root() const { return root_; }
    recording_platform platform;

    // Channel messages the plugins sent to page callbacks.
    std::vector<json> page_messages(std::uint32_t callback) {
        // Returns a copy made under the lock, so the test can read it while a plugin thread is
        // still sending. A callback that received nothing gives an empty list.
        std::scoped_lock lock(mutex_);
        return page_[callback];
    }

    // ---- fw::app ----
    const fw::context& ctx() const override { return ctx_; }
    const fw::base_dirs& dirs() const override { return dirs_; }
    fw::platform& native() override { return platform; }
    // Runs the work at once on the calling thread, as there is no main loop here; it is finished
    // when post returns.
    void post(std::move_only_function<void()> fn) override { fn(); }
    void exit(int) override {}
    std::shared_ptr<fw::window> get_window(std::string_view) override { return nullptr; }
    void emit(std::string_view, const json&) override {}
    std::uint32_t listen(std::string, std::function<void(const json&)>) override { return 0; }
    void unlisten(std::uint32_t) override {}
    std::uint32_t listen_page(std::string, fw::page_callback) override { return 0; }
    void unlisten_page(std::uint32_t) override {}
    void call_page(const fw::page_callback& target, json payload) override {
        std::scoped_lock lock(mutex_);
        page_[target.id].push_back(std::move(payload));
    }
    fw::state_registry& state() override { return state_; }
    fw::resource_table& resources() override { return resources_; }
    fw::permission_authority& authority() override { return *authority_; }

private:
    void add(std::string_view command, fw::command_handler handler) override {
        // For the plugin "sql" and the command "load" the key is "plugin:sql|load", the name a
        // page calls. Registering the same key again replaces the earlier handler.
        handlers_["plugin:" + current_ + "|" + std::string(command)] = std::move(handler);
    }

    stdfs::path root_;
    fw::base_dirs dirs_;
    fw::context ctx_;
    std::unique_ptr<fw::permission_authority> authority_;
    fw::state_registry state_;
    fw::resource_table resources_;
    std::vector<std::unique_ptr<fw::plugin>> plugins_;
    std::map<std::string, fw::command_handler> handlers_;
    // Has a meaning only during the constructor's loop, where it names the plugin that is
    // registering.
    std::string current_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::vector<json>> page_;
};

// Each factory is called without arguments, from left to right, so plugins are registered and set
// up in the order given. They are pushed one by one because an initializer list would have to copy
// the unique_ptrs.
template <typename... Factory>
std::unique_ptr<plugin_host> host_with(Factory... make) {
    std::vector<std::unique_ptr<fw::plugin>> plugins;
    (plugins.push_back(make()), ...);
    return std::make_unique<plugin_host>(std::move(plugins));
}

}  // namespace orv::test
