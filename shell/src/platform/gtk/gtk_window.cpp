#include "gtk_window.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <algorithm>
#include <exception>

#include "framework/page_origin.hpp"
#include "gtk_platform.hpp"
#include "window_settings.hpp"

namespace orv::gtk {
namespace {

constexpr std::string_view bridge_handler = "orvendal";

// A bridge message is "<key>\n<json>"; anything else did not come from our bridge.
std::optional<std::string_view> strip_key(std::string_view message, std::string_view key) {
    if (message.size() <= key.size() || message.substr(0, key.size()) != key || message[key.size()] != '\n')
        return std::nullopt;
    return message.substr(key.size() + 1);
}

// Larger replies go back as the reply's error text, which the page's bridge takes
// as the answer when it starts with the mark: a returned value is first made a
// string of the shell's own JavaScript heap, which for a query's rows (100 KiB and
// more) kept the main thread busy for milliseconds; an error text is sent as it is.
constexpr std::size_t text_reply_from = 1024;
constexpr char text_reply_mark = '\x01';

struct reply_unref {
    void operator()(WebKitScriptMessageReply* r) const noexcept { webkit_script_message_reply_unref(r); }
};

}  // namespace

page_origin origin_of(const char* uri) {
    if (!uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    std::unique_ptr<GUri, glib_free<g_uri_unref>> owned(parsed);
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const int port = g_uri_get_port(parsed);
    page_origin out;
    out.origin = fmt::format("{}://{}", scheme ? scheme : "", host ? host : "");
    if (port > 0) out.origin += fmt::format(":{}", port);
    out.local = out.origin == fw::own_page_origin;
    return out;
}

bool allow_permission(WebKitPermissionRequest* request, bool own_page) {
    if (!own_page) return false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Microphone and camera for calls and voice notes; never the screen.
        return !webkit_user_media_permission_is_for_display_device(media);
    }
    // Listing the devices goes with using them.
    return WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
}

gtk_window::gtk_window(gtk_platform& platform, fw::webview_host& host, std::string label)
    : platform_(platform), host_(host), label_(std::move(label)) {}

fw::result<std::shared_ptr<gtk_window>> gtk_window::create(gtk_platform& platform, const fw::window_config& config,
                                                            fw::webview_host& host) {
    std::shared_ptr<gtk_window> w(new gtk_window(platform, host, config.label));
    w->build(config);
    return w;
}

void gtk_window::build(const fw::window_config& config) {
    window_.reset(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    GtkWindow* win = native();
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, config.resizable);
    maximizable_ = config.maximizable;
    minimizable_ = config.minimizable;
    removed_functions_ = removed_wm_functions(config);
    zoom_hotkeys_ = config.zoom_hotkeys_enabled;
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_deletable(win, config.closable);
    gtk_window_set_focus_on_map(win, config.focus);

    const auto& c = config.background;
    const GdkRGBA background{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    gobj<GtkCssProvider> css{gtk_css_provider_new()};
    const auto rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.r, c.g, c.b, c.a / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // The bridge, then every plugin's page script, at document start of the shell's
    // own top-level documents only: a foreign page never sees the bridge or its key.
    content_.reset(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), bridge_handler.data(),
                                                                           nullptr);
    g_signal_connect(content_.get(), "script-message-with-reply-received::orvendal", G_CALLBACK(on_bridge_message),
                     this);
    const std::string own_pages = std::string(fw::own_page_origin) + "/*";
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content_.get(), script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_script(platform_.bridge_key(), label_));
    for (const auto& s : host_.initialization_scripts()) add_script(s);

    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", platform_.web_context(), "user-content-manager", content_.get(),
        "is-controlled-by-automation", platform_.automation() ? TRUE : FALSE, nullptr))));
    webkit_web_view_set_background_color(view_.get(), &background);
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // With no GPU, composited layers would be drawn through the software GL
    // rasteriser and kept as tiles: the page is painted directly instead, which at
    // rest holds about 55 MiB less in the web process and shows the first page no
    // later. A user can still ask for compositing through WebKit's own variable.
    if (!has_gpu_render_node() && !g_getenv("WEBKIT_FORCE_COMPOSITING_MODE"))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Voice notes and calls: the microphone and camera (asked for through the
    // permission request below), recording, and call audio that plays unprompted.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    g_object_set(settings, "enable-media-capabilities", TRUE, nullptr);
    // A driven (test) session records from WebKit's mock microphone and camera, so
    // the permission and recording paths run on machines without devices.
    if (platform_.automation()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // With the shell's own handling of dropped files off, drops reach the page as DOM
    // drag-and-drop events (a file dropped outside a drop zone would open it in the
    // window, which the navigation policy refuses). With it on, the page gets none.
    if (config.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_.get()));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_.get()));

    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_.get(), "realize", G_CALLBACK(on_realize), this);
    if (zoom_hotkeys_) g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_.get(), "permission-request", G_CALLBACK(on_permission_request), this);
    // The page sees a dropped file's type but gets no bytes for it: the paths go to
    // the page as a window event, before the view's own handling of the same drag.
    g_signal_connect(view_.get(), "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_.get(), "drag-drop", G_CALLBACK(on_drag_drop), this);

    const std::string page = config.url == "index.html" || config.url.empty()
                                 ? std::string("orvendal://localhost/")
                                 : "orvendal://localhost/" + config.url;
    webkit_web_view_load_uri(view_.get(), page.c_str());
    gtk_widget_show(GTK_WIDGET(view_.get()));
    if (config.visible) gtk_window_present(win);
}

