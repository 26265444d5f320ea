// Calls: ringing, answering, outcomes and durations, the frames each party gets,
// the call log message, group calls, and the media server's join tokens.
#include <gtest/gtest.h>

#include "auth.hpp"
#include "routes/routes.hpp"
#include "support.hpp"

namespace svc {
namespace {

using test::call;

// Milliseconds since the epoch, while the times in the join tokens are seconds, hence the t0 /
// 1000 where claims are checked. Requests and sweeps take their time as an argument, so a timeout
// is reached by adding to t0, not by waiting.
constexpr std::int64_t t0 = 1'800'000'000'000;

// The media settings are what turns calls on: RefusalsTable clears the secret and gets 503. The
// tests here rely on them further, as the key comes back as the token's issuer, the secret checks
// its signature, and the URL is handed to the client as it stands.
std::unique_ptr<service> calls_service() {
    auto s = test::make_service();
    s->cfg.media_url = "wss://media.test";
    s->cfg.media_key = "key-1";
    s->cfg.media_secret = "secret-of-the-media-server";
    return s;
}

// Frames of an outcome as "type -> user,user" (empty list: the whole team or channel).
std::vector<std::string> frames(const outcome& out) {
    std::vector<std::string> list;
    for (const auto& f : out.frames) {
        std::string who;
        // Users are joined in the order the frame lists them, so comparisons on the result check
        // that order too: owner then member gives "call_ended -> owner,member", and the reverse
        // would not match.
        for (const auto& u : f.users) who += (who.empty() ? "" : ",") + u;
        list.push_back(f.frame["type"].get<std::string>() + " -> " + who);
    }
    return list;
}

// Places an audio call in t1 and returns the answer's body. It uses EXPECT, because gtest's ASSERT
// macros return without a value and cannot be used here; after a refusal the caller therefore goes
// on with the error body.
json start(service& s, const std::string& channel, const std::string& user, std::int64_t now = t0) {
    auto out = call(s, "POST", "/teams/t1/calls", json{{"channel_id", channel}, {"kind", "audio"}, {"device_id", "d1"}},
                    user, now);
    EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
    return out.ans.body;
}

// Takes the whole answer of a placed call, not the call object inside it. The team is fixed, so it
// suits only calls placed in t1: the id "c1" with "accept" gives "/teams/t1/calls/c1/accept".
std::string path(const json& answer, const std::string& op) {
    return "/teams/t1/calls/" + answer["call"]["id"].get<std::string>() + "/" + op;
}

TEST(Calls, ADirectCallRingsIsAnsweredAndEndsWithItsDurationAndALogMessage) {
    auto s = calls_service();
    auto placed = call(*s, "POST", "/teams/t1/calls",
                       json{{"channel_id", "dm"}, {"kind", "video"}, {"device_id", "laptop"}}, "owner", t0);
    ASSERT_EQ(placed.ans.status, 200u);
    // A reference into placed, which has to stay alive and unchanged for as long as c is read
    // below.
    const json& c = placed.ans.body["call"];
    EXPECT_EQ(c["state"], "ringing");
    EXPECT_EQ(c["callee_id"], "member");
    EXPECT_EQ(frames(placed), (std::vector<std::string>{"call_incoming -> member"}));

    // The token is signed with the media server's secret and names the room and the device.
    auto claims = auth::jwt_verify(placed.ans.body["livekit"]["token"].get<std::string>(), "secret-of-the-media-server",
                                   t0 / 1000);
    // The claims are dereferenced from here on, so the test has to stop if the signature or the
    // expiry check failed.
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["iss"], "key-1");
    EXPECT_EQ((*claims)["sub"], "owner:laptop");
    EXPECT_EQ((*claims)["video"]["room"], "call-" + c["id"].get<std::string>());
    EXPECT_EQ(placed.ans.body["livekit"]["url"], "wss://media.test");

