// The main window as the page uses it: focus query and focus, the launcher badge,
// the overlay icon, and the focus and drop events the page follows.
#include <sys/stat.h>

#include <filesystem>

#include "core_plugin.hpp"

namespace orv::plugins::core {
namespace {

// The window named by "label", else the caller's own window.
fw::result<std::shared_ptr<fw::window>> target(fw::app& application, const fw::request& r) {
    // A label that is absent falls back to the caller's window, while one of the wrong type is an
    // error and not a fallback.
    auto label = fw::optional_arg<std::string>(r, "label");
    if (!label) return std::unexpected(label.error());
    const std::string name = label->value_or(r.from.window);
    if (auto w = application.get_window(name)) return w;
    return fw::fail("window not found: " + name);
}

using window_fn = std::function<fw::result<fw::response>(fw::app&, fw::window&, const fw::request&)>;

// Turns a function on a window into a command handler. The window is looked up inside the posted
// task, not when the call arrives, so one that closed in between gives an error and never a stale
// reference.
fw::command_handler on_window(window_fn fn) {
    return [fn = std::move(fn)](fw::request r, fw::responder out) {
        // The request is moved to shared ownership because the task needs it after this handler
        // has returned, and std::function requires a callable that can be copied; copies then
        // share one request.
        auto call = std::make_shared<fw::request>(std::move(r));
        on_main_thread(*call, out, [fn, call](fw::app& application) -> fw::result<fw::response> {
            // Holding the shared pointer keeps the window alive until `fn` returns.
            auto w = target(application, *call);
            if (!w) return std::unexpected(w.error());
            return fn(application, **w, *call);
        });
    };
}

// Lets window methods that return no value serve as command results: success becomes a JSON null,
// an error passes through.
fw::result<fw::response> done(fw::result<void> r) {
    if (!r) return std::unexpected(r.error());
    return fw::json(nullptr);
}

}  // namespace

handlers window_commands() {
    return {
        {"is_focused", on_window([](fw::app&, fw::window& w, const fw::request&) -> fw::result<fw::response> {
             return fw::json(w.is_focused());
         })},
        {"set_focus", on_window([](fw::app&, fw::window& w, const fw::request&) { return done(w.set_focus()); })},
        {"set_badge_count", on_window([](fw::app&, fw::window& w, const fw::request& r) -> fw::result<fw::response> {
             // The limit is the largest signed value, so the cast below can't turn a huge count
             // negative.
             auto count = optional_whole_number(r, "value", INT64_MAX);
             if (!count) return std::unexpected(count.error());
             // An absent or null count is passed on as no value, which stays distinct from an
             // explicit 0.
             if (!*count) return done(w.set_badge_count(std::nullopt));
             return done(w.set_badge_count(static_cast<std::int64_t>(**count)));
         })},
        {"set_overlay_icon", on_window([](fw::app& application, fw::window& w, const fw::request& r)
                                           -> fw::result<fw::response> {
             auto rid = optional_whole_number(r, "value", UINT32_MAX);
             if (!rid) return std::unexpected(rid.error());
             if (!*rid) return done(w.set_overlay_icon(std::nullopt));
             // The id must be that of an image made by the image plugin's "new" command; a failed
             // lookup is returned to the page as it is.
             auto image = application.resources().get<image_resource>(static_cast<std::uint32_t>(**rid));
             if (!image) return std::unexpected(image.error());
             return done(w.set_overlay_icon((*image)->image));
         })},
    };
}

namespace {

// What the page learns of a drop: files and folders by path, name and size; the
// files (nothing else) are granted for reading, replacing the previous drop's.
void announce_drop(fw::app& application, const std::vector<std::string>& paths) {
    fw::json entries = fw::json::array();
    std::vector<std::filesystem::path> files;
    for (const auto& text : paths) {
        const std::filesystem::path p(text);
        struct stat st {};
        // stat follows links, so a link to a file counts as a file. Relative paths, entries that
        // can't be read and special files such as sockets or pipes are left out of both the list
        // and the grant.
        if (!p.is_absolute() || ::stat(p.c_str(), &st) != 0) continue;
        const bool folder = S_ISDIR(st.st_mode);
        if (!folder && !S_ISREG(st.st_mode)) continue;
        if (!folder) files.push_back(p);
        entries.push_back({{"path", text},
                           {"name", p.filename().string()},
                           {"isDirectory", folder},
                           {"size", folder ? 0 : static_cast<std::uint64_t>(st.st_size)}});
    }
    // Granted before the event goes out, so a page that reads a file as soon as it hears of the
    // drop finds it readable. A drop of folders alone passes an empty list.
    if (auto* scope = application.authority().global_scope("fs")) scope->grant_reads(files);
    application.emit(window_drop_event, entries);
}

}  // namespace

// The event's own window is not used: the focus and drop events are emitted through the
// application.
void window_events(fw::app& application, fw::window&, const fw::window_event& e) {
    if (e.kind == fw::window_event_kind::focused) application.emit(window_focus_event, true);
    if (e.kind == fw::window_event_kind::unfocused) application.emit(window_focus_event, false);
    if (e.kind == fw::window_event_kind::files_dropped) announce_drop(application, e.paths);
}

}  // namespace orv::plugins::core
