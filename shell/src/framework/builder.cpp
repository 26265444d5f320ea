#include "builder.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "page_protocol.hpp"
#include "plugins/plugins.hpp"
#include "platform.hpp"
#include "router.hpp"

namespace orv::fw {
namespace {

// Registers one plugin's commands under "plugin:<name>|".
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

class app_impl final : public app, public running_app, public webview_host {
public:
    app_impl(context ctx, std::unique_ptr<platform> native, std::vector<std::unique_ptr<plugin>> plugins,
             setup_hook setup, std::vector<window_event_hook> window_hooks)
        : ctx_(std::move(ctx)),
          dirs_(base_dirs::from_environment(ctx_.config.identifier)),
          native_(std::move(native)),
          plugins_(std::move(plugins)),
          setup_(std::move(setup)),
          window_hooks_(std::move(window_hooks)),
          authority_(ctx_.permissions, dirs_) {}

    router& commands() { return router_; }

    result<void> initialise_plugins(std::size_t core_count) {
        for (auto& p : plugins_) {
            prefixed_registry registry(router_, p->name());
            p->register_commands(registry);
        }
        // The application's plugins first (single instance must decide before anything
        // else is set up), then the framework's own.
        auto set_up = [&](std::size_t i) -> result<void> {
            if (auto r = plugins_[i]->setup(*this); !r)
                return fail(fmt::format("plugin {} failed to set up: {}", plugins_[i]->name(), r.error().message));
            return {};
        };
        for (std::size_t i = core_count; i < plugins_.size(); ++i)
            if (auto r = set_up(i); !r) return r;
        for (std::size_t i = 0; i < core_count; ++i)
            if (auto r = set_up(i); !r) return r;
        return {};
    }

    // ---- app ----
    const context& ctx() const override { return ctx_; }
    const base_dirs& dirs() const override { return dirs_; }
    platform& native() override { return *native_; }

    void post(std::move_only_function<void()> fn) override {
        if (native_->on_main_thread()) fn();
        else native_->post(std::move(fn));
    }

    void exit(int code) override {
        native_->post([this, code] {
            broadcast({run_event_kind::exit_requested, code});
            native_->quit(code);
        });
    }

    std::shared_ptr<window> get_window(std::string_view label) override {
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second;
    }

    void emit(std::string_view event, const json& payload) override {
        std::vector<std::function<void(const json&)>> natives;
        std::vector<std::pair<std::uint32_t, page_listener>> pages;
        {
            std::scoped_lock lock(events_mutex_);
            for (const auto& [id, l] : native_listeners_)
                if (l.event == event) natives.push_back(l.handler);
            for (const auto& [id, l] : page_listeners_)
                if (l.event == event) pages.emplace_back(id, l);
        }
        for (auto& handler : natives) handler(payload);
        for (const auto& [id, l] : pages)
            call_page(l.webview, l.callback, json{{"event", std::string(event)}, {"id", id}, {"payload", payload}});
    }

    std::uint32_t listen(std::string event, std::function<void(const json&)> handler) override {
        std::scoped_lock lock(events_mutex_);
        const auto id = next_listener_++;
        native_listeners_.emplace(id, native_listener{std::move(event), std::move(handler)});
        return id;
    }

    void unlisten(std::uint32_t id) override {
        std::scoped_lock lock(events_mutex_);
        native_listeners_.erase(id);
    }

    std::uint32_t listen_page(std::string event, std::string webview, std::uint32_t callback_id) override {
        std::scoped_lock lock(events_mutex_);
        const auto id = next_listener_++;
        page_listeners_.emplace(id, page_listener{std::move(event), std::move(webview), callback_id});
        return id;
    }

    void unlisten_page(std::uint32_t id) override {
        std::scoped_lock lock(events_mutex_);
        page_listeners_.erase(id);
    }

    void call_page(std::string_view webview, std::uint32_t callback_id, json payload) override {
        post([this, label = std::string(webview), callback_id, payload = std::move(payload)] {
            if (auto w = get_window(label)) w->call_page(callback_id, payload);
        });
    }

