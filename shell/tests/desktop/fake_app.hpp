/*
 * Lets a test drive desktop code without a running application and read back its effects. Posted
 * work runs inside the call itself, and emitted events land in a list under the mutex. A test that
 * expects an event from another thread waits on the condition variable before it reads that list.
 * Listening is a stub, so an emitted event reaches no handler, and asking for resources or
 * authority aborts the test process.
 */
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
#include "support/fakes.hpp"

namespace orv::test {

class fake_app final : public fw::app {
public:
    fake_app() { ctx_.config.identifier = "com.orvendal.app"; }

    const fw::context& ctx() const override { return ctx_; }
    const fw::base_dirs& dirs() const override { return dirs_; }
    fw::platform& native() override { return platform; }
    void post(std::move_only_function<void()> fn) override {
        // Work posted from several threads runs one piece at a time. The mutex is recursive
        // because that work may itself call emit, which locks it again.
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
        // Returns false after five seconds. Inside posted work the wait would release only one of
        // two holds on the mutex, so other threads could not emit.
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
