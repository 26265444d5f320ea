/*
 * Collects an application's parts and runs them as one object. builder::build moves the parts into
 * app_impl, adds the commands and sets up the plugins; run then enters the platform's loop, whose
 * ready step creates the windows and calls the setup hook. A page's call is decoded, sent through
 * the router with the permission authority, and its encoded answer returns on the main thread.
 * Events take the other direction, from emit through the hub to native handlers and page
 * callbacks.
 */
#include "builder.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "asset_server.hpp"
#include "event_hub.hpp"
#include "ipc.hpp"
#include "page_protocol.hpp"
#include "platform.hpp"
#include "plugin_commands.hpp"
#include "router.hpp"
#include "window_registry.hpp"

namespace orv::fw {
namespace {

// The running application: owns the pieces (router, event hub, window registry,
// asset server) and is the web views' host; each piece does one thing.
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
          authority_(ctx_.permissions, dirs_),
          assets_(authority_.asset_scope()) {}

    router& commands() { return router_; }

    // Registers every plugin's commands, then sets the plugins up in registration order.
    result<void> initialise_plugins() {
        // Commands are registered before the first setup runs. The first plugin that fails stops
        // the loop, so later ones are not set up.
        register_plugin_commands(router_, plugins_, ctx_.permissions.get());
        for (auto& p : plugins_)
            if (auto r = p->setup(*this); !r)
                return fail(fmt::format("plugin {} failed to set up: {}", p->name(), r.error().message));
        return {};
    }

    // ---- app ----
    const context& ctx() const override { return ctx_; }
    const base_dirs& dirs() const override { return dirs_; }
    platform& native() override { return *native_; }

    // On the main thread fn has finished when this returns, and it may overtake work that other
    // threads queued earlier. Callers must not hold anything fn needs, such as a lock.
    void post(std::move_only_function<void()> fn) override {
        if (native_->on_main_thread()) fn();
        else native_->post(std::move(fn));
    }

    void exit(int code) override {
        // Queued even on the main thread, unlike post above, so a caller inside an event handler
        // finishes its own work before the loop is told to quit.
        native_->post([this, code] {
            broadcast({run_event_kind::exit_requested, code});
            native_->quit(code);
        });
    }

    std::shared_ptr<window> get_window(std::string_view label) override { return windows_.get(label); }

    void emit(std::string_view event, const json& payload) override {
        // Native handlers run here, on the emitting thread, before any page message is handed
        // over; page targets go through call_page and so reach the main thread.
        auto listeners = events_.of(event);
        for (auto& handler : listeners.natives) handler(payload);
        for (const auto& [id, target] : listeners.pages)
            call_page(target, json{{"event", std::string(event)}, {"id", id}, {"payload", payload}});
    }

    std::uint32_t listen(std::string event, std::function<void(const json&)> handler) override {
        return events_.listen(std::move(event), std::move(handler));
    }
    void unlisten(std::uint32_t id) override { events_.unlisten(id); }
    std::uint32_t listen_page(std::string event, page_callback target) override {
        return events_.listen_page(std::move(event), std::move(target));
    }
    void unlisten_page(std::uint32_t id) override { events_.unlisten_page(id); }

    void call_page(const page_callback& target, json payload) override {
        // get_window is for the main thread only, so the lookup waits until the posted function
        // runs. If the window is gone by then, the message is dropped.
        post([this, target, payload = std::move(payload)] {
            // A reloaded page numbers its callbacks afresh: never hand it the old document's messages.
            if (auto w = get_window(target.webview); w && w->document() == target.document)
                w->call_page(target.id, payload);
        });
    }

    state_registry& state() override { return state_; }
    resource_table& resources() override { return resources_; }
    permission_authority& authority() override { return authority_; }

    // ---- running_app ----
    app& handle() override { return *this; }

    int run(run_event_callback callback) override {
        // Stored before the loop starts, because on_ready already broadcasts through it. After the
        // loop, plugins and callback hear the exit event first and the resources are cleared last,
        // so exit handlers can still use them.
        callback_ = std::move(callback);
        const int code = native_->run([this] { on_ready(); });
        broadcast({run_event_kind::exit, code});
        resources_.clear();
        return code;
    }

    // ---- webview_host ----
    page_response serve_page(std::string_view path) override {
        return serve_embedded(ctx_.assets, &policy_in_force(ctx_), path);
    }

    std::string page_server() override { return ctx_.development ? ctx_.config.dev_url : std::string(); }

    page_response served_by_page_server(page_response fetched) override {
        return from_page_server(std::move(fetched), policy_in_force(ctx_));
    }

    std::expected<std::filesystem::path, int> resolve_asset(std::string_view path) override {
        return assets_.resolve(path);
    }

    void on_ipc(const caller& from, std::string_view message, std::function<void(std::string)> reply) override {
        auto call = decode_message_call(from, message);
        // The error text is encoded now and only the reply is posted. Returning here matters,
        // since reply has been moved into the posted function and must not be used again.
        if (!call) return post([reply = std::move(reply), text = encode_bridge_reply(std::unexpected(call.error()))] {
            reply(text);
        });
        dispatch(std::move(*call), [](result<response> answer) { return encode_bridge_reply(std::move(answer)); }, std::move(reply));
    }