    state_registry& state() override { return state_; }
    resource_table& resources() override { return resources_; }
    permission_authority& authority() override { return authority_; }

    // ---- running_app ----
    app& handle() override { return *this; }

    int run(run_event_callback callback) override {
        callback_ = std::move(callback);
        const int code = native_->run([this] { on_ready(); });
        broadcast({run_event_kind::exit, code});
        resources_.clear();
        return code;
    }

    // ---- webview_host ----
    page_response serve_page(std::string_view path) override {
        const auto& policy = ctx_.config.security.csp;
        return serve_embedded(ctx_.assets, &policy, path);
    }

    page_response serve_asset(std::string_view path) override {
        auto allowed = authority_.asset_scope().check(percent_decode_lossy(path));
        if (!allowed) return {.status = 403, .body = {}, .mime_type = "text/plain", .content_security_policy = {}};
        std::ifstream in(*allowed, std::ios::binary);
        if (!in) return {.status = 404, .body = {}, .mime_type = "text/plain", .content_security_policy = {}};
        bytes body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto mime = mime_type_for(allowed->string(), body);
        return {.status = 200, .body = std::move(body), .mime_type = std::move(mime), .content_security_policy = {}};
    }

    void on_ipc(const caller& from, std::string_view message, std::function<void(std::string)> reply) override {
        auto call = parse_bridge_message(message);
        if (!call) return post([reply = std::move(reply), text = encode_bridge_reply(std::unexpected(call.error()))] {
            reply(text);
        });
        request r{.command = std::move(call->cmd), .args = std::move(call->args), .body = {}, .headers = {},
                  .from = from, .scopes = {}, .application = this};
        dispatch(std::move(r), [reply = std::move(reply)](result<response> answer) { reply(encode_bridge_reply(answer)); });
    }

    void on_ipc_binary(const caller& from, std::string_view command, bytes body,
                       std::map<std::string, std::string> headers,
                       std::function<void(int, bytes, std::string)> reply) override {
        json args = json::object();
        std::optional<bytes> raw = std::move(body);
        if (auto packed = headers.find(std::string(json_args_header)); packed != headers.end()) {
            // A JSON call that came this way for its byte answer: no raw body, no headers.
            args = json::parse(packed->second, nullptr, false);
            if (!args.is_object()) {
                const std::string why = "invalid args for command " + std::string(command) + ": expected a JSON object";
                return reply(400, bytes(why.begin(), why.end()), "text/plain");
            }
            headers.clear();
            raw.reset();
        } else {
            for (const auto& [name, value] : headers) {
                json parsed = json::parse(value, nullptr, false);
                args[name] = parsed.is_discarded() ? json(value) : std::move(parsed);
            }
        }
        request r{.command = std::string(command), .args = std::move(args), .body = std::move(raw),
                  .headers = std::move(headers), .from = from, .scopes = {}, .application = this};
        dispatch(std::move(r), [reply = std::move(reply)](result<response> answer) {
            auto text = [](const std::string& s) { return bytes(s.begin(), s.end()); };
            if (!answer) return reply(400, text(answer.error().message), "text/plain");
            if (auto* raw = std::get_if<bytes>(&*answer)) return reply(200, std::move(*raw), "application/octet-stream");
            reply(200, text(std::get<json>(*answer).dump(-1, ' ', false, json::error_handler_t::replace)),
                  "application/json");
        });
    }

    std::vector<std::string> initialization_scripts() override {
        std::vector<std::string> out;
        for (const auto& p : plugins_)
            for (auto& s : p->page_scripts()) out.push_back(std::move(s));
        return out;
    }

