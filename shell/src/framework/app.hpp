#pragma once
// The running application as plugins and hooks see it. Unless stated otherwise,
// methods are safe from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context.hpp"
#include "json.hpp"
#include "permissions.hpp"
#include "resources.hpp"
#include "scope.hpp"
#include "state.hpp"
#include "window.hpp"

namespace orv::fw {

class platform;

class app {
public:
    virtual ~app() = default;

    virtual const context& ctx() const = 0;
    virtual const base_dirs& dirs() const = 0;
    virtual platform& native() = 0;

    // Runs `fn` on the main thread (at once when already there).
    virtual void post(std::move_only_function<void()> fn) = 0;
    // Ends the event loop with `code`; plugins get the exit event first.
    virtual void exit(int code) = 0;
    // Main thread only.
    virtual std::shared_ptr<window> get_window(std::string_view label) = 0;

    // Emits an event to every page listener (and native listener) of that name.
    virtual void emit(std::string_view event, const json& payload) = 0;
    // Native listeners (tests, plugins). Returns an id for unlisten.
    virtual std::uint32_t listen(std::string event, std::function<void(const json&)> handler) = 0;
    virtual void unlisten(std::uint32_t id) = 0;

    // Page listeners ("plugin:event|listen"): the event's payload goes to the
    // page callback `target` while its document is shown.
    virtual std::uint32_t listen_page(std::string event, page_callback target) = 0;
    virtual void unlisten_page(std::uint32_t id) = 0;

    // Sends one message to a page callback (channels). Ordered per callback;
    // dropped once the callback's document was replaced.
    virtual void call_page(const page_callback& target, json payload) = 0;

    virtual state_registry& state() = 0;
    virtual resource_table& resources() = 0;
    virtual permission_authority& authority() = 0;
};

}  // namespace orv::fw
