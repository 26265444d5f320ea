#include "gtk_platform.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/page_protocol.hpp"
#include "gtk_window.hpp"
#include "window_settings.hpp"

namespace orv::gtk {
namespace {

struct posted {
    std::move_only_function<void()> fn;
};

gboolean run_posted(gpointer data) {
    try {
        static_cast<posted*>(data)->fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main-thread task failed: %s\n", e.what());
    }
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<posted*>(data); }

std::string random_key() {
    return fmt::format("{:016x}{:016x}", fw::os_random_u64(), fw::os_random_u64());
}

// The memory limit WebKit's pressure thresholds are fractions of: the conservative
// release starts at a third of it (about 130 MB), the strict one at half.
constexpr unsigned web_process_memory_limit_mb = 400;

}  // namespace

gtk_platform::gtk_platform(const fw::app_config& config, platform_options options)
    : config_(config),
      arguments_(std::move(options.arguments)),
      automation_(options.automation),
      main_thread_(std::this_thread::get_id()),
      bridge_key_(random_key()) {
    // The program's name (window class, the notification library's default identity)
    // is the product's, whatever the executable's file is called.
    gstr name{g_ascii_strdown(config_.product_name.c_str(), -1)};
    if (name && *name.get()) g_set_prgname(name.get());
}

void gtk_platform::start() {
    // GTK's own arguments are taken out of the command line it sees.
    std::vector<char*> argv;
    for (auto& a : arguments_) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments_.size());
    char** args = argv.data();
    // WebKit's processes inherit the environment (a value the user set stays). With
    // no GPU, GL would be the software rasteriser: the web process paints on its CPU
    // threads instead, which shows the first page far sooner.
    if (!has_gpu_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    if (!gtk_init_check(&argc, &args)) fw::panic("failed to initialise GTK: no display could be opened");
    const auto& config = config_;
    // Page data (local storage, IndexedDB) persists per application in the user's data folder.
    const auto data_dir = std::filesystem::path(g_get_user_data_dir()) / config.identifier;
    const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / config.identifier;
    gobj<WebKitWebsiteDataManager> data{webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)};
    // The web process gives memory back once it holds more than a client needs: by
    // default WebKit starts only at a third of the machine's memory (up to 3 GB), so
    // what reading long conversations left behind (collected objects, caches, code)
    // would stay for the whole session.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, web_process_memory_limit_mb);
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                   "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    register_schemes();
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* p = static_cast<gtk_platform*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, p->config_.product_name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(on_automation_create_web_view), self);
                         }),
                         this);
    }
}

gtk_platform::~gtk_platform() {
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void gtk_platform::register_schemes() { register_page_schemes(*this); }

WebKitWebView* gtk_platform::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
    // The driven view is our own main window's, created as usual.
    auto* p = static_cast<gtk_platform*>(self);
    for (const auto& weak : p->windows_)
        if (auto w = weak.lock()) return w->web_view();
    return nullptr;
}

gtk_window* gtk_platform::window_of(WebKitWebView* view) const {
    for (const auto& weak : windows_)
        if (auto w = weak.lock(); w && w->web_view() == view) return w.get();
    return nullptr;
}

fw::result<std::shared_ptr<fw::window>> gtk_platform::create_window(const fw::window_config& config,
                                                                    fw::webview_host& host) {
    host_ = &host;
    auto w = gtk_window::create(*this, config, host);
    if (!w) return std::unexpected(w.error());
    windows_.push_back(*w);
    return std::shared_ptr<fw::window>(*w);
}

void gtk_platform::set_default_window_icon(const fw::rgba_image& icon) {
    if (icon.width == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) return;
    gbytes pixels{g_bytes_new(icon.pixels.data(), icon.pixels.size())};
    gobj<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                     static_cast<int>(icon.width * 4))};
    gtk_window_set_default_icon(pixbuf.get());
}

int gtk_platform::run(std::function<void()> on_ready) {
    start();
    loop_ = g_main_loop_new(nullptr, FALSE);
    post([on_ready = std::move(on_ready)] { on_ready(); });
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exit_code_.load();
}

void gtk_platform::quit(int code) {
    exit_code_.store(code);
    post([this] {
        if (loop_) g_main_loop_quit(loop_);
    });
}

void gtk_platform::post(std::move_only_function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new posted{std::move(fn)}, drop_posted);
}

bool gtk_platform::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

}  // namespace orv::gtk

namespace orv::gtk {

std::unique_ptr<fw::platform> make_platform(platform_options options, const fw::app_config& config) {
    return std::make_unique<gtk_platform>(config, std::move(options));
}

}  // namespace orv::gtk