    void on_window_event(window& w, window_event& e) override {
        for (const auto& hook : window_hooks_) {
            try {
                hook(w, e);
            } catch (const std::exception& ex) {
                std::fprintf(stderr, "window event hook failed: %s\n", ex.what());
            }
        }
        for (const auto& p : plugins_) {
            try {
                p->on_window_event(*this, w, e);
            } catch (const std::exception& ex) {
                std::fprintf(stderr, "window event of plugin %s failed: %s\n", std::string(p->name()).c_str(), ex.what());
            }
        }
        if (e.kind == window_event_kind::destroyed) {
            windows_.erase(w.label());
            if (windows_.empty()) exit(0);
        }
    }

private:
    struct native_listener {
        std::string event;
        std::function<void(const json&)> handler;
    };
    struct page_listener {
        std::string event;
        std::string webview;
        std::uint32_t callback;
    };

    // Runs one call through the router; its single answer reaches `deliver` on the
    // main thread, where the transports live.
    void dispatch(request r, std::function<void(result<response>)> deliver) {
        auto sink = [this, deliver = std::move(deliver)](result<response> answer) {
            post([deliver, answer = std::move(answer)]() mutable { deliver(std::move(answer)); });
        };
        router_.dispatch(std::move(r), responder(std::move(sink)), authority_);
    }

    void broadcast(const run_event& e) {
        for (auto& p : plugins_) p->on_run_event(*this, e);
        if (callback_) callback_(*this, e);
    }

    void on_ready() {
        try {
            native_->set_default_window_icon(ctx_.default_window_icon);
            for (const auto& config : ctx_.config.windows) {
                auto w = native_->create_window(config, *this);
                if (!w) panic("failed to create window " + config.label + ": " + w.error().message);
                windows_.insert_or_assign(config.label, *w);
            }
            if (setup_)
                if (auto r = setup_(*this); !r)
                    panic("setting up the application failed: error in the setup hook: " + r.error().message);
            broadcast({run_event_kind::ready, 0});
        } catch (const std::exception& e) {
            panic(std::string("setting up the application failed: ") + e.what());
        }
    }

    context ctx_;
    base_dirs dirs_;
    std::unique_ptr<platform> native_;
    std::vector<std::unique_ptr<plugin>> plugins_;
    setup_hook setup_;
    std::vector<window_event_hook> window_hooks_;
    permission_authority authority_;
    router router_;
    state_registry state_;
    resource_table resources_;
    run_event_callback callback_;
    std::map<std::string, std::shared_ptr<window>> windows_;  // main thread

    std::mutex events_mutex_;
    std::map<std::uint32_t, native_listener> native_listeners_;
    std::map<std::uint32_t, page_listener> page_listeners_;
    std::uint32_t next_listener_ = 1;
};

}  // namespace

builder& builder::plugin(std::unique_ptr<fw::plugin> p) {
    plugins_.push_back(std::move(p));
    return *this;
}

builder& builder::command(std::string name, command_handler handler) {
    commands_.emplace_back(std::move(name), std::move(handler));
    return *this;
}

builder& builder::setup(setup_hook hook) {
    setup_ = std::move(hook);
    return *this;
}

builder& builder::on_window_event(window_event_hook hook) {
    window_hooks_.push_back(std::move(hook));
    return *this;
}

result<std::unique_ptr<running_app>> builder::build(context ctx, std::unique_ptr<platform> native) {
    std::vector<std::unique_ptr<fw::plugin>> all = plugins::make_core_plugins();
    const std::size_t core_count = all.size();
    for (auto& p : plugins_) all.push_back(std::move(p));
    plugins_.clear();
    auto application = std::make_unique<app_impl>(std::move(ctx), std::move(native), std::move(all),
                                                  std::move(setup_), std::move(window_hooks_));
    for (auto& [name, handler] : commands_) application->commands().add_own(std::move(name), std::move(handler));
    commands_.clear();
    try {
        if (auto r = application->initialise_plugins(core_count); !r) return std::unexpected(r.error());
    } catch (const std::exception& e) {
        return fail(std::string("a plugin failed to set up: ") + e.what());
    }
    return application;
}

}  // namespace orv::fw