gtk_window::~gtk_window() {
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_.get(), this);
        webkit_user_content_manager_unregister_script_message_handler(content_.get(), bridge_handler.data());
    }
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        if (!destroyed_) gtk_widget_destroy(window_.get());
    }
}

fw::window_event gtk_window::emit(fw::window_event_kind kind) {
    fw::window_event e{kind};
    host_.on_window_event(*this, e);
    return e;
}

void gtk_window::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                       guint, guint, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    if (!uris) return;
    std::unique_ptr<gchar*, glib_free<g_strfreev>> owned(uris);
    if (w->drag_context_ != context) {
        w->drag_context_ = context;
        w->drop_waiting_ = false;
    }
    w->drag_paths_.clear();
    for (gchar** u = uris; *u; ++u) {
        // Local files only: g_filename_from_uri refuses other schemes and remote hosts.
        gchar* hostname = nullptr;
        gchar* path = g_filename_from_uri(*u, &hostname, nullptr);
        std::unique_ptr<gchar, glib_free<g_free>> owned_path(path), owned_host(hostname);
        if (path && (!hostname || std::string_view(hostname) == "localhost")) w->drag_paths_.emplace_back(path);
    }
    if (w->drop_waiting_) w->files_dropped();
}

gboolean gtk_window::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (w->drag_context_ == context && !w->drag_paths_.empty()) w->files_dropped();
    else {
        w->drag_context_ = context;
        w->drag_paths_.clear();
        w->drop_waiting_ = true;
    }
    return FALSE;  // the view goes on to hand the drop to the page
}

void gtk_window::files_dropped() {
    drop_waiting_ = false;
    if (!own_page_committed_ || drag_paths_.empty()) return;
    fw::window_event e{fw::window_event_kind::files_dropped};
    e.paths = std::move(drag_paths_);
    drag_paths_.clear();
    drag_context_ = nullptr;
    auto keep = shared_from_this();
    host_.on_window_event(*this, e);
}

gboolean gtk_window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto keep = static_cast<gtk_window*>(self)->shared_from_this();
    return keep->emit(fw::window_event_kind::close_requested).close_prevented ? TRUE : FALSE;
}

void gtk_window::on_destroy(GtkWidget*, gpointer self) {
    auto keep = static_cast<gtk_window*>(self)->shared_from_this();
    keep->destroyed_ = true;
    keep->emit(fw::window_event_kind::destroyed);
}

gboolean gtk_window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<gtk_window*>(self)->emit(fw::window_event_kind::focused);
    return FALSE;
}

gboolean gtk_window::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<gtk_window*>(self)->emit(fw::window_event_kind::unfocused);
    return FALSE;
}

gboolean gtk_window::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    const auto size = w->inner_size();
    w->emit(size != w->last_size_ ? fw::window_event_kind::resized : fw::window_event_kind::moved);
    w->last_size_ = size;
    return FALSE;
}

gboolean gtk_window::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // The window manager may ignore the hints set at realize: undo what they forbid.
    if (!w->minimizable_ && minimized) {
        gtk_window_deiconify(w->native());
        return FALSE;
    }
    if (!w->maximizable_ && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
        gtk_window_unmaximize(w->native());
    w->minimized_ = minimized;
    return FALSE;
}

void gtk_window::on_realize(GtkWidget* widget, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (w->removed_functions_) gdk_window_set_functions(gtk_widget_get_window(widget), *w->removed_functions_);
}

