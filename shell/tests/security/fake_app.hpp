/*
 * Drives plugin commands synchronously against the real permission table. The constructor lets
 * each plugin register its handlers in one map keyed by command id, and call() then takes a
 * command through the permission check, the map lookup and the handler, and returns the answer.
 * Emitted events and page listeners land in public containers that a test reads afterwards.
 */
#pragma once
// A small stand-in for the running application, for driving plugin commands
// without a display: posted work runs at once, emitted events are recorded.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capability.hpp"
#include "framework/app.hpp"
#include "framework/plugin.hpp"
#include "support/fakes.hpp"

namespace orv::test {

class fake_app final : public fw::app, private fw::command_registry {
public:
    explicit fake_app(std::vector<std::unique_ptr<fw::plugin>> plugins)
        : dirs_(fw::base_dirs::from_environment("com.orvendal.app")),
          authority_(config::make_permission_table(), dirs_),
          plugins_(std::move(plugins)) {
        ctx_.config.product_name = "Orvendal";
        ctx_.config.version = "1.0.6";
        ctx_.config.identifier = "com.orvendal.app";
        // current_ must hold the plugin's name before register_commands runs, because add() reads
        // it to build each command id.
        for (auto& p : plugins_) {
            current_ = std::string(p->name());
            p->register_commands(*this);
        }
        // As the framework does: a granted command no plugin provides answers "not available".
        const auto table = config::make_permission_table();
        // This runs after registration so that contains() sees the real handlers and keeps them.
        // The lambda copies the id, since the table is local to the constructor while the handler
        // lives on in commands.
        for (const auto& [id, entries] : table->allowed)
            if (id.starts_with("plugin:") && !commands.contains(id))
                commands[id] = [id](fw::request, fw::responder out) { out.reject(fw::errors::not_available(id)); };
    }

    struct emitted {
        std::string event;
        fw::json payload;
    };
    struct page_listener {
        std::string event, webview;
        std::uint32_t callback;
    };

    std::shared_ptr<fake_window> main = std::make_shared<fake_window>();
    std::vector<emitted> events;
    std::map<std::uint32_t, page_listener> page_listeners;
    std::map<std::string, fw::command_handler> commands;

    // Runs one command as the local main page would, after the permission check.
    fw::result<fw::response> call(const std::string& command, fw::json args,
                                  fw::caller from = {"main", "main", "orvendal://localhost", true}) {
        // The responder fills this local through a reference, so an answer counts only if the
        // handler gives it before returning.
        std::optional<fw::result<fw::response>> answer;
        fw::responder out([&](fw::result<fw::response> r) { answer = std::move(r); });
        // Permission comes before the lookup, so a command that is not granted reports the
        // permission error even when no handler exists for it. The scopes found here travel on in
        // the request.
        auto granted = authority_.check(command, from);
        if (!granted) return std::unexpected(granted.error());
        auto h = commands.find(command);
        if (h == commands.end()) return fw::fail(fw::errors::unknown_command(command));
        h->second(fw::request{.command = command, .args = std::move(args), .body = {}, .headers = {}, .from = from,
                              .scopes = *granted, .application = this},
                  out);
        // The handler returned without using its responder.
        if (!answer) return fw::fail("no answer");
        return std::move(*answer);
    }
    void window_event(fw::window_event_kind kind) {
        fw::window_event e{kind};
        for (auto& p : plugins_) p->on_window_event(*this, *main, e);
    }

    const fw::context& ctx() const override { return ctx_; }
    const fw::base_dirs& dirs() const override { return dirs_; }
    fw::platform& native() override { std::abort(); }  // the core plugins never reach the desktop
    // Running the work inline means a handler that answers from posted work has still answered by
    // the time call() looks.
    void post(std::move_only_function<void()> fn) override { fn(); }
    void exit(int) override {}
    std::shared_ptr<fw::window> get_window(std::string_view label) override {
        return label == main->name ? main : nullptr;
    }
    void emit(std::string_view event, const fw::json& payload) override {
        events.push_back({std::string(event), payload});
    }
    // The callback is dropped, so emit() records an event but notifies no listener. The id comes
    // from the same counter as the page listeners, so the two kinds never share one.
    std::uint32_t listen(std::string, std::function<void(const fw::json&)>) override { return next_++; }
    void unlisten(std::uint32_t) override {}
    std::uint32_t listen_page(std::string event, fw::page_callback target) override {
        // Stored under the id that the next line returns, which is the key unlisten_page() erases.
        page_listeners[next_] = {std::move(event), std::move(target.webview), target.id};
        return next_++;
    }
    void unlisten_page(std::uint32_t id) override { page_listeners.erase(id); }
    void call_page(const fw::page_callback&, fw::json) override {}
    fw::state_registry& state() override { return state_; }
    fw::resource_table& resources() override { return resources_; }
    fw::permission_authority& authority() override { return authority_; }

private:
    void add(std::string_view command, fw::command_handler handler) override {
        commands[config::command_id(current_, command)] = std::move(handler);
    }

    fw::context ctx_;
    // Must stay declared before authority_, whose initialiser reads it.
    fw::base_dirs dirs_;
    fw::permission_authority authority_;
    fw::state_registry state_;
    fw::resource_table resources_;
    std::vector<std::unique_ptr<fw::plugin>> plugins_;
    std::string current_;
    std::uint32_t next_ = 1;
};

}  // namespace orv::test
