#include "framework/builder.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "framework/platform.hpp"

using namespace orv;

namespace {

struct page_call {
    std::uint32_t callback;
    fw::json payload;
};

class fake_window final : public fw::window {
public:
    explicit fake_window(std::string label, std::vector<page_call>& calls) : label_(std::move(label)), calls_(calls) {}
    const std::string& label() const override { return label_; }
    fw::result<void> show() override { return {}; }
    fw::result<void> hide() override { return {}; }
    fw::result<void> unminimize() override { return {}; }
    fw::result<void> set_focus() override { return {}; }
    bool is_focused() const override { return true; }
    bool is_visible() const override { return true; }
    bool is_minimized() const override { return false; }
    std::pair<int, int> inner_size() const override { return {1200, 800}; }
    fw::result<void> set_badge_count(std::optional<std::int64_t>) override { return {}; }
    fw::result<void> set_overlay_icon(const std::optional<fw::rgba_image>&) override { return {}; }
    void call_page(std::uint32_t callback_id, const fw::json& payload) override { calls_.push_back({callback_id, payload}); }
    std::uint64_t document() const override { return document_; }
    std::uint64_t document_ = 0;

private:
    std::string label_;
    std::vector<page_call>& calls_;
};

// Runs posted work in order on the test's thread; the "event loop" ends at quit.
class fake_platform final : public fw::platform {
public:
    std::vector<std::string> created;
    std::vector<page_call> page_calls;
    std::vector<std::shared_ptr<fake_window>> windows;
    fw::webview_host* host = nullptr;
    std::function<void(fw::webview_host&)> while_running;

    fw::result<std::shared_ptr<fw::window>> create_window(const fw::window_config& config,
                                                          fw::webview_host& h) override {
        host = &h;
        created.push_back(config.label);
        windows.push_back(std::make_shared<fake_window>(config.label, page_calls));
        return windows.back();
    }
    int run(std::function<void()> on_ready) override {
        on_ready();
        if (while_running) while_running(*host);
        while (!quit_ && !queue_.empty()) {
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            fn();
        }
        return code_;
    }
    void quit(int code) override {
        code_ = code;
        quit_ = true;
    }
    void post(std::move_only_function<void()> fn) override { queue_.push_back(std::move(fn)); }
    bool on_main_thread() const override { return false; }  // everything goes through the queue
    void drain() {
        while (!queue_.empty()) {
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            fn();
        }
    }
    fw::result<std::unique_ptr<fw::tray_icon>> create_tray(fw::tray_description) override { return fw::fail("no tray"); }
    fw::result<std::unique_ptr<fw::shown_notification>> show_notification(const fw::notification_description&) override {
        return fw::fail("none");
    }
    bool notifications_available() override { return false; }
    void save_dialog(const fw::save_dialog_options&, fw::window*,
                     std::function<void(fw::result<std::optional<std::filesystem::path>>)> done) override {
        done(std::optional<std::filesystem::path>{});
    }
    fw::result<void> open_url(const std::string&) override { return {}; }

private:
    std::deque<std::move_only_function<void()>> queue_;
    bool quit_ = false;
    int code_ = 0;
};

class recording_plugin final : public fw::plugin {
public:
    recording_plugin(std::string name, std::vector<std::string>& log, bool fail = false)
        : name_(std::move(name)), log_(log), fail_(fail) {}
    std::string_view name() const override { return name_; }
    fw::result<void> setup(fw::app&) override {
        log_.push_back(name_);
        if (fail_) return fw::fail("no lock");
        return {};
    }
    void register_commands(fw::command_registry& registry) override {
        registry.add("echo", fw::sync([](const fw::request& r) -> fw::result<fw::response> { return r.args; }));
    }
    void on_run_event(fw::app&, const fw::run_event& e) override {
        if (e.kind == fw::run_event_kind::exit) log_.push_back(name_ + ":exit");
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool fail_;
};

fw::context test_context() {
    fw::context ctx;
    ctx.config.identifier = "com.orvendal.test";
    fw::window_config main;
    main.label = "main";
    ctx.config.windows.push_back(main);
    ctx.permissions = std::make_shared<const fw::permission_table>();
    return ctx;
}

}  // namespace

TEST(Builder, SetsUpPluginsInOrderAndStopsAtTheFirstFailure) {
    std::vector<std::string> log;
    fw::builder b;
    b.plugin(std::make_unique<recording_plugin>("single-instance", log))
        .plugin(std::make_unique<recording_plugin>("sql", log, true))
        .plugin(std::make_unique<recording_plugin>("fs", log));
    auto built = b.build(test_context(), std::make_unique<fake_platform>());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "plugin sql failed to set up: no lock");
    EXPECT_EQ(log, (std::vector<std::string>{"single-instance", "sql"})) << "nothing after the failing plugin";
}

