#pragma once
// The shell's own command `notify_message`: a desktop notification whose click
// brings the main window forward and emits "notification-clicked" with the
// target the page gave, unchanged.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/platform.hpp"
#include "shell_app.hpp"

namespace orv {

// The identity a notification is shown under: `identifier` for a packaged build
// (the ORVENDAL_PACKAGED build setting), else none (the library's default).
std::optional<std::string> notification_identity(bool packaged, std::string_view identifier);

// The notifications whose worker threads wait for a response, oldest first, each
// with the conversation it is about. Past `limit` the oldest stops waiting (its
// later click is not received). Thread-safe.
class notification_waiters {
public:
    static constexpr std::size_t default_limit = 32;
    explicit notification_waiters(std::size_t limit = default_limit) : limit_(limit) {}
    void add(const std::shared_ptr<fw::shown_notification>& shown, std::string channel_id = {});
    void remove(const std::shared_ptr<fw::shown_notification>& shown);
    // Takes the channel's notifications off the screen; returns how many.
    std::size_t withdraw_channel(std::string_view channel_id);
    std::size_t count() const;

private:
    struct waiting {
        std::shared_ptr<fw::shown_notification> shown;
        std::string channel_id;
    };
    std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<waiting> waiting_;
};

// The conversation a notification's target names (its text "channelId"), or empty.
std::string target_channel(const fw::json& target);

// Body of the per-notification thread: show, wait for the first response, act on it.
void notification_worker(fw::notification_description notification, fw::app& application, fw::json target);

void on_notification_response(fw::app& application, const fw::json& target, fw::notification_response response);

}  // namespace orv
