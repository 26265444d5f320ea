#pragma once
// A fake application and platform: records what the desktop code asks of the
// window, the tray and the notification service, and runs posted work at once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/platform.hpp"

namespace orv::test {

class fake_window final : public fw::window {
public:
    const std::string& label() const override { return label_; }
    fw::result<void> show() override { return step("show"); }
    fw::result<void> hide() override { return step("hide"); }
    fw::result<void> unminimize() override { return step("unminimize"); }
    fw::result<void> set_focus() override { return step("set_focus"); }
    bool is_focused() const override { return false; }
    bool is_visible() const override { return true; }
    bool is_minimized() const override { return false; }
    std::pair<int, int> inner_size() const override { return {1200, 800}; }
    fw::result<void> set_badge_count(std::optional<std::int64_t>) override { return {}; }
    fw::result<void> set_overlay_icon(const std::optional<fw::rgba_image>&) override { return {}; }
    void call_page(std::uint32_t, const fw::json&) override {}

    std::vector<std::string> calls;
    bool failing = false;  // every step fails

private:
    fw::result<void> step(const char* name) {
        calls.emplace_back(name);
        if (failing) return fw::fail(std::string(name) + " failed");
        return {};
    }
    std::string label_ = "main";
};

class scripted_notification final : public fw::shown_notification {
public:
    explicit scripted_notification(fw::result<fw::notification_response> r) : response_(std::move(r)) {}
    fw::result<fw::notification_response> wait() override { return response_; }
    void stop_waiting() override {}

private:
    fw::result<fw::notification_response> response_;
};

class fake_platform final : public fw::platform {
public:
    fw::result<std::shared_ptr<fw::window>> create_window(const fw::window_config&, fw::webview_host&) override {
        return fw::fail("not in tests");
    }
    int run(std::function<void()>) override { return 0; }
    void quit(int) override {}
    void post(std::move_only_function<void()> fn) override { fn(); }
    bool on_main_thread() const override { return true; }
    void set_default_window_icon(const fw::rgba_image&) override {}
    fw::result<std::unique_ptr<fw::tray_icon>> create_tray(fw::tray_description desc) override {
        tray = std::move(desc);
        if (tray_error) return fw::fail(*tray_error);
        return std::make_unique<fw::tray_icon>();
    }
    fw::result<std::unique_ptr<fw::shown_notification>> show_notification(const fw::notification_description& desc) override {
        std::scoped_lock lock(mutex);
        shown.push_back(desc);
        if (show_error) return fw::fail(*show_error);
        return std::make_unique<scripted_notification>(response);
    }
    bool notifications_available() override { return true; }
    void save_dialog(const fw::save_dialog_options&, fw::window*,
                     std::function<void(fw::result<std::optional<std::filesystem::path>>)>) override {}
    fw::result<void> open_url(const std::string&) override { return {}; }

    std::optional<fw::tray_description> tray;
    std::optional<std::string> tray_error;
    std::mutex mutex;
    std::vector<fw::notification_description> shown;
    std::optional<std::string> show_error;
    fw::result<fw::notification_response> response = fw::notification_response::activated;
};

class fake_app final : public fw::app {
public:
    fake_app() { ctx_.config.identifier = "com.orvendal.app"; }

    const fw::context& ctx() const override { return ctx_; }
    const fw::base_dirs& dirs() const override { return dirs_; }
    fw::platform& native() override { return platform; }
    void post(std::move_only_function<void()> fn) override {
        std::scoped_lock lock(mutex_);
        fn();
    }
    void exit(int code) override { exit_codes.push_back(code); }
    std::shared_ptr<fw::window> get_window(std::string_view label) override {
        return label == "main" ? main : nullptr;
    }
    void emit(std::string_view event, const fw::json& payload) override {
        {
            std::scoped_lock lock(mutex_);
            emitted.emplace_back(std::string(event), payload);
        }
        cv_.notify_all();
    }
    std::uint32_t listen(std::string, std::function<void(const fw::json&)>) override { return 0; }
    void unlisten(std::uint32_t) override {}
    std::uint32_t listen_page(std::string, fw::page_callback) override { return 0; }
    void unlisten_page(std::uint32_t) override {}
    void call_page(const fw::page_callback&, fw::json) override {}
    fw::state_registry& state() override { return state_; }
    fw::resource_table& resources() override { std::abort(); }
    fw::permission_authority& authority() override { std::abort(); }

    // Waits (bounded) until `n` events were emitted.
    bool wait_for_emits(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return emitted.size() >= n; });
    }

    fake_platform platform;
    std::shared_ptr<fake_window> main = std::make_shared<fake_window>();
    std::vector<int> exit_codes;
    std::vector<std::pair<std::string, fw::json>> emitted;

private:
    fw::context ctx_;
    fw::base_dirs dirs_;
    fw::state_registry state_;
    std::recursive_mutex mutex_;
    std::condition_variable_any cv_;
};

}  // namespace orv::test
