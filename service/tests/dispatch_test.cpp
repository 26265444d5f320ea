// The two dispatch points without sockets: HTTP requests through `serve` (control API
// guards, hostile input) and socket frames through `handle_frame` (membership, sessions).
#include <gtest/gtest.h>

#include "auth.hpp"
#include "dispatch.hpp"
#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

// Given to both test::sign_in and serve as the current time, so a token issued in a test is still
// valid when it is used.
constexpr std::int64_t t0 = 1'800'000'000'000;

// Builds an HTTP/1.1 request, which Beast writes as 11. The body has to be set before
// prepare_payload, which takes Content-Length from it.
http_request make_request(http::verb method, const std::string& target, const json& body = nullptr,
                          const std::string& origin = {}) {
    http_request req{method, target, 11};
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (!body.is_null()) req.body() = body.dump();
    req.prepare_payload();
    return req;
}

json served(service& s, http_request req, bool loopback = true) {
    std::int64_t delay = 0;
    // The peer's address and its loopback flag are passed together, as the control API is open to
    // local peers only. The delay is dropped here; the history test calls serve itself to read it.
    auto res = serve(std::move(req), s, peer_info{loopback ? "127.0.0.1" : "10.1.1.1", loopback}, t0, delay);
    json out{{"status", res.result_int()}};
    // Parsing without exceptions: a body that is not JSON becomes a discarded value and fails the
    // comparison instead of throwing out of the test.
    out["body"] = res.body().empty() ? json(nullptr) : json::parse(res.body(), nullptr, false);
    return out;
}

TEST(Control, RefusesBrowserPagesAndRemotePeers) {
    auto s = test::make_service();
    s->control_enabled = true;
    const json faults{{"drop_pongs", true}};
    // Any of the origins tried is refused, even one on localhost and the literal "null" that
    // browsers send for pages without an origin of their own. The same request passes below when
    // it has no Origin header and comes from loopback.
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/faults", faults, "http://localhost:5173"))["status"], 403);
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/faults", faults, "null"))["status"], 403);
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/faults", faults), false)["status"], 403);
    // The refusals must come before the body is applied, so the fault is still off after three of
    // them.
    EXPECT_FALSE(s->flt.drop_pongs);
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/faults", faults))["status"], 200);
    EXPECT_TRUE(s->flt.drop_pongs);
    s->control_enabled = false;
    // When the control API is switched off its routes answer 404, as if they did not exist, even
    // to a local peer.
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/reset"))["status"], 404);
}

TEST(Control, HistoryDelayAppliesToMessageListingsOnly) {
    auto s = test::make_service();
    s->control_enabled = true;
    std::string token = test::sign_in(*s, "owner", t0)["token"];
    served(*s, make_request(http::verb::post, "/_control/faults", {{"history_delay_ms", 300}}));
    // serve does not wait itself but reports the delay through its last argument, so the test
    // reads a number and takes no time.
    auto delay_of = [&](const std::string& target) {
        auto req = make_request(http::verb::get, target);
        req.set(http::field::authorization, "Bearer " + token);
        std::int64_t delay = 0;
        serve(std::move(req), *s, peer_info{"127.0.0.1", true}, t0, delay);
        return delay;
    };
    EXPECT_EQ(delay_of("/teams/t1/channels/general/messages?limit=50"), 300);
    // A path under the same channel that is no message listing: the delay must not apply to
    // everything below a channel.
    EXPECT_EQ(delay_of("/teams/t1/channels/general/pins"), 0);
    EXPECT_EQ(delay_of("/teams/t1/channels"), 0);
}

TEST(Control, AQuietDeletionSendsNoFrame) {
    auto s = test::make_service();
    s->control_enabled = true;
    struct sink : socket_sink {
        int frames = 0;
        void send(std::shared_ptr<const std::string>) override { ++frames; }
        void close_after_flush() override {}
    };
    auto watcher = std::make_shared<sink>();
    s->hub->join(watcher, "t1", "admin");
    // Joining may send frames of its own, so the count starts again just before the deletion.
    watcher->frames = 0;
    const std::string id = s->st.channels.at("general").messages.rbegin()->second.id;
    auto out = served(*s, make_request(http::verb::post, "/_control/act",
                                       {{"as", "owner"}, {"action", "delete_quietly"}, {"channel_id", "general"}, {"message_id", id}}));
    // The inner status is that of the action; the HTTP answer around it has its own.
    EXPECT_EQ(out["body"]["status"], 204) << out.dump();
    // The message must really be gone from the store; otherwise the absence of frames would prove
    // nothing.
    EXPECT_EQ(s->st.channels.at("general").find(id), nullptr);
    EXPECT_EQ(watcher->frames, 0);
}