    // Asked as the callee one second into the ring: a call that still rings for a user already
    // counts as their active call.
    auto active = call(*s, "GET", "/teams/t1/calls/active", nullptr, "member", t0 + 1000);
    EXPECT_EQ(active.ans.body["call"]["id"], c["id"]);

    // Answering at 5 s sets the start of the duration checked below.
    auto accepted = call(*s, "POST", path(placed.ans.body, "accept"), json{{"device_id", "phone"}}, "member", t0 + 5000);
    ASSERT_EQ(accepted.ans.status, 200u);
    EXPECT_EQ(accepted.ans.body["call"]["state"], "active");
    EXPECT_EQ(frames(accepted), (std::vector<std::string>{"call_accepted -> owner,member"}));
    // The frame goes to the callee as well as the caller, so the callee's other devices can see
    // from device_id which one answered.
    EXPECT_EQ(accepted.frames[0].frame["payload"]["device_id"], "phone");

    // Time counts from the answer and whole seconds are kept: 66'500 ms after placing less the
    // 5'000 ms of ringing is 61'500 ms, so 61. Counting from the placing would give 66.
    auto hung = call(*s, "POST", path(placed.ans.body, "hangup"), nullptr, "member", t0 + 5000 + 61'500);
    EXPECT_EQ(hung.ans.status, 204u);
    EXPECT_EQ(frames(hung), (std::vector<std::string>{"call_ended -> owner,member", "new_message -> owner,member"}));
    // The payload is compared as a whole, so a field added to call_ended fails here, unlike in the
    // tests that pick single fields.
    EXPECT_EQ(hung.frames[0].frame["payload"], (json{{"call_id", c["id"]}, {"outcome", "completed"}, {"duration_s", 61}}));
    const json& log = hung.frames[1].frame["payload"];
    EXPECT_EQ(log["kind"], "call");
    EXPECT_EQ(log["call"]["outcome"], "completed");
    EXPECT_EQ(log["call"]["duration_s"], 61);

    // Once ended, the call is nobody's active call, and a late answer gets 410 rather than the 404
    // an outsider gets for a call they cannot see.
    EXPECT_TRUE(call(*s, "GET", "/teams/t1/calls/active", nullptr, "owner", t0 + 70'000).ans.body["call"].is_null());
    EXPECT_EQ(call(*s, "POST", path(placed.ans.body, "accept"), json{{"device_id", "x"}}, "member", t0 + 70'000).ans.status,
              410u);
}

TEST(Calls, OutcomesOfACallThatNeverConnected) {
    struct row {
        const char* op;
        const char* who;
        std::int64_t after_ms;
        const char* outcome;
    };
    // Before the answer, a hangup by the caller counts as a cancel. The "active" row is no
    // operation on the call: it only reads, at 60 s, and that read alone must end the overdue ring
    // as missed, without a sweep.
    for (const auto& r : {row{"cancel", "owner", 1000, "cancelled"}, row{"decline", "member", 1000, "declined"},
                          row{"hangup", "owner", 1000, "cancelled"}, row{"active", "owner", 60'000, "missed"}}) {
        // A new service for each row, since every row ends its call and the next needs one that
        // still rings.
        auto s = calls_service();
        auto placed = start(*s, "dm", "owner");
        outcome out = std::string(r.op) == "active"
                          ? call(*s, "GET", "/teams/t1/calls/active", nullptr, r.who, t0 + r.after_ms)
                          : call(*s, "POST", path(placed, r.op), nullptr, r.who, t0 + r.after_ms);
        // The bound takes both kinds of success here, the 200 of the read and the 204 of an
        // operation without a body.
        ASSERT_LT(out.ans.status, 300u) << r.op;
        ASSERT_FALSE(out.frames.empty()) << r.op;
        EXPECT_EQ(out.frames[0].frame["type"], "call_ended") << r.op;
        EXPECT_EQ(out.frames[0].frame["payload"]["outcome"], r.outcome) << r.op;
        // Ringing time is not duration: even the missed call, 60 s old, reports 0.
        EXPECT_EQ(out.frames[0].frame["payload"]["duration_s"], 0) << r.op;
    }
}

// Two refusals that differ on purpose in shape: a busy callee gives a 200 with a call that has
// already ended, while a busy caller gets a 409 and no call at all.
TEST(Calls, ACalleeInAnotherCallIsBusyAndTheCallerGetsNoCredentials) {
    auto s = calls_service();
    start(*s, "general", "member"); // the callee sits in a group call
    auto out = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "dm"}, {"kind", "audio"}, {"device_id", "d"}},
                    "owner", t0);
    ASSERT_EQ(out.ans.status, 200u);
    EXPECT_EQ(out.ans.body["call"]["state"], "ended");
    EXPECT_EQ(out.ans.body["call"]["outcome"], "busy");
    // Without the livekit part the caller has no token, so nobody can wait in the room of a call
    // that is over.
    EXPECT_FALSE(out.ans.body.contains("livekit"));
    // And someone already in a call cannot place another.
    auto again = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "dm"}, {"kind", "audio"}, {"device_id", "d"}},
                      "member", t0);
    EXPECT_EQ(again.ans.status, 409u);
    EXPECT_EQ(again.ans.body["code"], "already_in_call");
}

TEST(Calls, AGroupCallIsJoinedAndLeftAndEndsWithTheLastOne) {
    auto s = calls_service();
    auto placed = start(*s, "general", "owner");
    // A group call has nobody to ring, so it is active from the moment it is placed, with the
    // caller as its first participant.
    EXPECT_EQ(placed["call"]["is_group"], true);
    EXPECT_EQ(placed["call"]["state"], "active");
    auto live = call(*s, "GET", "/teams/t1/calls/live?channel_id=general", nullptr, "member", t0);
    EXPECT_EQ(live.ans.body["call"]["id"], placed["call"]["id"]);

    auto joined = call(*s, "POST", path(placed, "join"), json{{"device_id", "d2"}}, "member", t0 + 1000);
    ASSERT_EQ(joined.ans.status, 200u);
    // The extra parentheses keep the preprocessor from splitting the braces at the comma into two
    // macro arguments. The order is that of joining.
    EXPECT_EQ(joined.ans.body["call"]["participant_ids"], (json{"owner", "member"}));
    // Updates go to the whole channel, not just to those in the call: admin and fresh never
    // joined, yet they are told.
    EXPECT_EQ(frames(joined), (std::vector<std::string>{"call_updated -> owner,admin,member,fresh"}));

    // The member is still in the call, so the first to leave produces an update and neither a
    // call_ended nor a log message.
    EXPECT_EQ(frames(call(*s, "POST", path(placed, "leave"), nullptr, "owner", t0 + 2000)),
              (std::vector<std::string>{"call_updated -> owner,admin,member,fresh"}));
    auto last = call(*s, "POST", path(placed, "leave"), nullptr, "member", t0 + 10'000);
    // The order is part of the check. call_ended goes to everyone who took part, including the
    // owner who left at 2 s; the channel then gets the ended state, and after it the log message.
    EXPECT_EQ(frames(last), (std::vector<std::string>{"call_ended -> owner,member",
                                                      "call_updated -> owner,admin,member,fresh",
                                                      "new_message -> owner,admin,member,fresh"}));
    EXPECT_EQ(last.frames[1].frame["payload"]["call"]["state"], "ended");
    // The log of the ended call counts everyone who took part, not who was left.
    EXPECT_EQ(last.frames[2].frame["payload"]["call"]["participant_ids"], (json{"owner", "member"}));
    // Asked with t0, which is earlier than the end at 10 s: the call is gone because it was ended,
    // whatever time the request carries.
    EXPECT_TRUE(call(*s, "GET", "/teams/t1/calls/live?channel_id=general", nullptr, "member", t0).ans.body["call"].is_null());
}

TEST(Calls, RefusalsTable) {
    auto s = calls_service();
    // The ring from owner to member that the path rows aim at. None of the rows may change it, as
    // they all share this one service.
    auto placed = start(*s, "dm", "owner");
    struct row {
        const char* method;
        std::string target;
        json body;
        const char* user;
        unsigned status;
    };
    // The first row shows the order of the checks: admin is not in dm, which alone gives 404 as in
    // the third row, but the missing device_id is found first and gives 400. For accept, the
    // caller gets 403 because they can see the call but not answer it, while an outsider gets 404.
    const row rows[] = {
        {"POST", "/teams/t1/calls", json{{"channel_id", "dm"}, {"kind", "audio"}}, "admin", 400},
        {"POST", "/teams/t1/calls", json{{"channel_id", "side"}, {"kind", "fax"}, {"device_id", "d"}}, "admin", 400},
        {"POST", "/teams/t1/calls", json{{"channel_id", "dm"}, {"kind", "audio"}, {"device_id", "d"}}, "admin", 404},
        {"POST", "/teams/t1/calls", json{{"channel_id", "archive"}, {"kind", "audio"}, {"device_id", "d"}}, "admin", 403},
        {"POST", "/teams/t2/calls", json{{"channel_id", "other"}, {"kind", "audio"}, {"device_id", "d"}}, "owner", 403},
        {"POST", path(placed, "accept"), json{{"device_id", "d"}}, "owner", 403},
        {"POST", path(placed, "accept"), json{{"device_id", "d"}}, "admin", 404},
        {"POST", path(placed, "decline"), nullptr, "owner", 403},
        {"POST", path(placed, "join"), json{{"device_id", "d"}}, "member", 403},
        {"GET", "/teams/t1/calls/live?channel_id=side", nullptr, "member", 404},
    };
    // Each request runs at t0, so the ring stays well short of its 60 s and no status comes from a
    // call that has timed out.
    for (const auto& r : rows)
        EXPECT_EQ(call(*s, r.method, r.target, r.body, r.user, t0).ans.status, r.status) << r.target << " " << r.user;

    EXPECT_EQ(call(*s, "GET", "/config", nullptr, "member", t0).ans.body["features"]["calls"], true);
    // The setting is changed on the running service, and both the feature flag and the placing of
    // calls must follow it at the next request.
    s->cfg.media_secret.clear();
    EXPECT_EQ(call(*s, "GET", "/config", nullptr, "member", t0).ans.body["features"]["calls"], false);
    // Admin belongs to general and is in no call, so nothing but the missing secret can refuse
    // this one.
    auto off = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                    "admin", t0);
    EXPECT_EQ(off.ans.status, 503u);
    EXPECT_EQ(off.ans.body["code"], "calls_unavailable");
}

TEST(Calls, AnUnansweredCallEndsOnTheTimerWithCallEndedToBothSides) {
    auto s = calls_service();
    start(*s, "dm", "owner");
    // The limit is inclusive: nothing happens at 59 s and the ring ends at 60 s. This call was
    // placed through test::call, and it outlasts the 30 s after which the sweep cancels the ring
    // of a signed-in device without a socket.
    EXPECT_TRUE(routes::sweep_calls(s->st, t0 + 59'000).frames.empty());
    auto swept = routes::sweep_calls(s->st, t0 + 60'000);
    ASSERT_FALSE(swept.frames.empty());
    EXPECT_EQ(frames(swept)[0], "call_ended -> owner,member");
    EXPECT_EQ(swept.frames[0].frame["payload"]["outcome"], "missed");
    // A sweep reports a call's end once; a second one finds nothing left to end and sends no
    // frames.
    EXPECT_TRUE(routes::sweep_calls(s->st, t0 + 61'000).frames.empty());
}

TEST(Calls, RemovalFromTheChannelTakesTheMemberOutOfItsCall) {
    auto s = calls_service();
    auto placed = start(*s, "side", "admin");
    ASSERT_EQ(call(*s, "POST", path(placed, "join"), json{{"device_id", "d2"}}, "owner", t0).ans.status, 200u);
    // The admin removes the owner from the channel and touches no call route; the removal itself
    // has to take them out of the call.
    auto removed = call(*s, "DELETE", "/teams/t1/channels/side/members/owner", nullptr, "admin", t0 + 1000);
    ASSERT_EQ(removed.ans.status, 204u);
    auto live = call(*s, "GET", "/teams/t1/calls/live?channel_id=side", nullptr, "admin", t0 + 1000);
    EXPECT_EQ(live.ans.body["call"]["participant_ids"], json{"admin"});
    // No longer a participant, they may call elsewhere, and cannot rejoin the room.
    EXPECT_EQ(call(*s, "POST", path(placed, "join"), json{{"device_id", "d2"}}, "owner", t0 + 2000).ans.status, 404u);
    // A 200 here shows that the owner is free again: had they still counted as a participant, this
    // would be the 409 for someone already in a call.
    EXPECT_EQ(call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                   "owner", t0 + 2000)
                  .ans.status,
              200u);
    // The join tokens it had expire within minutes rather than hours.
    auto claims = auth::jwt_decode(placed["livekit"]["token"].get<std::string>(), "secret-of-the-media-server");
    ASSERT_TRUE(claims);
    // exp is in seconds, so the token may last at most 300 s past the placing. That bound matters
    // because removal changes nothing in a token already handed out.
    EXPECT_LE((*claims)["exp"].get<std::int64_t>() - t0 / 1000, 5 * 60);
}

TEST(Calls, OneDeviceLeavingKeepsTheUserInWhileAnotherOfTheirsIsThere) {
    auto s = calls_service();
    // Each sign-in opens a session of its own, so the two tokens stand for two devices of one
    // user.
    const std::string phone = test::sign_in(*s, "owner", t0)["token"];
    const std::string laptop = test::sign_in(*s, "owner", t0)["token"];
    // Sends the request with a token through test::rest, where test::call would only name the user
    // and could not tell the phone from the laptop.
    auto as = [&](const std::string& token, const std::string& target, const json& body) {
        return test::rest(*s, "POST", target, body.dump(), token, t0 + 1000);
    };
    auto placed = as(phone, "/teams/t1/calls", {{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "phone"}});
    ASSERT_EQ(placed.ans.status, 200u);
    ASSERT_EQ(as(laptop, path(placed.ans.body, "join"), {{"device_id", "laptop"}}).ans.status, 200u);
    ASSERT_EQ(call(*s, "POST", path(placed.ans.body, "join"), json{{"device_id", "d"}}, "member", t0).ans.status, 200u);
    // The body is empty, so the token's session alone says which device leaves. The laptop is
    // still in, and the owner stays in the list.
    as(phone, path(placed.ans.body, "leave"), json::object());
    auto live = call(*s, "GET", "/teams/t1/calls/live?channel_id=general", nullptr, "member", t0 + 1000);
    EXPECT_EQ(live.ans.body["call"]["participant_ids"], (json{"owner", "member"}));
    // With the owner's last device gone, the user leaves too and only the member remains.
    as(laptop, path(placed.ans.body, "leave"), json::object());
    live = call(*s, "GET", "/teams/t1/calls/live?channel_id=general", nullptr, "member", t0 + 1000);
    EXPECT_EQ(live.ans.body["call"]["participant_ids"], json{"member"});
}

TEST(Calls, AUserInACallInOneTeamIsBusyInAnother) {
    auto s = calls_service();
    // Makes the user of t2 a member of t1 as well. Without it the last request would be refused
    // for lack of membership, and the test would say nothing about being busy.
    ASSERT_EQ(call(*s, "POST", "/teams/t1/members", json{{"display_name", "Outsider"}, {"phone", "+85510000006"}}, "owner", t0)
                  .ans.status,
              200u);
    auto there = call(*s, "POST", "/teams/t2/calls", json{{"channel_id", "other"}, {"kind", "audio"}, {"device_id", "d"}},
                      "outsider", t0);
    ASSERT_EQ(there.ans.status, 200u);
    auto here = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                     "outsider", t0);
    // Being in a call belongs to the user and not to the team, so the call in t2 blocks one in t1.
    EXPECT_EQ(here.ans.status, 409u);
    EXPECT_EQ(here.ans.body["code"], "already_in_call");
}

TEST(Calls, AnUnansweredRingLeavesItsCalleeFreeElsewhereAndA409NamesTheCall) {
    auto s = calls_service();
    // The member belongs to a second team too.
    ASSERT_EQ(call(*s, "POST", "/teams/t2/members", json{{"display_name", "Member"}, {"phone", "+85510000003"}}, "outsider", t0)
                  .ans.status,
              200u);
    auto ring = start(*s, "dm", "owner"); // rings the member in t1
    // Rung in t1, the member calls in t2, and the ring still waits for them in t1.
    auto there = call(*s, "POST", "/teams/t2/calls", json{{"channel_id", "other"}, {"kind", "audio"}, {"device_id", "d"}},
                      "member", t0 + 1000);
    ASSERT_EQ(there.ans.status, 200u) << there.ans.body.dump();
    // The active call is looked up per team: the same user at the same moment has the ring in t1
    // and their own call in t2.
    EXPECT_EQ(call(*s, "GET", "/teams/t1/calls/active", nullptr, "member", t0 + 1000).ans.body["call"]["id"],
              ring["call"]["id"]);
    EXPECT_EQ(call(*s, "GET", "/teams/t2/calls/active", nullptr, "member", t0 + 1000).ans.body["call"]["id"],
              there.ans.body["call"]["id"]);

    // Busy now, they cannot answer; the 409 names the call that keeps them, in any team.
    auto answer = call(*s, "POST", path(ring, "accept"), json{{"device_id", "d"}}, "member", t0 + 2000);
    EXPECT_EQ(answer.ans.status, 409u);
    EXPECT_EQ(answer.ans.body["code"], "already_in_call");
    // The call that blocks is in another team than the one asked, so the answer needs both the
    // call's id and its team for a client to find it.
    EXPECT_EQ(answer.ans.body["call_id"], there.ans.body["call"]["id"]);
    EXPECT_EQ(answer.ans.body["team_id"], "t2");
    // The caller of a ring is busy with it.
    auto again = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                      "owner", t0 + 2000);
    EXPECT_EQ(again.ans.status, 409u);
    // The two sides of a ring are not alike: the caller is busy from the moment of placing, the
    // callee only once they are in a call.
    EXPECT_EQ(again.ans.body["call_id"], ring["call"]["id"]);
}

TEST(Calls, PlacingTooManyCallsAMinuteAnswers429) {
    auto s = calls_service();
    // Ten calls within 10 ms, each left at once. If one were kept open, the next would be refused
    // with 409 for being in a call and the limit would never be reached.
    for (int i = 0; i < 10; ++i) {
        auto placed = start(*s, "general", "owner", t0 + i);
        call(*s, "POST", path(placed, "leave"), nullptr, "owner", t0 + i);
    }
    auto eleventh = call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                         "owner", t0 + 100);
    EXPECT_EQ(eleventh.ans.status, 429u);
    // Exactly 60 s after the first placing a call is accepted again, so the limit holds back a
    // burst for a minute and not for good.
    EXPECT_EQ(call(*s, "POST", "/teams/t1/calls", json{{"channel_id", "general"}, {"kind", "audio"}, {"device_id", "d"}},
                   "owner", t0 + 60'000)
                  .ans.status,
              200u);
}

// A device signed in with its own session, as the app is.
struct device {
    // The token authorizes requests; the session is the sid inside it, the name under which the
    // hub and session_gone_at know the device.
    std::string token, session;
};

// Reads the session id out of the token with the service's own key, because the tests need it to
// sign a device out or to mark its sockets as gone.
device signed_in(service& s, const std::string& user) {
    const json tokens = test::sign_in(s, user, t0);
    const std::string token = tokens["token"];
    auto claims = auth::jwt_decode(token, s.cfg.jwt_key);
    return {token, (*claims)["sid"].get<std::string>()};
}

outcome as(service& s, const device& d, const char* method, const std::string& target, const json& body,
           std::int64_t now) {
    // A null body is sent as no body at all; dumping it would send the text "null".
    return test::rest(s, method, target, body.is_null() ? "" : body.dump(), d.token, now);
}

// Like start, but the call is tied to the device's session, so signing out or losing its sockets
// can take that device out of the call.
json place(service& s, const device& d, const std::string& channel, std::int64_t now = t0) {
    auto out = as(s, d, "POST", "/teams/t1/calls", {{"channel_id", channel}, {"kind", "audio"}, {"device_id", "app"}}, now);
    EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
    return out.ans.body;
}

// Asks as admin, who belongs to both channels used here and is in neither call, so the answer does
// not depend on who has left. It is null when nothing is live.
json live_in(service& s, const std::string& channel, std::int64_t now) {
    return call(s, "GET", "/teams/t1/calls/live?channel_id=" + channel, nullptr, "admin", now).ans.body["call"];
}

TEST(Calls, ADeviceSignedOutFromAnotherLeavesItsCallAndMayCallAgainElsewhere) {
    auto s = calls_service();
    const device laptop = signed_in(*s, "owner");
    const device phone = signed_in(*s, "owner");
    const device member = signed_in(*s, "member");
    auto placed = place(*s, laptop, "general");
    ASSERT_EQ(as(*s, member, "POST", path(placed, "join"), {{"device_id", "m"}}, t0 + 1000).ans.status, 200u);

    // The phone signs the laptop out: the owner leaves the call, the member stays in it.
    auto out = as(*s, phone, "DELETE", "/sessions/" + laptop.session, nullptr, t0 + 2000);
    ASSERT_EQ(out.ans.status, 204u);
    EXPECT_EQ(frames(out), (std::vector<std::string>{"call_updated -> owner,admin,member,fresh"}));
    EXPECT_EQ(live_in(*s, "general", t0 + 2000)["participant_ids"], json{"member"});
    // Not busy any more: the owner calls from the phone.
    EXPECT_EQ(as(*s, phone, "POST", "/teams/t1/calls", {{"channel_id", "side"}, {"kind", "audio"}, {"device_id", "p"}},
                 t0 + 3000)
                  .ans.status,
              200u);

    // The member signs out: nobody is left, and the call ends for those who were in it.
    out = as(*s, member, "POST", "/auth/logout", json::object(), t0 + 4000);
    // The owner is told of the end although they left at 2 s and are in another call by now:
    // call_ended goes to everyone who took part.
    EXPECT_EQ(frames(out), (std::vector<std::string>{"call_ended -> owner,member",
                                                     "call_updated -> owner,admin,member,fresh",
                                                     "new_message -> owner,admin,member,fresh"}));
    EXPECT_TRUE(live_in(*s, "general", t0 + 4000).is_null());
}

TEST(Calls, ADeviceWhoseSocketsAreGoneLeavesAfterTheGrace) {
    auto s = calls_service();
    const device owner = signed_in(*s, "owner");
    const device member = signed_in(*s, "member");
    auto placed = place(*s, owner, "general");
    ASSERT_EQ(as(*s, member, "POST", path(placed, "join"), {{"device_id", "m"}}, t0).ans.status, 200u);
    // The member's app has its socket; the owner's closed 10 s in (the app quit).
    auto socket = std::make_shared<test::null_socket>();
    s->hub->join(socket, "t1", "member", member.session);
    auto owners = std::make_shared<test::null_socket>();
    s->hub->join(owners, "t1", "owner", owner.session);
    s->hub->leave(owners.get());
    // Set by hand, as these sockets never really close. The 30 s of grace run from here, so the
    // owner is out at 10'000 + 30'000 = 40'000 ms.
    s->st.session_gone_at[owner.session] = t0 + 10'000;

    struct row {
        std::int64_t at;
        json ids;
    };
    // The rows share one service and must stay in order of time. They take the last millisecond of
    // the grace, its end, and a point minutes later, where the member is still in because their
    // socket is open.
    for (const auto& r : {row{t0 + 39'999, json{"owner", "member"}}, row{t0 + 40'000, json{"member"}},
                          row{t0 + 600'000, json{"member"}}}) {
        routes::sweep_calls(s->st, r.at);
        EXPECT_EQ(live_in(*s, "general", r.at)["participant_ids"], r.ids) << r.at - t0;
    }
    // Gone too, and nobody is left: the call ends.
    s->hub->leave(socket.get());
    // The member's own grace starts now: 600'000 + 30'000 gives the 630'000 ms of the sweep below.
    s->st.session_gone_at[member.session] = t0 + 600'000;
    auto swept = routes::sweep_calls(s->st, t0 + 630'000);
    ASSERT_FALSE(frames(swept).empty());
    EXPECT_EQ(frames(swept)[0], "call_ended -> owner,member");
    EXPECT_TRUE(live_in(*s, "general", t0 + 630'000).is_null());
}

TEST(Calls, ACallerWhoseAppQuitWhileRingingCancelsTheCall) {
    auto s = calls_service();
    const device owner = signed_in(*s, "owner");
    // No socket is ever joined for this session, so the grace counts from the placing of the call.
    place(*s, owner, "dm");
    EXPECT_TRUE(routes::sweep_calls(s->st, t0 + 29'000).frames.empty());
    auto swept = routes::sweep_calls(s->st, t0 + 30'000);
    ASSERT_FALSE(swept.frames.empty());
    EXPECT_EQ(frames(swept)[0], "call_ended -> owner,member");
    // At 30 s the ring is still short of the 60 s that would make it missed; it ends as cancelled
    // because the calling side is gone.
    EXPECT_EQ(swept.frames[0].frame["payload"]["outcome"], "cancelled");
}

TEST(Calls, ADeletedChannelsCallEndsAndItsPeopleAreFreeToCall) {
    auto s = calls_service();
    auto placed = start(*s, "side", "admin");
    ASSERT_EQ(call(*s, "POST", path(placed, "join"), json{{"device_id", "d2"}}, "owner", t0).ans.status, 200u);
    auto deleted = call(*s, "DELETE", "/teams/t1/channels/side", nullptr, "admin", t0 + 5000);
    ASSERT_EQ(deleted.ans.status, 204u);
    auto ended = frames(deleted);
    // Searched for anywhere in the list, since the deletion may send frames of its own and their
    // order is not what is tested.
    EXPECT_NE(std::find(ended.begin(), ended.end(), "call_ended -> admin,owner"), ended.end());
    // No log message goes into a channel that is gone.
    EXPECT_EQ(std::count_if(ended.begin(), ended.end(), [](const std::string& f) { return f.starts_with("new_message"); }),
              0);
    for (const char* user : {"admin", "owner"}) {
        auto active = call(*s, "GET", "/teams/t1/calls/active", nullptr, user, t0 + 6000);
        EXPECT_TRUE(active.ans.body["call"].is_null()) << user;
    }
    // The deleted channel's call no longer holds the owner, who would otherwise get a 409 here.
    EXPECT_EQ(start(*s, "general", "owner", t0 + 6000)["call"]["state"], "active");
}

} // namespace
} // namespace svc
