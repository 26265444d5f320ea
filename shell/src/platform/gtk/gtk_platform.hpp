#pragma once
// The GTK 3 + WebKitGTK 4.1 platform: the main loop, the shared web context with
// the page, asset and ipc schemes, automation, and the windows. Methods that belong
// to other desktop features (tray, notifications, dialogs, links) live in their own
// platform_*.cpp files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "framework/platform.hpp"
#include "glib_ptr.hpp"
#include "make_platform.hpp"

namespace orv::gtk {

class gtk_window;

class gtk_platform final : public fw::platform {
public:
    gtk_platform(const fw::app_config& config, platform_options options);
    ~gtk_platform() override;

    fw::result<std::shared_ptr<fw::window>> create_window(const fw::window_config& config,
                                                          fw::webview_host& host) override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void post(std::move_only_function<void()> fn) override;
    bool on_main_thread() const override;
    void set_default_window_icon(const fw::rgba_image& icon) override;

    fw::result<std::unique_ptr<fw::tray_icon>> create_tray(fw::tray_description desc) override;
    fw::result<std::unique_ptr<fw::shown_notification>> show_notification(const fw::notification_description& desc) override;
    bool notifications_available() override;
    void save_dialog(const fw::save_dialog_options& options, fw::window* parent,
                     std::function<void(fw::result<std::optional<std::filesystem::path>>)> done) override;
    fw::result<void> open_url(const std::string& url) override;
    // The Secret Service through libsecret (platform_secrets.cpp).
    fw::result<std::optional<std::string>> secret_lookup(const std::string& key) override;
    fw::result<void> secret_store(const std::string& key, const std::string& value) override;
    fw::result<void> secret_clear(const std::string& key) override;

    WebKitWebContext* web_context() const { return context_.get(); }
    fw::webview_host* host() const { return host_; }
    bool automation() const { return automation_; }
    const std::string& bridge_key() const { return bridge_key_; }
    const fw::app_config& config() const { return config_; }
    // The window whose web view shows `view`, or null.
    gtk_window* window_of(WebKitWebView* view) const;

private:
    // Starts GTK (no display: the start-up failure) and the web context.
    void start();
    void register_schemes();
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

    fw::app_config config_;
    std::vector<std::string> arguments_;
    bool automation_;
    std::thread::id main_thread_;
    gobj<WebKitWebContext> context_;
    fw::webview_host* host_ = nullptr;
    std::vector<std::weak_ptr<gtk_window>> windows_;
    std::string bridge_key_;  // proves a call came from the bridge this shell injected
    std::atomic<int> exit_code_{0};
    GMainLoop* loop_ = nullptr;
};

}  // namespace orv::gtk