TEST(Control, SocketsAreListedAndChangedByNumber) {
    auto s = test::make_service();
    s->control_enabled = true;
    struct sink : socket_sink {
        void send(std::shared_ptr<const std::string>) override {}
        void close_after_flush() override {}
    };
    auto one = std::make_shared<sink>();
    s->hub->join(one, "t1", "admin");
    auto listed = served(*s, make_request(http::verb::get, "/_control/sockets"));
    ASSERT_EQ(listed["body"]["sockets"].size(), 1u);
    // The number is taken from the listing, since the service assigns it and the test should not
    // assume where counting starts.
    const std::string n = std::to_string(listed["body"]["sockets"][0]["id"].get<std::uint64_t>());
    auto changed = served(*s, make_request(http::verb::post, "/_control/sockets/" + n, {{"drop_new_message", 2}}));
    EXPECT_EQ(changed["body"]["drop_new_message"], 2);
    // A number that no socket has gives 404, while a target that is no number, or a value of the
    // wrong type, gives 400.
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/sockets/77", json::object()))["status"], 404);
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/sockets/x", json::object()))["status"], 400);
    EXPECT_EQ(served(*s, make_request(http::verb::post, "/_control/sockets/" + n, {{"close", "yes"}}))["status"], 400);
}

struct control_case {
    const char* name;
    json act;
    unsigned status; // of the action, inside the 200 answer
};

class ControlActs : public ::testing::TestWithParam<control_case> {};

TEST_P(ControlActs, AnswerWithoutEndingTheService) {
    auto s = test::make_service();
    s->control_enabled = true;
    auto out = served(*s, make_request(http::verb::post, "/_control/act", GetParam().act));
    // Outer and inner status are separate: the control request itself succeeds with 200 even when
    // the action inside it is refused.
    ASSERT_EQ(out["status"], 200) << out.dump();
    EXPECT_EQ(out["body"]["status"], GetParam().status) << out.dump();
}

