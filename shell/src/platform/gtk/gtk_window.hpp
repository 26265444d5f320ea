#pragma once
// One top-level window with its web view. The badge and overlay methods are
// defined in window_badge.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/ipc.hpp"
#include "framework/platform.hpp"
#include "glib_ptr.hpp"

namespace orv::gtk {

class gtk_platform;

class gtk_window final : public fw::window, public std::enable_shared_from_this<gtk_window> {
public:
    static fw::result<std::shared_ptr<gtk_window>> create(gtk_platform& platform, const fw::window_config& config,
                                                          fw::webview_host& host);
    ~gtk_window() override;

    const std::string& label() const override { return label_; }
    fw::result<void> show() override;
    fw::result<void> hide() override;
    fw::result<void> unminimize() override;
    fw::result<void> set_focus() override;
    bool is_focused() const override;
    bool is_visible() const override;
    bool is_minimized() const override;
    std::pair<int, int> inner_size() const override;
    fw::result<void> set_badge_count(std::optional<std::int64_t> count) override;
    fw::result<void> set_overlay_icon(const std::optional<fw::rgba_image>& icon) override;
    void call_page(std::uint32_t callback_id, const fw::json& payload) override;

    std::uint64_t document() const override { return document_; }

    GtkWindow* native() const { return GTK_WINDOW(window_.get()); }
    WebKitWebView* web_view() const { return view_.get(); }
    // A call from the shell's own page in this web view (only its documents hold the
    // bridge's key, so a keyed call comes from one of them).
    fw::caller own_page_caller() const;
    // Whether the committed top-level document is the shell's own page.
    bool shows_own_page() const { return own_page_committed_; }

private:
    gtk_window(gtk_platform& platform, fw::webview_host& host, std::string label);
    void build(const fw::window_config& config);
    fw::window_event emit(fw::window_event_kind kind);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                      guint info, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    void files_dropped();
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);

    gtk_platform& platform_;
    fw::webview_host& host_;
    std::string label_;
    gobj<GtkWidget> window_;
    gobj<WebKitWebView> view_;
    gobj<WebKitUserContentManager> content_;
    bool minimized_ = false;
    bool maximizable_ = true;
    bool minimizable_ = true;
    std::optional<GdkWMFunction> removed_functions_;
    bool zoom_hotkeys_ = false;
    bool own_page_committed_ = false;
    std::uint64_t document_ = 0;
    fw::message_pieces pieces_;  // of the current document's call in pieces
    bool destroyed_ = false;
    std::pair<int, int> last_size_{0, 0};
    // The drag over the view: its context (compared, never dereferenced), the local
    // paths it offers, and whether it was dropped before its data arrived.
    const void* drag_context_ = nullptr;
    std::vector<std::string> drag_paths_;
    bool drop_waiting_ = false;
};

// The page-side bridge injected at document start: `window.__ORVENDAL_SHELL__`.
std::string bridge_script(std::string_view key, std::string_view label);

// The page, asset and ipc schemes on the shared web context.
void register_page_schemes(gtk_platform& platform);

// Splits "scheme://host..." into its origin and whether it is the shell's own page.
struct page_origin {
    std::string origin;
    bool local = false;
};
page_origin origin_of(const char* uri);

// What the web view's permission requests get: user media (microphone, camera)
// for the shell's own page only; everything else is refused.
bool allow_permission(WebKitPermissionRequest* request, bool own_page);

}  // namespace orv::gtk