gboolean gtk_window::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    const auto next = zoom_for_key(webkit_web_view_get_zoom_level(w->view_.get()), event->keyval, event->state);
    if (!next) return FALSE;  // the page gets every other key
    webkit_web_view_set_zoom_level(w->view_.get(), *next);
    return TRUE;
}

gboolean gtk_window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;  // responses: WebKit's default
    auto* w = static_cast<gtk_window*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    switch (fw::classify_navigation(target, webkit_navigation_action_is_user_gesture(action))) {
        case fw::navigation_verdict::allow:
            // A new window would show our page without the window around it.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) break;
            webkit_policy_decision_use(decision);
            return TRUE;
        case fw::navigation_verdict::open_external:
            if (auto r = w->platform_.open_url(target); !r)
                std::fprintf(stderr, "navigation: could not open a link: %s\n", r.error().message.c_str());
            break;
        case fw::navigation_verdict::refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void gtk_window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* w = static_cast<gtk_window*>(self);
    ++w->document_;
    w->pieces_.clear();
    w->own_page_committed_ = fw::is_own_page(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
    w->host_.on_document_committed(*w);
}

gboolean gtk_window::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    if (allow_permission(request, static_cast<gtk_window*>(self)->own_page_committed_))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

fw::caller gtk_window::own_page_caller() const {
    return {.window = label_, .webview = label_, .origin = std::string(fw::own_page_origin), .local = true,
            .document = document_};
}

gboolean gtk_window::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    std::shared_ptr<WebKitScriptMessageReply> pending(webkit_script_message_reply_ref(reply), reply_unref{});
    std::shared_ptr<JSCContext> js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                   [](JSCContext* c) { g_object_unref(c); });
    auto answer = [pending, js](std::string text) {
        if (text.size() >= text_reply_from) {
            // The reply's text travels as it is, marked for the bridge (JSON has no raw control bytes).
            text.insert(text.begin(), text_reply_mark);
            webkit_script_message_reply_return_error_message(pending.get(), text.c_str());
            return;
        }
        gobj<JSCValue> v{jsc_value_new_string(js.get(), text.c_str())};
        webkit_script_message_reply_return_value(pending.get(), v.get());
    };
    try {
        if (!jsc_value_is_string(value)) {
            webkit_script_message_reply_return_error_message(pending.get(), "malformed bridge message");
            return TRUE;
        }
        gstr text{jsc_value_to_string(value)};
        auto message = strip_key(text.get(), w->platform_.bridge_key());
        if (!message) {
            webkit_script_message_reply_return_error_message(pending.get(), "not the shell's bridge");
            return TRUE;
        }
        auto call = w->pieces_.add(*message);
        if (!call) {
            webkit_script_message_reply_return_error_message(pending.get(), call.error().message.c_str());
            return TRUE;
        }
        if (!*call) {  // a piece of a longer call: kept until its last piece
            gobj<JSCValue> none{jsc_value_new_undefined(js.get())};
            webkit_script_message_reply_return_value(pending.get(), none.get());
            return TRUE;
        }
        // Only the shell's own documents hold the key (the bridge is injected nowhere
        // else), so a keyed message was sent by one of them.
        w->host_.on_ipc(w->own_page_caller(), **call, std::move(answer));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bridge: %s\n", e.what());
    }
    return TRUE;
}

fw::result<void> gtk_window::show() {
    gtk_widget_show(window_.get());
    return {};
}

fw::result<void> gtk_window::hide() {
    gtk_widget_hide(window_.get());
    return {};
}

fw::result<void> gtk_window::unminimize() {
    gtk_window_deiconify(native());
    return {};
}

fw::result<void> gtk_window::set_focus() {
    gtk_window_present(native());
    return {};
}

bool gtk_window::is_focused() const { return gtk_window_is_active(native()); }
bool gtk_window::is_visible() const { return gtk_widget_get_visible(window_.get()); }
bool gtk_window::is_minimized() const { return minimized_; }

std::pair<int, int> gtk_window::inner_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(native(), &width, &height);
    return {width, height};
}

void gtk_window::call_page(std::uint32_t callback_id, const fw::json& payload) {
    // Only serialised JSON reaches the script, never pasted text.
    const auto script = fmt::format(
        "window.__ORVENDAL_SHELL__&&window.__ORVENDAL_SHELL__.__deliver({},{})", callback_id,
        payload.dump(-1, ' ', true, fw::json::error_handler_t::replace));
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orv::gtk
