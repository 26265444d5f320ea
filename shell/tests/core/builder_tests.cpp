/*
 * Drives the application builder from plugin setup to exit on a fake platform, with no real
 * window. Plugins write their setup and exit into a log owned by the test, and the order of that
 * log is what the tests compare. Code that must act while the application runs goes into the
 * platform's while_running hook; it reaches the application through a pointer that the setup hook
 * fills in, so setup has to come first. What the page would have received is read afterwards from
 * the fake window's recorded calls.
 */
#include "framework/builder.hpp"

#include <gtest/gtest.h>

#include "framework/platform.hpp"
#include "support/fakes.hpp"

using namespace orv;
using orv::test::fake_platform;

namespace {

// Holds the log by reference, so the vector has to be declared before the builder and outlive
// everything built from it. Several plugins share one log, which makes their relative order
// visible.
class recording_plugin final : public fw::plugin {
public:
    recording_plugin(std::string name, std::vector<std::string>& log, bool fail = false)
        : name_(std::move(name)), log_(log), fail_(fail) {}
    std::string_view name() const override { return name_; }
    fw::result<void> setup(fw::app&) override {
        // Logged before the failure check, so a plugin that fails still shows up in the log as
        // having been tried.
        log_.push_back(name_);
        if (fail_) return fw::fail("no lock");
        return {};
    }
    void register_commands(fw::command_registry& registry) override {
        // Hands its arguments straight back. In these tests it serves as a plugin command that
        // must be refused before it runs.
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

// The smallest context the tests need: one window labelled main and a permission table with no
// entries, so plugin commands have nothing that would allow them.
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
    // The message names the plugin and keeps its own reason after the colon.
    EXPECT_EQ(built.error().message, "plugin sql failed to set up: no lock");
    EXPECT_EQ(log, (std::vector<std::string>{"single-instance", "sql"})) << "nothing after the failing plugin";
}

TEST(Builder, RunsWindowsSetupCommandsEventsAndExit) {
    std::vector<std::string> log;
    auto native = std::make_unique<fake_platform>();
    // Ownership moves into the builder below, so a plain pointer is kept to inspect the fake
    // later. It stays usable for as long as the built application lives.
    auto* platform = native.get();
    std::vector<std::string> replies;
    fw::app* application = nullptr;
    platform->while_running = [&](fw::webview_host& host) {
        // The caller for all three messages: window and page both main, on the shell's own origin.
        const fw::caller from{"main", "main", "orvendal://localhost", true};
        // The three messages are answered in the order they are sent, and the checks below rely on
        // it: replies[0] is the command's value, replies[1] the parse error and replies[2] the
        // refusal.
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
            // Records whether the main window already exists when the hook runs; the expected log
            // requires that it does.
            log.push_back(a.get_window("main") ? "setup after window" : "setup without window");
            // Window main, callback 7, document 0. The emit with n 1 falls while this listener is
            // registered and the one with n 2 comes after unlisten_page, so a single page call is
            // expected.
            const auto id = a.listen_page("ping", {"main", 7, 0});
            a.emit("ping", fw::json{{"n", 1}});
            a.unlisten_page(id);
            a.emit("ping", fw::json{{"n", 2}});
            application = &a;
            return {};
        });
    auto built = b.build(test_context(), std::move(native));
    ASSERT_TRUE(built) << built.error().message;
    // The result of run is the code passed to exit in the hook above, here 0.
    EXPECT_EQ((*built)->run([](fw::app&, const fw::run_event&) {}), 0);

    EXPECT_EQ(platform->created, std::vector<std::string>{"main"});
    EXPECT_EQ(log, (std::vector<std::string>{"first", "setup after window", "first:exit"}));
    const auto& page_calls = platform->windows.at(0)->page_calls;
    ASSERT_EQ(page_calls.size(), 1u) << "only the event emitted while listening";
    EXPECT_EQ(page_calls[0].callback, 7u);
    // An event reaches the page in an envelope: its name under event and the emitted value under
    // payload.
    EXPECT_EQ(page_calls[0].payload["payload"], (fw::json{{"n", 1}}));
    EXPECT_EQ(page_calls[0].payload["event"], "ping");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], R"({"ok":{"got":1}})");
    EXPECT_EQ(replies[1], R"({"err":"malformed bridge message"})");
    EXPECT_NE(replies[2].find("not allowed"), std::string::npos) << replies[2];
}

TEST(BuilderDeathTest, SetupHookFailureEndsWith101) {
    // The statement runs in a child process, which has to end itself with code 101 and print text
    // matching the pattern. If build returned an error instead, the statement would simply finish
    // and the test would fail.
    EXPECT_EXIT(
        {
            fw::builder b;
            b.setup([](fw::app&) -> fw::result<void> { return fw::fail("no tray"); });
            auto built = b.build(test_context(), std::make_unique<fake_platform>());
            if (built) (*built)->run([](fw::app&, const fw::run_event&) {});
        },
        testing::ExitedWithCode(101), "setting up the application failed: .*no tray");
}

// Callback numbers repeat after a reload, so a number alone cannot tell which page it belongs to.
// The document number in each target settles that, and targets of document 0 must not reach
// document 1.
TEST(Builder, ANewDocumentDropsTheOldPagesListenersAndChannels) {
    auto native = std::make_unique<fake_platform>();
    auto* platform = native.get();
    fw::app* application = nullptr;
    platform->while_running = [&](fw::webview_host& host) {
        auto& main = *platform->windows.at(0);
        application->listen_page("ping", {"main", 7, 0});
        application->call_page({"main", 3, 0}, fw::json("old channel, old page"));
        // A reload: the new document numbers its callbacks from 1 again.
        main.document_number = 1;
        host.on_document_committed(main);
        application->emit("ping", fw::json("after the reload"));
        application->call_page({"main", 3, 0}, fw::json("old channel, new page"));
        // Callback 7 again, as before the reload, but for document 1. If the old listener had
        // survived, the emit above or the one below would add an extra call.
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

    const auto& page_calls = platform->windows.at(0)->page_calls;
    // Just the two calls addressed to document 1 are left. Even the channel call made before the
    // reload is not expected here, since its target names document 0.
    ASSERT_EQ(page_calls.size(), 2u);
    EXPECT_EQ(page_calls[0].callback, 7u);
    EXPECT_EQ(page_calls[0].payload["payload"], "to the new page");
    EXPECT_EQ(page_calls[1].callback, 4u);
    EXPECT_EQ(page_calls[1].payload, "new channel");
}
