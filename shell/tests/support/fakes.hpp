/*
 * Stands in for the desktop: calls are recorded in public fields, and other public fields, set by
 * the test beforehand, decide the answers. create_window() keeps the host and a fake window, and
 * run() then plays the event loop by calling on_ready, the test's while_running hook and the
 * queued work in turn. Posted work therefore runs inline outside run() and in order inside it.
 */
#pragma once
// The one fake window and fake platform of the unit tests: they record what the
// code under test asks of them and answer as the fields say. Work posted to the
// platform runs at once, except while its event loop runs: then it waits its turn
// as on a real main loop.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform.hpp"
#include "framework/window.hpp"

namespace orv::test {

// One message the framework delivered to a page callback.
struct page_call {
    std::uint32_t callback;
    fw::json payload;
};

class fake_window final : public fw::window {
public:
    explicit fake_window(std::string label = "main") : name(std::move(label)) {}

    const std::string& label() const override { return name; }
    fw::result<void> show() override { return step("show"); }
    fw::result<void> hide() override { return step("hide"); }
    fw::result<void> unminimize() override { return step("unminimize"); }
    fw::result<void> set_focus() override {
        // Set even when the step then fails, so is_focused() is true after any attempt.
        focused = true;
        return step("set_focus");
    }
    bool is_focused() const override { return focused; }
    bool is_visible() const override { return true; }
    bool is_minimized() const override { return false; }
    std::pair<int, int> inner_size() const override { return {1200, 800}; }
    fw::result<void> set_badge_count(std::optional<std::int64_t> count) override {
        // The badge and the overlay bypass step(): they are not listed in calls and succeed even
        // when failing is set. An empty optional is stored as given.
        badge = count;
        return {};
    }
    fw::result<void> set_overlay_icon(const std::optional<fw::rgba_image>& icon) override {
        overlay = icon;
        return {};
    }
    void call_page(std::uint32_t callback, const fw::json& payload) override { page_calls.push_back({callback, payload}); }
    std::uint64_t document() const override { return document_number; }

    std::string name;
    bool focused = true;
    std::optional<std::int64_t> badge;
    std::optional<fw::rgba_image> overlay;
    std::vector<std::string> calls;  // show, hide, unminimize, set_focus in order
    bool failing = false;            // every step fails
    std::vector<page_call> page_calls;
    std::uint64_t document_number = 0;  // a reload commits the next one

private:
    fw::result<void> step(const char* what) {
        // Recorded before the failure test, so calls also lists the attempts that failed.
        calls.emplace_back(what);
        if (failing) return fw::fail(std::string(what) + " failed");
        return {};
    }
};

// A shown notification that answers `wait` with a fixed response.
class scripted_notification final : public fw::shown_notification {
public:
    explicit scripted_notification(fw::result<fw::notification_response> r) : response_(std::move(r)) {}
    fw::result<fw::notification_response> wait() override { return response_; }

private:
    fw::result<fw::notification_response> response_;
};

class fake_platform final : public fw::platform {
public:
    fw::result<std::shared_ptr<fw::window>> create_window(const fw::window_config& config, fw::webview_host& h) override {
        // Only borrowed, and replaced by each new window, so with several windows run() passes on
        // the host of the last one.
        host = &h;
        created.push_back(config.label);
        windows.push_back(std::make_shared<fake_window>(config.label));
        return windows.back();
    }
    // The event loop: `on_ready`, then `while_running`, then posted work in order
    // until quit().
    int run(std::function<void()> on_ready) override {
        // Set before on_ready so that work posted during start-up already waits in the queue.
        running_ = true;
        on_ready();
        // The hook gets *host, so on_ready must have created a window by now.
        if (while_running) while_running(*host);
        // Unlike a real loop it also ends when the queue is empty, so a test that never calls
        // quit() still returns. Work posted by a queued function joins the end and runs in the
        // same loop.
        while (!quit_ && !queue_.empty()) {
            // Taken out of the queue before it runs, as it may post more work itself.
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            fn();
        }
        running_ = false;
        return code_;
    }
    void quit(int code) override {
        // The function that is running finishes first; whatever is still queued after it does not
        // run.
        code_ = code;
        quit_ = true;
    }
    void post(std::move_only_function<void()> fn) override {
        if (running_) queue_.push_back(std::move(fn));
        else fn();
    }
    // Inside the loop everything goes through the queue.
    bool on_main_thread() const override { return !running_; }