TEST(Builder, RunsWindowsSetupCommandsEventsAndExit) {
    std::vector<std::string> log;
    auto native = std::make_unique<fake_platform>();
    auto* platform = native.get();
    std::vector<std::string> replies;
    fw::app* application = nullptr;
    platform->while_running = [&](fw::webview_host& host) {
        const fw::caller from{"main", "main", "orvendal://localhost", true};
        host.on_ipc(from, R"({"cmd":"notify_message","args":{"n":1}})", [&](std::string r) { replies.push_back(r); });
        host.on_ipc(from, "not json", [&](std::string r) { replies.push_back(r); });
        // The empty capability refuses plugin commands even from the shell's own page.
        host.on_ipc(from, R"({"cmd":"plugin:first|echo","args":{}})", [&](std::string r) { replies.push_back(r); });
        application->exit(0);  // queued after the replies
    };
    fw::builder b;
    b.plugin(std::make_unique<recording_plugin>("first", log))
        .command("notify_message", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
                     return fw::json{{"got", r.args["n"]}};
                 }))
        .setup([&](fw::app& a) -> fw::result<void> {
            log.push_back(a.get_window("main") ? "setup after window" : "setup without window");
            const auto id = a.listen_page("ping", {"main", 7, 0});
            a.emit("ping", fw::json{{"n", 1}});
            a.unlisten_page(id);
            a.emit("ping", fw::json{{"n", 2}});
            application = &a;
            return {};
        });
    auto built = b.build(test_context(), std::move(native));
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ((*built)->run([](fw::app&, const fw::run_event&) {}), 0);

    EXPECT_EQ(platform->created, std::vector<std::string>{"main"});
    EXPECT_EQ(log, (std::vector<std::string>{"first", "setup after window", "first:exit"}));
    ASSERT_EQ(platform->page_calls.size(), 1u) << "only the event emitted while listening";
    EXPECT_EQ(platform->page_calls[0].callback, 7u);
    EXPECT_EQ(platform->page_calls[0].payload["payload"], (fw::json{{"n", 1}}));
    EXPECT_EQ(platform->page_calls[0].payload["event"], "ping");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], R"({"ok":{"got":1}})");
    EXPECT_EQ(replies[1], R"({"err":"malformed bridge message"})");
    EXPECT_NE(replies[2].find("not allowed"), std::string::npos) << replies[2];
}

TEST(BuilderDeathTest, SetupHookFailureEndsWith101) {
    EXPECT_EXIT(
        {
            fw::builder b;
            b.setup([](fw::app&) -> fw::result<void> { return fw::fail("no tray"); });
            auto built = b.build(test_context(), std::make_unique<fake_platform>());
            if (built) (*built)->run([](fw::app&, const fw::run_event&) {});
        },
        testing::ExitedWithCode(101), "setting up the application failed: .*no tray");
}

TEST(Builder, ANewDocumentDropsTheOldPagesListenersAndChannels) {
    auto native = std::make_unique<fake_platform>();
    auto* platform = native.get();
    fw::app* application = nullptr;
    platform->while_running = [&](fw::webview_host& host) {
        auto& main = *platform->windows.at(0);
        application->listen_page("ping", {"main", 7, 0});
        application->call_page({"main", 3, 0}, fw::json("old channel, old page"));
        // A reload: the new document numbers its callbacks from 1 again.
        main.document_ = 1;
        host.on_document_committed(main);
        application->emit("ping", fw::json("after the reload"));
        application->call_page({"main", 3, 0}, fw::json("old channel, new page"));
        application->listen_page("ping", {"main", 7, 1});
        application->emit("ping", fw::json("to the new page"));
        application->call_page({"main", 4, 1}, fw::json("new channel"));
        application->exit(0);
    };
    fw::builder b;
    b.setup([&](fw::app& a) -> fw::result<void> {
        application = &a;
        return {};
    });
    auto built = b.build(test_context(), std::move(native));
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ((*built)->run([](fw::app&, const fw::run_event&) {}), 0);

    ASSERT_EQ(platform->page_calls.size(), 2u);
    EXPECT_EQ(platform->page_calls[0].callback, 7u);
    EXPECT_EQ(platform->page_calls[0].payload["payload"], "to the new page");
    EXPECT_EQ(platform->page_calls[1].callback, 4u);
    EXPECT_EQ(platform->page_calls[1].payload, "new channel");
}
