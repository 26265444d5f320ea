// Fan-out, presence and closing, with fake sockets.
#include <gtest/gtest.h>

#include "hub.hpp"
#include "support.hpp"

namespace svc {
namespace {

// Checks which sockets the hub sends to, and when it closes them, using in-memory sockets that
// record instead of touching a network. The fixture joins two sockets for owner and one for admin
// in t1, plus an outsider in t2, then empties their records. Tests publish frames, change switches
// or apply an outcome's kicks, and afterwards read what each socket got, its delays and its closed
// flag. The fault switches count down as frames pass, so the order of publishing matters.
struct fake_socket : socket_sink {
    std::vector<json> got;
    std::vector<std::int64_t> delays; // of the frames sent later, in order
    bool closed = false;
    void send(std::shared_ptr<const std::string> f) override { got.push_back(json::parse(*f)); }
    // The delay is noted and the frame recorded at once, so tests need not wait and delayed frames
    // still show in got.
    void send_later(std::shared_ptr<const std::string> f, std::int64_t delay_ms) override {
        delays.push_back(delay_ms);
        send(std::move(f));
    }
    void close_after_flush() override { closed = true; }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& f : got) out.push_back(f["type"]);
        return out;
    }
};

class Hub : public ::testing::Test {
protected:
    void SetUp() override {
        s = test::make_service();
        owner = join("t1", "owner");
        owner2 = join("t1", "owner");
        admin = join("t1", "admin");
        outsider = join("t2", "outsider");
        // Joining can itself send frames to sockets already there. Clearing them lets each test
        // compare got exactly with what it caused.
        for (auto* f : {owner.get(), owner2.get(), admin.get(), outsider.get()}) f->got.clear();
    }
    std::shared_ptr<fake_socket> join(const std::string& team, const std::string& user) {
        auto f = std::make_shared<fake_socket>();
        s->hub->join(f, team, user);
        return f;
    }
    std::unique_ptr<service> s;
    std::shared_ptr<fake_socket> owner, owner2, admin, outsider;
};

