#include "notify_message.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
    if (!application.state().try_get<notification_waiters>())  // main thread: no race to create it
        application.state().manage(std::make_shared<notification_waiters>());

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

void notification_waiters::add(const std::shared_ptr<fw::shown_notification>& shown, std::string channel_id) {
    std::shared_ptr<fw::shown_notification> oldest;
    {
        std::scoped_lock lock(mutex_);
        waiting_.push_back({shown, std::move(channel_id)});
        if (waiting_.size() > limit_) {
            oldest = std::move(waiting_.front().shown);
            waiting_.pop_front();
        }
    }
    if (oldest) oldest->stop_waiting();
}

void notification_waiters::remove(const std::shared_ptr<fw::shown_notification>& shown) {
    std::scoped_lock lock(mutex_);
    std::erase_if(waiting_, [&](const waiting& w) { return w.shown == shown; });
}

std::size_t notification_waiters::withdraw_channel(std::string_view channel_id) {
    std::vector<std::shared_ptr<fw::shown_notification>> mine;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& w : waiting_)
            if (!channel_id.empty() && w.channel_id == channel_id) mine.push_back(w.shown);
    }
    // Outside the lock: a withdrawn notification's worker removes itself.
    for (const auto& shown : mine) shown->withdraw();
    return mine.size();
}

std::string target_channel(const fw::json& target) {
    if (!target.is_object()) return {};
    auto found = target.find("channelId");
    return found != target.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::size_t notification_waiters::count() const {
    std::scoped_lock lock(mutex_);
    return waiting_.size();
}

void notification_worker(fw::notification_description notification, fw::app& application, fw::json target) {
    pthread_setname_np(pthread_self(), "notification");
    auto shown_or = application.native().show_notification(notification);
    if (!shown_or) return report("notification failed", shown_or.error().message);
    std::shared_ptr<fw::shown_notification> shown = std::move(*shown_or);
    // A server that never reports a close would keep one thread per notification
    // for ever: at most `limit` wait, the oldest gives up first.
    auto* waiters = application.state().try_get<notification_waiters>();
    if (waiters) waiters->add(shown, target_channel(target));
    auto response = shown->wait();
    if (waiters) waiters->remove(shown);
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

fw::command_handler clear_channel_notifications_handler() {
    return fw::sync([](const fw::request& req) -> fw::result<fw::response> {
        auto channel = fw::arg<std::string>(req, "channelId");
        if (!channel) return std::unexpected(channel.error());
        if (auto* waiters = req.application->state().try_get<notification_waiters>())
            waiters->withdraw_channel(*channel);
        return fw::json(nullptr);
    });
}

}  // namespace orv
