#pragma once
// A plugin: a name the page sees in "plugin:<name>|<command>", its commands, an
// optional set-up step run while the application is built (in registration
// order), page scripts injected at document start, and a run-event handler.

#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "error.hpp"
#include "events.hpp"

namespace orv::fw {

class app;
class window;

class command_registry {
public:
    virtual ~command_registry() = default;
    // Registers "plugin:<plugin>|<command>".
    virtual void add(std::string_view command, command_handler handler) = 0;
};

class plugin {
public:
    virtual ~plugin() = default;
    virtual std::string_view name() const = 0;
    virtual void register_commands(command_registry&) {}
    // Runs while the application is built, before any window exists. An error
    // fails the build (exit code 101). May end the process (single instance).
    virtual result<void> setup(app&) { return {}; }
    // Scripts injected into every page at document start, after the bridge.
    virtual std::vector<std::string> page_scripts() const { return {}; }
    virtual void on_run_event(app&, const run_event&) {}
    // Every window event, after the application's window-event hooks (main thread).
    virtual void on_window_event(app&, window&, const window_event&) {}
};

}  // namespace orv::fw
