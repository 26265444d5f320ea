#pragma once
// The framework's core plugins (event, window, image, path, resources, app and
// the granted-but-unused menu, tray and webview). Each registers every command
// the capability grants for its name: the ones the page uses with their real
// handler, the rest answering that they are not supported here, so a call
// always meets the permission check first and then a clear answer.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/plugin.hpp"

namespace orv::plugins::core {

using handlers = std::map<std::string, fw::command_handler, std::less<>>;
using window_event_fn = std::function<void(fw::app&, fw::window&, const fw::window_event&)>;

class core_plugin final : public fw::plugin {
public:
    core_plugin(std::string name, handlers commands, window_event_fn on_window = {});
    std::string_view name() const override { return name_; }
    void register_commands(fw::command_registry& registry) override;
    void on_window_event(fw::app& application, fw::window& w, const fw::window_event& e) override;

private:
    std::string name_;
    handlers commands_;
    window_event_fn on_window_;
};

// The application behind a call (the router always sets it).
fw::app& app_of(const fw::request& r);

// An id or count argument: a whole number from 0 to `max`. The generic decoder
// would take 2.5 as 2 and -1 as a huge id; here both are invalid arguments.
std::optional<std::uint64_t> as_whole_number(const fw::json& v);
fw::result<std::uint64_t> whole_number(const fw::request& r, std::string_view name, std::uint64_t max);
fw::result<std::optional<std::uint64_t>> optional_whole_number(const fw::request& r, std::string_view name,
                                                               std::uint64_t max);

// Runs `fn` on the main thread (window methods live there) and answers with its result.
void on_main_thread(const fw::request& r, const fw::responder& out,
                    std::function<fw::result<fw::response>(fw::app&)> fn);

// An RGBA image the page created with "plugin:image|new", held by resource id.
struct image_resource final : fw::resource {
    explicit image_resource(fw::rgba_image i) : image(std::move(i)) {}
    fw::rgba_image image;
};

// The page listens to this event for the main window's focus (payload true/false).
inline constexpr std::string_view window_focus_event = "window-focus-changed";
// Files dropped on the window: [{path, name, isDirectory, size}]; the files become
// readable through the fs commands until the next drop.
inline constexpr std::string_view window_drop_event = "window-files-dropped";

handlers event_commands();
handlers window_commands();
void window_events(fw::app& application, fw::window& w, const fw::window_event& e);
handlers image_commands();
handlers path_commands();
handlers resources_commands();
handlers app_commands();

}  // namespace orv::plugins::core
