// "plugin:notification|is_permission_granted/request_permission/notify": plain
// desktop notifications (they report no clicks; `notify_message` does). Permission
// is granted exactly when a notification server answers. The page script swaps the
// page's Notification object for one backed by these commands. Asking the
// notification server is a D-Bus round trip, so the commands run on the worker.

#include <memory>

#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "plugins/common/worker_plugin.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

using fw::json;

// Page side of the plugin. Without the shell object it returns early and leaves the page's own
// Notification in place. The permission is kept in a closure variable: it starts as 'default' and
// changes only when an answer arrives, so a page that reads it right after loading still sees
// 'default' even if a server is there. A false first answer also leaves 'default', and only
// requestPermission can turn it into 'denied'. The constructor returns before `notify` has
// answered, so onshow and onerror may be assigned after `new`.
constexpr const char* page_script = R"js((function () {
  'use strict';
  var shell = window.__ORVENDAL_SHELL__;
  if (!shell) return;
  var permission = 'default';
  function invoke(cmd, args) { return shell.invoke('plugin:notification|' + cmd, args || {}); }
  invoke('is_permission_granted').then(function (granted) {
    if (granted) permission = 'granted';
  }, function () {});
  function Notification(title, options) {
    if (!(this instanceof Notification)) throw new TypeError("Failed to construct 'Notification': use 'new'");
    options = options || {};
    Object.defineProperty(this, 'title', { value: String(title), enumerable: true });
    Object.defineProperty(this, 'body', { value: options.body === undefined ? '' : String(options.body), enumerable: true });
    this.onclick = this.onclose = this.onerror = this.onshow = null;
    var self = this;
    invoke('notify', { options: { title: self.title, body: self.body, icon: options.icon } }).then(
      function () { if (typeof self.onshow === 'function') self.onshow(); },
      function () { if (typeof self.onerror === 'function') self.onerror(); });
  }
  Notification.prototype.close = function () {};
  Object.defineProperty(Notification, 'permission', { get: function () { return permission; }, enumerable: true });
  Notification.requestPermission = function (callback) {
    return invoke('request_permission').then(function (state) {
      permission = state;
      if (typeof callback === 'function') callback(state);
      return state;
    });
  };
  Object.defineProperty(window, 'Notification', { value: Notification, writable: false, configurable: false });
})();
)js";

// Each handler checks its arguments first and rejects at once when they are wrong. What needs the
// notification server goes into a callable passed to `answer`, whose returned value or error
// becomes the reply.
class notification_plugin final : public worker_plugin {
public:
    std::string_view name() const override { return "notification"; }

    std::vector<std::string> page_scripts() const override { return {page_script}; }

    void register_commands(fw::command_registry& registry) override {
        // Answers a boolean, where `request_permission` answers a word. The page script takes true
        // as 'granted' and ignores false.
        registry.add("is_permission_granted", [this](fw::request r, fw::responder reply) {
            answer(r, reply, [](fw::app& a) -> fw::result<fw::response> { return json(a.native().notifications_available()); });
        });
        // Shows no prompt: it asks the same question as `is_permission_granted`. The answer must
        // be one of the web API's permission words, because the page script stores it unchanged as
        // Notification.permission.
        registry.add("request_permission", [this](fw::request r, fw::responder reply) {
            answer(r, reply, [](fw::app& a) -> fw::result<fw::response> {
                return json(a.native().notifications_available() ? "granted" : "denied");
            });
        });
        registry.add("notify", [this](fw::request r, fw::responder reply) {
            auto options = fw::arg<json>(r, "options");
            if (!options) return reply.reject(options.error().message);
            // Checked before the reads below, since value() on a JSON list, number or string
            // throws instead of returning its default.
            if (!options->is_object()) return reply.reject(fw::errors::invalid_args(r.command, "options", "expected an object"));
            fw::notification_description desc;
            // A missing title or body becomes empty text and the notification is still sent.
            desc.summary = options->value("title", std::string());
            desc.body = options->value("body", std::string());
            desc.click_back = false;
            // The description moves into the callable, which must own what it uses because it can
            // run after this handler has returned.
            answer(r, reply, [desc = std::move(desc)](fw::app& a) -> fw::result<fw::response> {
                auto shown = a.native().show_notification(desc);
                // Passing the error on fails the page's promise, which calls onerror; the null
                // below fulfils it and calls onshow.
                if (!shown) return std::unexpected(shown.error());
                return json(nullptr);
            });
        });
    }
};

}  // namespace

std::unique_ptr<fw::plugin> make_notification_plugin() { return std::make_unique<notification_plugin>(); }

}  // namespace orv::plugins