    fw::result<std::unique_ptr<fw::tray_icon>> create_tray(fw::tray_description desc) override {
        // Kept before the error is returned, so a test can inspect the description of a tray that
        // failed.
        tray = std::move(desc);
        if (tray_error) return fw::fail(*tray_error);
        return std::make_unique<fw::tray_icon>();
    }

    fw::result<std::unique_ptr<fw::shown_notification>> show_notification(const fw::notification_description& desc) override {
        std::scoped_lock lock(mutex);
        // Without a server nothing is recorded, whereas show_error fails only after the
        // description has been added to shown.
        if (!notification_server) return fw::fail("no notification server");
        shown.push_back(desc);
        if (show_error) return fw::fail(*show_error);
        return std::make_unique<scripted_notification>(response);
    }
    bool notifications_available() override { return notification_server; }

    void save_dialog(const fw::save_dialog_options& options, fw::window*,
                     std::function<void(fw::result<std::optional<std::filesystem::path>>)> done) override {
        dialogs.push_back(options);
        // The callback runs before save_dialog() returns, so callers must be ready for an answer
        // during the call.
        done(dialog_answer);
    }
    fw::result<void> open_url(const std::string& url) override {
        std::scoped_lock lock(mutex);
        opened.push_back(url);
        return {};
    }

    fw::result<std::optional<std::string>> secret_lookup(const std::string& key) override {
        // With secret_service off, the three secret calls fall through to the base class, so tests
        // see the behaviour of a platform that does not override them.
        if (!secret_service) return fw::platform::secret_lookup(key);
        std::scoped_lock lock(mutex);
        auto it = secrets.find(key);
        // A missing key is a success with an empty value, not an error.
        return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    fw::result<void> secret_store(const std::string& key, const std::string& value) override {
        if (!secret_service) return fw::platform::secret_store(key, value);
        std::scoped_lock lock(mutex);
        secrets[key] = value;
        return {};
    }
    fw::result<void> secret_clear(const std::string& key) override {
        if (!secret_service) return fw::platform::secret_clear(key);
        std::scoped_lock lock(mutex);
        // Erasing an unknown key does nothing and still succeeds.
        secrets.erase(key);
        return {};
    }

    std::vector<std::string> created;  // labels of the windows created, in order
    std::vector<std::shared_ptr<fake_window>> windows;
    fw::webview_host* host = nullptr;
    std::function<void(fw::webview_host&)> while_running;

    // Guards shown, opened and secrets inside the calls above. The other records are written
    // without it, and a test reading the guarded ones while other threads still run has to lock it
    // too.
    std::mutex mutex;
    std::optional<fw::tray_description> tray;
    std::optional<std::string> tray_error;
    bool notification_server = true;
    std::vector<fw::notification_description> shown;
    std::optional<std::string> show_error;
    fw::result<fw::notification_response> response = fw::notification_response::activated;
    // By default the dialog succeeds but holds no path; an error has to be set explicitly.
    fw::result<std::optional<std::filesystem::path>> dialog_answer = std::optional<std::filesystem::path>{};
    std::vector<fw::save_dialog_options> dialogs;
    std::vector<std::string> opened;
    bool secret_service = false;
    std::map<std::string, std::string> secrets;

private:
    std::deque<std::move_only_function<void()>> queue_;
    bool running_ = false;
    bool quit_ = false;
    int code_ = 0;
};

}  // namespace orv::test