// The refused rows each carry one value of the wrong type. The valid presence row differs from the
// first only in online being true, which shows that the type causes the 400. gtest builds test
// names from the row names, so these may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlActs,
    ::testing::Values(
        control_case{"presence_online_text", {{"as", "admin"}, {"action", "presence"}, {"team_id", "t1"}, {"online", "yes"}}, 400},
        control_case{"presence_online", {{"as", "admin"}, {"action", "presence"}, {"team_id", "t1"}, {"online", true}}, 200},
        control_case{"delete_force_number", {{"as", "owner"}, {"action", "delete_message"}, {"channel_id", "general"}, {"message_id", "m1"}, {"force", 1}}, 400},
        control_case{"emoji_object", {{"as", "owner"}, {"action", "react"}, {"channel_id", "general"}, {"message_id", "m1"}, {"emoji", {{"a", 1}}}}, 400},
        control_case{"seq_text", {{"as", "owner"}, {"action", "read_marker"}, {"channel_id", "general"}, {"seq", "1"}}, 400},
        control_case{"unknown_action", {{"as", "owner"}, {"action", 7}}, 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Serve, HostileBodiesAreAnsweredNotFatal) {
    auto s = test::make_service();
    std::string token = test::sign_in(*s, "owner", t0)["token"];
    auto with_token = [&](http_request req) {
        req.set(http::field::authorization, "Bearer " + token);
        return served(*s, std::move(req));
    };
    auto deep = make_request(http::verb::post, "/teams/t1/channels/general/messages");
    // Every bracket is closed, so the text is well-formed JSON and has to be refused for its
    // depth. The body is replaced after make_request, so prepare_payload must run again to correct
    // Content-Length.
    deep.body() = std::string(100'000, '[') + std::string(100'000, ']');
    deep.prepare_payload();
    EXPECT_EQ(with_token(std::move(deep))["body"]["code"], "invalid_json");
    // The escapes decode to the bytes FF and FE, which can never occur in UTF-8. The JSON library
    // throws when it dumps such a string, so the value must be refused before it gets into an
    // answer.
    auto bad_utf8 = make_request(http::verb::get, "/teams/t1/mentions?kind=%FF%FE");
    EXPECT_EQ(with_token(std::move(bad_utf8))["status"], 400);
}

TEST(Sockets, UpgradesWithForgedTokensAreRefused) {
    auto s = test::make_service();
    // The headers are valid JSON of the wrong shape: alg as a number, alg as an object, and an
    // array in place of the object. Expiry is 60 s ahead, so the 401 cannot come from an expired
    // token.
    for (const json& header : {json{{"alg", 1}}, json{{"alg", json::object()}}, json::array()}) {
        std::string token = auth::base64url_encode(header.dump()) + "." +
                            auth::base64url_encode(json{{"sub", "owner"}, {"sid", "s"}, {"exp", t0 / 1000 + 60}}.dump()) + ".AAAA";
        auto who = admit_socket(make_request(http::verb::get, "/ws/team/t1?token=" + url_encode(token)), *s, t0);
        ASSERT_FALSE(who);
        EXPECT_EQ(who.error().ans.status, 401u);
    }
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        s = test::make_service();
        login = test::sign_in(*s, "member", t0);
        // Goes through the same admission as an upgrade request, so the identity kept in socket is
        // one the service made itself. A failed ASSERT here also skips the test's body.
        auto who = admit_socket(
            make_request(http::verb::get, "/ws/team/t1?token=" + url_encode(login["token"].get<std::string>())), *s, t0);
        ASSERT_TRUE(who);
        socket = *who;
    }
    std::vector<json> send(const json& f) { return handle_frame(f.dump(), *s, socket, t0); }
    // Returns null when the message was accepted, as the sender then gets no direct reply; a
    // refusal comes back as an error frame.
    json send_message(const std::string& channel, const std::string& temp_id) {
        auto replies = send({{"type", "send_message"},
                             {"payload", {{"channel_id", channel}, {"content", "hi"}, {"temp_id", temp_id}}}});
        return replies.empty() ? json() : replies[0];
    }

    std::unique_ptr<service> s;
    json login;
    socket_identity socket;
};

TEST_F(Frames, PingsAnswerAndMalformedFramesGetAnErrorFrame) {
    EXPECT_EQ(send({{"type", "ping"}, {"attentive", true}}), (std::vector<json>{json{{"type", "pong"}}}));
    // In turn: no JSON, JSON that is not an object, a type that is not a string, and a thousand
    // braces never closed. Each must give exactly one error frame.
    for (const std::string& text : std::vector<std::string>{"not json", "[]", "{\"type\": 5}", std::string(1000, '{')}) {
        auto replies = handle_frame(text, *s, socket, t0);
        ASSERT_EQ(replies.size(), 1u) << text;
        EXPECT_EQ(replies[0]["type"], "error");
    }
    EXPECT_EQ(send({{"type", "shout"}})[0]["payload"]["code"], "bad_request");
}

TEST_F(Frames, AChannelMemberRemovedStopsPostingAndReceiving) {
    EXPECT_TRUE(send_message("general", "local-1").is_null()); // stored and broadcast
    ASSERT_EQ(test::call(*s, "POST", "/teams/t1/channels/side/members", {{"user_id", "member"}}, "member").ans.status, 200u);
    EXPECT_TRUE(send_message("side", "local-2").is_null());
    ASSERT_EQ(test::call(*s, "DELETE", "/teams/t1/channels/side/members/member", nullptr, "admin").ans.status, 204u);
    // The identity in socket dates from before the removal, so membership has to be checked for
    // each frame and not just at admission.
    auto refused = send_message("side", "local-3");
    EXPECT_EQ(refused["payload"]["code"], "not_member");
    // The refusal repeats the client's own temp_id, which lets it tell which of its pending
    // messages failed.
    EXPECT_EQ(refused["payload"]["temp_id"], "local-3");
    // What others post there no longer reaches the member's sockets, and reading is refused.
    auto post = test::call(*s, "POST", "/teams/t1/channels/side/messages", {{"content", "after"}}, "admin");
    ASSERT_EQ(post.frames.size(), 1u);
    // The recipients are listed in the frame by user, so the member's absence from that list is
    // what keeps the message from their sockets.
    EXPECT_EQ(std::count(post.frames[0].users.begin(), post.frames[0].users.end(), "member"), 0);
    EXPECT_EQ(test::call(*s, "GET", "/teams/t1/channels/side/messages", nullptr, "member").ans.status, 403u);
    auto activity = send({{"type", "activity"}, {"payload", {{"channel_id", "side"}, {"kind", "typing"}, {"state", "start"}}}});
    EXPECT_EQ(activity.at(0)["type"], "error");
}

TEST_F(Frames, ASignedOutSessionsFramesAreRefused) {
    auto out = test::rest(*s, "POST", "/auth/logout", "", login["token"], t0);
    ASSERT_EQ(out.ans.status, 204u);
    // The socket was admitted while the session was valid; after logout its next frame is refused,
    // so the session too is checked for each frame.
    EXPECT_EQ(send_message("general", "local-9")["payload"]["code"], "unauthorized");
}

} // namespace
} // namespace svc