TEST_F(Hub, FramesReachTheirAudienceOnly) {
    // An empty user list means the whole team, and the last field names a user to leave out. So a
    // reaches all of t1, b only admin, and c everyone in t1 except both of owner's sockets.
    s->hub->publish(outbound{"t1", {}, frame("a", {}), {}});
    s->hub->publish(outbound{"t1", {"admin"}, frame("b", {}), {}});
    s->hub->publish(outbound{"t1", {}, frame("c", {}), "owner"});
    EXPECT_EQ(owner->types(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(owner2->types(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(admin->types(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(outsider->got.empty());
}

TEST_F(Hub, DropFramesSkipsTheNextDeliveries) {
    s->flt.drop_frames = 2;
    // publish returns how many sockets it delivered to. The fault counts single deliveries, not
    // publishes: of three t1 sockets two are skipped, leaving 1, and the next frame reaches all 3.
    EXPECT_EQ(s->hub->publish(outbound{"t1", {}, frame("a", {}), {}}), 1u);
    EXPECT_EQ(s->flt.drop_frames, 0);
    EXPECT_EQ(s->hub->publish(outbound{"t1", {}, frame("b", {}), {}}), 3u);
}

TEST_F(Hub, PresenceChangesOnFirstAndLastSocketOfAUser) {
    auto extra = join("t1", "admin");
    EXPECT_TRUE(owner->got.empty()); // admin was online already
    s->hub->leave(owner2.get());
    EXPECT_TRUE(admin->got.empty()); // owner still has a socket
    s->hub->leave(owner.get());
    // Exactly one frame is expected: the first leave changed nothing for the team, and only the
    // last one makes owner offline.
    ASSERT_EQ(admin->got.size(), 1u);
    EXPECT_EQ(admin->got[0]["payload"]["user_id"], "owner");
    EXPECT_EQ(admin->got[0]["payload"]["online"], false);
    EXPECT_TRUE(admin->got[0]["payload"]["last_seen_at"].is_string());
    auto presence = test::call(*s, "GET", "/teams/t1/presence", nullptr, "admin").ans.body;
    EXPECT_EQ(presence["online"], json::array({"admin"}));
    EXPECT_TRUE(presence["last_seen"].contains("owner"));
}

TEST_F(Hub, SocketFaultsDropDuplicateAndDelayOnlyNewMessagesOfThatSocket) {
    // The list spans both teams in the order of joining, so entries 0 and 1 are owner's two
    // sockets.
    json sockets = s->hub->list();
    ASSERT_EQ(sockets.size(), 4u);
    const std::uint64_t first = sockets[0]["id"]; // owner's first socket
    EXPECT_EQ(sockets[0]["user_id"], "owner");
    // Each switch is used up by one message. Message 0 takes the drop, message 1 is sent twice,
    // and message 2 passes normally, giving 1, 1, 2.
    ASSERT_TRUE(s->hub->control_socket(first, {{"drop_new_message", 1}, {"duplicate_new_message", 1}}));
    // A delay is not used up: it holds for all three messages, hence three entries of 250. The
    // presence frame adds none, being of another type.
    ASSERT_TRUE(s->hub->control_socket(sockets[1]["id"], {{"delay_new_message_ms", 250}}));

    for (int i = 0; i < 3; ++i) s->hub->publish(outbound{"t1", {}, frame("new_message", {{"n", i}}), {}});
    s->hub->publish(outbound{"t1", {}, frame("presence", {}), {}});
    auto ns = [](const fake_socket& f) {
        // New messages are shown by their number and other frames by type, so one list reveals
        // both loss and order.
        std::vector<json> out;
        for (const auto& g : f.got) out.push_back(g["type"] == "new_message" ? g["payload"]["n"] : g["type"]);
        return out;
    };
    EXPECT_EQ(ns(*owner), (std::vector<json>{1, 1, 2, "presence"})); // first dropped, next doubled
    EXPECT_EQ(ns(*owner2), (std::vector<json>{0, 1, 2, "presence"}));
    EXPECT_EQ(owner2->delays, (std::vector<std::int64_t>{250, 250, 250}));
    EXPECT_EQ(ns(*admin), (std::vector<json>{0, 1, 2, "presence"}));
    EXPECT_EQ(s->hub->list()[0]["drop_new_message"], 0);

    EXPECT_EQ(s->hub->control_socket(first, {{"delay_new_message_ms", -1}}).error(), "delay_new_message_ms must be a non-negative integer");
    EXPECT_EQ(s->hub->control_socket(first, {{"loud", 1}}).error(), "unknown switch loud");
    // An id that matches no socket gives an empty error text, which sets it apart from a bad
    // switch, whose error says what is wrong.
    EXPECT_EQ(s->hub->control_socket(999, json::object()).error(), "");
    ASSERT_TRUE(s->hub->control_socket(first, {{"close", true}}));
    EXPECT_TRUE(owner->closed);
    EXPECT_FALSE(owner2->closed);
}

TEST_F(Hub, KicksCloseOnlyThatUsersSockets) {
    outcome o = no_content();
    // With the session left empty, the kick matches by team and user, so both of owner's sockets
    // close.
    o.kicks.push_back(kick{"t1", "owner", {}});
    s->hub->apply(o);
    EXPECT_TRUE(owner->closed);
    EXPECT_TRUE(owner2->closed);
    EXPECT_FALSE(admin->closed);
}

TEST_F(Hub, ASessionsKickClosesItsSocketsInEveryTeam) {
    auto a = std::make_shared<fake_socket>(), b = std::make_shared<fake_socket>(), other = std::make_shared<fake_socket>();
    // These sockets join directly because the fixture's join passes no session. The same user has
    // s1 in two teams and s2 in one of them.
    s->hub->join(a, "t1", "outsider", "s1");
    s->hub->join(b, "t2", "outsider", "s1");
    s->hub->join(other, "t2", "outsider", "s2");
    outcome o = no_content();
    // Only the session is given, so team and user do not narrow the match. The s2 socket stays
    // open though its user is the same.
    o.kicks.push_back(kick{{}, {}, "s1"});
    s->hub->apply(o);
    EXPECT_TRUE(a->closed);
    EXPECT_TRUE(b->closed);
    EXPECT_FALSE(other->closed);
    EXPECT_FALSE(owner->closed);
}

} // namespace
} // namespace svc
