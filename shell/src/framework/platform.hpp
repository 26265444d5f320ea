#pragma once
// What the framework needs from the desktop platform. The GTK 3 + WebKitGTK
// implementation lives in src/platform/gtk/ and is the only code that includes
// GTK or WebKit headers.

#include <cstdint>
#include <expected>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context.hpp"
#include "error.hpp"
#include "events.hpp"
#include "command.hpp"
#include "json.hpp"
#include "window.hpp"

namespace orv::fw {

// ---- page side ------------------------------------------------------------

// Answer of the page protocol for one request path.
struct page_response {
    int status = 200;
    bytes body;
    std::string mime_type;
    std::optional<std::string> content_security_policy;
};

// On the ipc scheme, a call whose arguments are JSON (not a raw body) carries them
// as this one header; it runs exactly like the same call over the message handler.
inline constexpr std::string_view json_args_header = "__orvendal_json_args";

// Calls from the web view into the framework (implemented by the framework's app).
class webview_host {
public:
    virtual ~webview_host() = default;
    // The shell's page protocol ("orvendal://localhost/<path>"). Main thread.
    virtual page_response serve_page(std::string_view path) = 0;
    // In a development build, the development page server ("http://localhost:5174/"):
    // the page protocol forwards each request there, path and query, off the main
    // thread, and hands the answer to served_by_page_server. Empty: the page is embedded.
    virtual std::string page_server() { return {}; }
    // Main thread. A development page server's answer as the page gets it.
    virtual page_response served_by_page_server(page_response fetched) { return fetched; }
    // The asset protocol ("asset://localhost/<percent-encoded absolute path>"): the
    // file to stream, or the status that refuses it. Any thread (it touches the disk).
    virtual std::expected<std::filesystem::path, int> resolve_asset(std::string_view path) = 0;
    // One bridge call. `message` is the call's JSON text. `reply` is called exactly
    // once, on the main thread.
    virtual void on_ipc(const caller& from, std::string_view message,
                        std::function<void(std::string reply_json)> reply) = 0;
    // One call over the ipc scheme: a raw body with its headers.
    virtual void on_ipc_binary(const caller& from, std::string_view command, bytes body,
                               std::map<std::string, std::string> headers,
                               std::function<void(int status, bytes body, std::string mime)> reply) = 0;
    // Scripts to inject at document start of the shell's own page, in order (bridge first).
    virtual std::vector<std::string> initialization_scripts() = 0;
    virtual void on_window_event(window& w, window_event& e) = 0;
    // A new document committed in `w`'s web view (a load or a reload): whatever the
    // old one registered is gone. Main thread.
    virtual void on_document_committed(window& w) = 0;
};

// ---- tray -----------------------------------------------------------------

enum class mouse_button { left, right, middle };
enum class button_state { up, down };
enum class tray_event_kind { click, double_click, enter, move, leave };

struct tray_event {
    tray_event_kind kind;
    mouse_button button = mouse_button::left;
    button_state state = button_state::up;
};

struct menu_item {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct tray_description {
    std::string id;
    std::string tooltip;
    std::span<const std::uint8_t> icon_png;  // decoded to RGBA pixels when the tray is built
    std::vector<menu_item> menu;
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu;  // main thread
    std::function<void(const tray_event&)> on_event;         // main thread
};

class tray_icon {
public:
    virtual ~tray_icon() = default;
};

// ---- notifications --------------------------------------------------------

struct notification_description {
    std::string summary;
    std::string body;                              // shown as plain text (markup escaped)
    std::optional<std::string> app_identity;       // nullopt: the library's default identity
    bool click_back = true;                        // report a click on the notification itself
};

enum class notification_response { activated, activated_with_argument, dismissed };

class shown_notification {
public:
    virtual ~shown_notification() = default;
    // Blocks the calling (worker) thread until the first response: a click, the
    // server's report that the notification was closed, or a failure (the server
    // left the bus).
    virtual result<notification_response> wait() = 0;
};

// ---- dialogs ----------------------------------------------------------------

struct file_filter {
    std::string name;
    std::vector<std::string> extensions;
};

struct save_dialog_options {
    std::optional<std::string> title;
    std::optional<std::filesystem::path> default_path;
    std::vector<file_filter> filters;
};

// ---- the platform ------------------------------------------------------------

class platform {
public:
    virtual ~platform() = default;
    // Main thread. Creates the window with its web view, showing the page.
    virtual result<std::shared_ptr<window>> create_window(const window_config& config,
                                                          webview_host& host) = 0;
    // Runs the event loop until quit(); returns the exit code. `on_ready` runs once
    // the loop has started.
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit(int code) = 0;                               // any thread
    virtual void post(std::move_only_function<void()> fn) = 0;     // any thread -> main thread
    virtual bool on_main_thread() const = 0;
    // Main thread. The icon of windows that have none of their own.
    virtual void set_default_window_icon(const rgba_image& /*icon*/) {}

    virtual result<std::unique_ptr<tray_icon>> create_tray(tray_description desc) = 0;  // main thread

    // Worker thread. Shows a notification (fails when no server answers).
    virtual result<std::unique_ptr<shown_notification>> show_notification(const notification_description& desc) = 0;
    virtual bool notifications_available() = 0;

    // Main thread; `done` gets the chosen path, nullopt when cancelled.
    virtual void save_dialog(const save_dialog_options& options, window* parent,
                             std::function<void(result<std::optional<std::filesystem::path>>)> done) = 0;

    // Opens a URL with the desktop's default handler.
    virtual result<void> open_url(const std::string& url) = 0;

    // The desktop's secret store, entries named by `key` under the application's
    // identifier. Worker thread (the store is a D-Bus service). An error when no
    // secret service answers; a platform without one keeps these defaults.
    virtual result<std::optional<std::string>> secret_lookup(const std::string& key) { return no_secret_store(key); }
    virtual result<void> secret_store(const std::string& key, const std::string& value) {
        (void)value;
        return no_secret_store(key);
    }
    virtual result<void> secret_clear(const std::string& key) { return no_secret_store(key); }

private:
    static std::unexpected<error> no_secret_store(const std::string&) { return fail("no secret store is available"); }
};

}  // namespace orv::fw