    void on_ipc_binary(const caller& from, std::string_view command, bytes body,
                       std::map<std::string, std::string> headers,
                       std::function<void(int, bytes, std::string)> reply) override {
        auto call = decode_binary_call(from, command, std::move(body), std::move(headers));
        // Unpacks the answer into the three arguments this transport expects, so dispatch can
        // treat both transports alike, with one value to deliver.
        auto deliver = [reply = std::move(reply)](binary_answer out) { reply(out.status, std::move(out.body), std::move(out.mime)); };
        if (!call) return deliver(encode_binary_answer(std::unexpected(call.error())));
        dispatch(std::move(*call), encode_binary_answer, std::move(deliver));
    }

    std::vector<std::string> initialization_scripts() override {
        std::vector<std::string> out;
        for (const auto& p : plugins_)
            for (auto& s : p->page_scripts()) out.push_back(std::move(s));
        return out;
    }

    void on_window_event(window& w, window_event& e) override {
        for (const auto& hook : window_hooks_) {
            // Each hook and plugin has its own try, so one that throws does not keep the event
            // from those after it.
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
        // Comes last so that hooks and plugins see the destroyed event while the window is still
        // registered. When remove returns true, the application ends with code 0.
        if (e.kind == window_event_kind::destroyed && windows_.remove(w.label())) exit(0);
    }

    void on_document_committed(window& w) override { events_.drop_page(w.label()); }

private:
    // Runs one call through the router. Its single answer is put in the transport's
    // form where it is given (an answer from a worker, such as a query's rows, is
    // encoded there and not on the main thread), then reaches `deliver` on the main
    // thread, where the transports live.
    template <typename Encode, typename Deliver>
    void dispatch(request r, Encode encode, Deliver deliver) {
        r.application = this;
        auto sink = [this, encode = std::move(encode), deliver = std::move(deliver)](result<response> answer) {
            // The capture initialiser runs encode before post is called, which keeps that work on
            // the answering thread. deliver is copied because the outer lambda is not mutable and
            // its captures are const.
            post([deliver, out = encode(std::move(answer))]() mutable { deliver(std::move(out)); });
        };
        router_.dispatch(std::move(r), responder(std::move(sink)), authority_);
    }

    void broadcast(const run_event& e) {
        // Plugins hear a run event in registration order, the application's callback after them.
        for (auto& p : plugins_) p->on_run_event(*this, e);
        if (callback_) callback_(*this, e);
    }

    void on_ready() {
        try {
            native_->set_default_window_icon(ctx_.default_window_icon);
            // The windows exist before the setup hook runs, so the hook can find them by label,
            // and ready is broadcast only after both. Since panic ends the process, the code after
            // a failed step is not reached.
            for (const auto& config : ctx_.config.windows) {
                auto w = native_->create_window(config, *this);
                if (!w) panic("failed to create window " + config.label + ": " + w.error().message);
                windows_.add(*w);
            }
            if (setup_)
                if (auto r = setup_(*this); !r)
                    panic("setting up the application failed: error in the setup hook: " + r.error().message);
            broadcast({run_event_kind::ready, 0});
        } catch (const std::exception& e) {
            panic(std::string("setting up the application failed: ") + e.what());
        }
    }

    // Declaration order is construction order: dirs_ reads ctx_, authority_ is built from both,
    // and assets_ takes its scope from authority_. Moving a member above one it uses would read an
    // unbuilt object. Destruction runs in reverse, so router_ goes before plugins_, and native_
    // outlives both.
    context ctx_;
    base_dirs dirs_;
    std::unique_ptr<platform> native_;
    std::vector<std::unique_ptr<plugin>> plugins_;
    setup_hook setup_;
    std::vector<window_event_hook> window_hooks_;
    permission_authority authority_;
    asset_server assets_;
    router router_;
    event_hub events_;
    window_registry windows_;
    state_registry state_;
    resource_table resources_;
    run_event_callback callback_;
};

}  // namespace

// Call order counts: plugins are set up, asked for page scripts and told of events in the order
// they were added.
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

// Uses the builder up: plugins, commands and hooks are moved out, so a second build would start
// without them. Own commands enter the router before those of the plugins. A plugin's setup runs
// before the event loop, when no configured window exists yet, and its exception becomes an error
// result like a returned failure.
result<std::unique_ptr<running_app>> builder::build(context ctx, std::unique_ptr<platform> native) {
    auto application = std::make_unique<app_impl>(std::move(ctx), std::move(native), std::move(plugins_),
                                                  std::move(setup_), std::move(window_hooks_));
    plugins_.clear();
    for (auto& [name, handler] : commands_) application->commands().add_own(std::move(name), std::move(handler));
    commands_.clear();
    try {
        if (auto r = application->initialise_plugins(); !r) return std::unexpected(r.error());
    } catch (const std::exception& e) {
        return fail(std::string("a plugin failed to set up: ") + e.what());
    }
    return application;
}

}  // namespace orv::fw
