// notify_message: argument checks, the identity rule, and what a response does.
#include <gtest/gtest.h>


#include "support/fake_app.hpp"
#include "lib/notify_message.hpp"

namespace fw = orv::fw;
using orv::test::fake_app;

namespace {

// Calls the command the way the router does and returns its one answer.
fw::result<fw::response> call(fake_app& app, fw::json args) {
    fw::request req;
    req.command = "notify_message";
    req.args = std::move(args);
    req.application = &app;
    std::optional<fw::result<fw::response>> answer;
    // The callback writes to a local by reference, so the answer has to come before the handler
    // returns.
    orv::notify_message_handler()(req, fw::responder([&](fw::result<fw::response> r) { answer = std::move(r); }));
    EXPECT_TRUE(answer.has_value()) << "synchronous: answered before returning";
    // A missing answer becomes an error result, so the callers' own checks fail instead of reading
    // an empty optional.
    return answer ? *answer : fw::fail("no answer");
}

// Each row breaks one argument and leaves the other two valid, so the name in the message can only
// come from the broken one. With title set to 5, the error has to hold title between backticks as
// well as the command's name.
TEST(notify_message, rejects_missing_or_mistyped_arguments_naming_them) {
    struct row {
        fw::json args;
        std::string arg;
    };
    for (const auto& [args, arg] : std::vector<row>{
             {{{"body", "b"}, {"target", 1}}, "title"},
             {{{"title", 5}, {"body", "b"}, {"target", 1}}, "title"},
             {{{"title", "t"}, {"target", 1}}, "body"},
             {{{"title", "t"}, {"body", fw::json::array()}, {"target", 1}}, "body"},
             {{{"title", "t"}, {"body", "b"}}, "target"},
         }) {
        fake_app app;
        auto r = call(app, args);
        ASSERT_FALSE(r.has_value()) << args.dump();
        EXPECT_NE(r.error().message.find("`" + arg + "`"), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find("notify_message"), std::string::npos) << r.error().message;
        // The arguments are checked before the platform is asked, so a refused call shows nothing.
        EXPECT_TRUE(app.platform.shown.empty());
    }
}

TEST(notify_message, a_click_emits_the_target_exactly_as_given) {
    // Null is a valid target as long as its key is there; a missing key is refused, as the last
    // row of the test above shows.
    for (const fw::json& target : {fw::json{{"channelId", "c1"}, {"messageId", "m9"}}, fw::json(42), fw::json(nullptr),
                                   fw::json::array({1, "x"})}) {
        fake_app app;
        auto r = call(app, {{"title", ""}, {"body", ""}, {"target", target}});
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(std::get<fw::json>(*r), fw::json(nullptr));
        // The event may arrive from another thread after the command has answered, so it is
        // awaited before the list is indexed.
        ASSERT_TRUE(app.wait_for_emits(1));
        EXPECT_EQ(app.events[0].event, "notification-clicked");
        EXPECT_EQ(app.events[0].payload, target);
        // The vectors compare in order: show comes first and focus last.
        EXPECT_EQ(app.main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
        std::scoped_lock lock(app.platform.mutex);
        ASSERT_EQ(app.platform.shown.size(), 1u);
        EXPECT_EQ(app.platform.shown[0].summary, "");
        EXPECT_TRUE(app.platform.shown[0].click_back);
    }
}

TEST(on_notification_response, only_a_plain_activation_acts) {
    for (auto response : {fw::notification_response::dismissed, fw::notification_response::activated_with_argument}) {
        fake_app app;
        orv::on_notification_response(app, fw::json("t"), response);
        EXPECT_TRUE(app.events.empty());
        EXPECT_TRUE(app.main->calls.empty());
    }
}

TEST(notification_worker, failures_go_to_stderr_and_emit_nothing) {
    struct row {
        std::optional<std::string> show_error;
        fw::result<fw::notification_response> response;
        std::string line;
    };
    // In the first row the response would be an activation, yet no event may follow: the worker
    // has to stop at the failed show. In the second the show succeeds and waiting for the response
    // fails.
    for (const auto& [show_error, response, line] : std::vector<row>{
             {"no server", fw::notification_response::activated, "orvendal: notification failed: no server\n"},
             {std::nullopt, fw::fail("gone"), "orvendal: notification response failed: gone\n"},
         }) {
        fake_app app;
        app.platform.show_error = show_error;
        app.platform.response = response;
        testing::internal::CaptureStderr();
        // Runs on the test's own thread, so the captured text is complete afterwards. It has to
        // match whole; a second report would fail the test.
        orv::notification_worker({"t", "b", std::nullopt, true}, app, fw::json(1));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_TRUE(app.events.empty());
    }
}

TEST(notification_identity, follows_the_packaged_build_setting) {
    // Without the flag there is no identity at all, rather than an empty one.
    EXPECT_FALSE(orv::notification_identity(false, "com.orvendal.app").has_value());
    EXPECT_EQ(orv::notification_identity(true, "com.orvendal.app"), std::optional<std::string>("com.orvendal.app"));
}

}  // namespace
