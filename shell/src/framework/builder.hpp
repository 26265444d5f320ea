#pragma once
// Assembles an application: plugins in order, own commands (not permission
// checked), the setup hook, window-event hooks and the run-event callback.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "command.hpp"
#include "context.hpp"
#include "error.hpp"
#include "events.hpp"
#include "plugin.hpp"

namespace orv::fw {

class platform;

using setup_hook = std::function<result<void>(app&)>;
using window_event_hook = std::function<void(window&, window_event&)>;
using run_event_callback = std::function<void(app&, const run_event&)>;

class running_app;

class builder {
public:
    builder& plugin(std::unique_ptr<fw::plugin> p);
    builder& command(std::string name, command_handler handler);  // own command
    builder& setup(setup_hook hook);
    builder& on_window_event(window_event_hook hook);

    // Creates the runtime, registers every plugin's commands and sets the plugins up
    // in registration order (a plugin's setup may end the process, so the one that
    // must decide first comes first). Then the app can run.
    result<std::unique_ptr<running_app>> build(context ctx, std::unique_ptr<platform> native);

private:
    friend class running_app;
    std::vector<std::unique_ptr<fw::plugin>> plugins_;
    std::vector<std::pair<std::string, command_handler>> commands_;
    setup_hook setup_;
    std::vector<window_event_hook> window_hooks_;
};

class running_app {
public:
    virtual ~running_app() = default;
    virtual app& handle() = 0;
    // Runs the event loop: at ready creates the configured windows, then calls the
    // setup hook (an error there ends with 101). Returns the exit code.
    virtual int run(run_event_callback callback) = 0;
};

}  // namespace orv::fw
