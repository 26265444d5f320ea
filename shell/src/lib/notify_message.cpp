#include "notify_message.hpp"

#include <pthread.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "build_settings.hpp"
#include "framework/app.hpp"

namespace orv {
namespace {
constexpr std::string_view command_name = "notify_message";

void report(std::string_view what, std::string_view why) {
    std::fputs(fmt::format("orvendal: {}: {}\n", what, why).c_str(), stderr);
}

fw::result<fw::response> notify_message(const fw::request& req) {
    auto title = fw::arg<std::string>(req, "title");
    if (!title) return std::unexpected(title.error());
    auto body = fw::arg<std::string>(req, "body");
    if (!body) return std::unexpected(body.error());
    // Any JSON value is a target, null included; only a missing one is refused.
    const fw::json* target = fw::detail::find_arg(req, "target");
    if (!target) return fw::fail(fw::errors::invalid_args(req.command, "target", "missing required key"));

    fw::notification_description notification;
    notification.summary = std::move(*title);
    notification.body = std::move(*body);
    notification.click_back = true;

    auto& application = *req.application;
    notification.app_identity = notification_identity(build::packaged, application.ctx().config.identifier);

    try {
        std::thread(notification_worker, std::move(notification), std::ref(application), *target).detach();
    } catch (const std::system_error& e) {
        // Tell the page, so that it falls back to a plain notification.
        return fw::fail(e.what());
    }
    return fw::json(nullptr);
}
}  // namespace

std::optional<std::string> notification_identity(bool packaged, std::string_view identifier) {
    if (!packaged) return std::nullopt;
    return std::string(identifier);
}

void notification_worker(fw::notification_description notification, fw::app& application, fw::json target) {
    pthread_setname_np(pthread_self(), "notification");
    auto shown_or = application.native().show_notification(notification);
    if (!shown_or) return report("notification failed", shown_or.error().message);
    // Waits for as long as the notification is shown, however many others are: the
    // thread ends when the server reports the click or the close (or leaves the bus).
    auto response = (*shown_or)->wait();
    if (!response) return report("notification response failed", response.error().message);
    on_notification_response(application, target, *response);
}

void on_notification_response(fw::app& application, const fw::json& target, fw::notification_response response) {
    if (response != fw::notification_response::activated) return;
    show_main_window(application);
    try {
        application.emit("notification-clicked", target);
    } catch (...) {
        // The click has no one to report a failed emit to.
    }
}

fw::command_handler notify_message_handler() { return fw::sync(notify_message); }

}  // namespace orv
