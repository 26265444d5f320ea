// What the client's team stores rely on: the board-notification feed with its cursor,
// read marks and change frames; the per-user channel settings and their refusals; the
// control actions that play another user.
#include <gtest/gtest.h>

#include "control.hpp"
#include "routes/routes.hpp"
#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

const std::int64_t t0 = 1'800'000'000'000;

// Adds one item to the user's feed and checks the frame that announces it. `at` becomes the item's
// created_at, which decides its place in the feed, while the call's own time stays at t0. The
// ASSERTs are possible because the function returns void; they leave only this helper, not the
// test that called it.
void notify(service& s, const std::string& user, const std::string& card, std::int64_t at, const char* kind = "board_card_assigned") {
    outcome out;
    board_notification n;
    n.team_id = "t1";
    n.user_id = user;
    n.actor_id = "admin";
    n.kind = kind;
    n.board_id = "b1";
    n.board_name = "Board";
    n.card_id = card;
    n.card_title = "Card";
    n.created_at = at;
    ASSERT_TRUE(routes::add_board_notification(s.st, out, n, t0));
    // `out` is new in each call, so it holds this item's frame alone, and that frame goes to the
    // owner of the feed and not to the actor.
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].users, std::vector<std::string>{user});
    EXPECT_EQ(out.frames[0].frame["type"], "board_notifications_changed");
}

std::vector<std::string> ids_of(const json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"]) out.push_back(item["id"]);
    return out;
}

// Walks the feed page by page with the client's cursor: the last item's time and id.
std::vector<std::string> walk(service& s, const std::string& user, int limit) {
    std::vector<std::string> seen;
    std::string query = "?limit=" + std::to_string(limit);
    // The bound ends the walk if has_more never turns false. The longest walk here is seven pages,
    // for seven items at limit 1, so 50 is never reached by a feed that pages correctly.
    for (int guard = 0; guard < 50; ++guard) {
        auto page = test::call(s, "GET", "/teams/t1/board-notifications" + query, nullptr, user).ans.body;
        for (const auto& id : ids_of(page)) seen.push_back(id);
        if (!page["has_more"].get<bool>()) break;
        // Time and id go together as the cursor. With the time alone, a page that ends among items
        // of the same millisecond could not say which of them were already shown.
        const auto& last = page["items"].back();
        query = "?limit=" + std::to_string(limit) + "&before=" + std::string(last["created_at"]) +
                "&before_id=" + std::string(last["id"]);
    }
    return seen;
}

TEST(BoardNotifications, PagesNewestFirstByTimeThenIdWithoutRepeatsOrGaps) {
    auto s = test::make_service();
    for (int i = 0; i < 4; ++i) notify(*s, "member", "k1", t0 + i * 1000);
    // At limit 2 the first page ends after two of these three, so the next cursor points into the
    // middle of the tie and before_id has to find the third.
    for (int i = 0; i < 3; ++i) notify(*s, "member", "k2", t0 + 5000); // three in the same millisecond
    notify(*s, "owner", "k1", t0 + 9000);                                // someone else's feed

    auto first = test::call(*s, "GET", "/teams/t1/board-notifications?limit=2", nullptr, "member").ans.body;
    EXPECT_EQ(first["items"].size(), 2u);
    EXPECT_TRUE(first["has_more"].get<bool>());
    // The unread count covers the member's whole feed, 4 + 3 = 7, not just the two items on this
    // page. The owner's item is left out.
    EXPECT_EQ(first["unread_count"], 7);
    EXPECT_EQ(first["items"][0]["actor"]["display_name"], "Admin Two");
    EXPECT_EQ(first["items"][0]["comment_id"], nullptr);

    for (int limit : {1, 2, 3, 30}) {
        auto seen = walk(*s, "member", limit);
        // Three checks work together: the size shows that no item is missing, the set shows that
        // none came twice, and the comparison with limit 30, where all seven fit on one page,
        // shows that the page size does not change the order.
        EXPECT_EQ(seen.size(), 7u) << "limit " << limit;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 7u) << "limit " << limit;
        EXPECT_EQ(seen, walk(*s, "member", 30)) << "limit " << limit;
    }
}

TEST(BoardNotifications, ReadMarksByIdByCardOrAllAndTellsTheOtherDevices) {
    auto s = test::make_service();
    // Items 0 and 1 are about k1, items 2 and 3 about k2, each one millisecond later than the
    // last. The newest is therefore item 3, on k2, and marking it leaves 3 unread.
    for (int i = 0; i < 4; ++i) notify(*s, "member", i < 2 ? "k1" : "k2", t0 + i);
    notify(*s, "owner", "k1", t0);
    auto feed = test::call(*s, "GET", "/teams/t1/board-notifications", nullptr, "member").ans.body;
    const std::string newest = feed["items"][0]["id"];

    auto one = test::call(*s, "POST", "/teams/t1/board-notifications/read", {{"ids", {newest}}}, "member");
    EXPECT_EQ(one.ans.body, (json{{"unread_count", 3}}));
    ASSERT_EQ(one.frames.size(), 1u);
    EXPECT_EQ(one.frames[0].users, std::vector<std::string>{"member"});

    // Marks both k1 items, so only item 2 stays unread. The same call again finds nothing unread
    // on that card and must send no frame.
    auto card = test::call(*s, "POST", "/teams/t1/board-notifications/read", {{"card_id", "k1"}}, "member");
    EXPECT_EQ(card.ans.body["unread_count"], 1);
    auto again = test::call(*s, "POST", "/teams/t1/board-notifications/read", {{"card_id", "k1"}}, "member");
    EXPECT_TRUE(again.frames.empty()); // nothing changed, nothing to tell

    // A body with neither ids nor card_id marks the whole feed.
    EXPECT_EQ(test::call(*s, "POST", "/teams/t1/board-notifications/read", json::object(), "member").ans.body["unread_count"], 0);
    EXPECT_EQ(test::call(*s, "GET", "/teams/t1/board-notifications/unread_count", nullptr, "member").ans.body["unread_count"], 0);
    // The owner's own item was never touched by the member.
    EXPECT_EQ(test::call(*s, "GET", "/teams/t1/board-notifications/unread_count", nullptr, "owner").ans.body["unread_count"], 1);
}

TEST(BoardNotifications, OnlyKnownKindsForActiveMembers) {
    auto s = test::make_service();
    outcome out;
    board_notification n;
    n.team_id = "t1";
    n.user_id = "member";
    // One thing is wrong at a time: first an unknown kind for a valid member, then a known kind
    // for the removed user `gone`. Both calls share `out`, so the last check covers the frames of
    // both.
    n.kind = "board_card_exploded";
    EXPECT_FALSE(routes::add_board_notification(s->st, out, n, t0));
    n.kind = "board_card_moved";
    n.user_id = "gone";
    EXPECT_FALSE(routes::add_board_notification(s->st, out, n, t0));
    EXPECT_TRUE(out.frames.empty());
}

using refusal = test::call_case;

// The class adds nothing of its own: test::call builds a new service for each row, so no row sees
// what another one did.
class TeamStoreRules : public ::testing::TestWithParam<refusal> {};

TEST_P(TeamStoreRules, AreEnforced) {
    const auto& c = GetParam();
    auto out = test::call(c);
    EXPECT_EQ(out.ans.status, c.status) << out.ans.body.dump();
    EXPECT_EQ(test::code_of(out), c.code);
}

// The rows cover three callers who are turned away: `outsider` is not in the team, `gone` was
// removed from it, and `member` is in the team but not in `side`. The remaining rows come from a
// permitted caller and fail on their input. The last argument turns each row's name into the
// test's name, so names must be unique and use only letters, digits and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TeamStoreRules,
    ::testing::Values(
        refusal{"feed_of_other_team", "outsider", "GET", "/teams/t1/board-notifications", nullptr, 403, "not_member"},
        refusal{"feed_of_removed_member", "gone", "GET", "/teams/t1/board-notifications/unread_count", nullptr, 403, "not_member"},
        refusal{"feed_zero_limit", "member", "GET", "/teams/t1/board-notifications?limit=0", nullptr, 400, "bad_request"},
        refusal{"feed_cursor_without_time", "member", "GET", "/teams/t1/board-notifications?before_id=bn1", nullptr, 400, "bad_request"},
        refusal{"read_bad_id", "member", "POST", "/teams/t1/board-notifications/read", {{"ids", {"../x"}}}, 400, "invalid_id"},
        refusal{"read_ids_not_list", "member", "POST", "/teams/t1/board-notifications/read", {{"ids", "bn1"}}, 400, "bad_request"},
        refusal{"read_card_mistyped", "member", "POST", "/teams/t1/board-notifications/read", {{"card_id", 5}}, 400, "bad_request"},
        refusal{"pin_foreign_room", "member", "PUT", "/teams/t1/channels/side/pin", nullptr, 403, "not_member"},
        refusal{"hide_a_room", "member", "PUT", "/teams/t1/channels/general/hide", nullptr, 400, "bad_request"},
        refusal{"notify_unknown_level", "member", "PUT", "/teams/t1/channels/general/notify", {{"notify_level", "loud"}}, 400, "bad_request"},
        refusal{"read_foreign_room", "member", "PUT", "/teams/t1/channels/side/read", {{"seq", 1}}, 403, "not_member"},
        refusal{"order_bad_id", "member", "PUT", "/teams/t1/pinned-channels/order", {{"channel_ids", {"a/b"}}}, 400, "invalid_id"},
        refusal{"dms_of_other_team", "outsider", "GET", "/teams/t1/dms", nullptr, 403, "not_member"},
        refusal{"roster_of_other_team", "outsider", "GET", "/teams/t1/roster", nullptr, 403, "not_member"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends a control action as a raw request from the loopback address with no token. The acting user
// is named by `as` in the body, and the tests read success from `ok` in the answer, not from the
// status.
outcome control(service& s, const json& body) {
    return handle_control(raw_request{"POST", "/_control/act", body.dump(), "", "application/json", "127.0.0.1"}, s, t0);
}

TEST(ControlActions, CreateAChannelWithMembersAndNotifyAFeed) {
    auto s = test::make_service();
    auto made = control(*s, {{"as", "admin"}, {"action", "create_channel"}, {"team_id", "t1"}, {"name", "launch"},
                             {"member_ids", {"member"}}});
    ASSERT_TRUE(made.ans.body["ok"].get<bool>()) << made.ans.body.dump();
    const std::string id = made.ans.body["result"]["channel"]["id"];
    EXPECT_TRUE(s->st.channels.at(id).has_member("member"));
    bool told = false;
    // Creating a channel may send several frames, so the loop looks for the one about the member
    // wherever it stands. The && also matters: the payload is looked into only once the type
    // matches, as other frames need not carry a user_id.
    for (const auto& f : made.frames)
        told |= f.frame["type"] == "channel_membership_changed" && f.frame["payload"]["user_id"] == "member";
    EXPECT_TRUE(told);

    auto item = control(*s, {{"as", "admin"}, {"action", "board_notify"}, {"team_id", "t1"}, {"user_id", "member"},
                             {"kind", "board_card_commented"}, {"board_id", "b1"}, {"board_name", "Board"},
                             {"card_id", "k1"}, {"card_title", "Card"}, {"comment_id", "cm1"}, {"snippet", "looks good"}});
    ASSERT_TRUE(item.ans.body["ok"].get<bool>()) << item.ans.body.dump();
    auto feed = test::call(*s, "GET", "/teams/t1/board-notifications", nullptr, "member").ans.body;
    EXPECT_EQ(feed["items"][0]["snippet"], "looks good");

    // The member is a valid recipient here too, but the action is played by someone outside the
    // team, so the control route does not get round the membership rule.
    auto refused = control(*s, {{"as", "outsider"}, {"action", "board_notify"}, {"team_id", "t1"}, {"user_id", "member"},
                                {"kind", "board_card_moved"}, {"board_id", "b1"}, {"card_id", "k1"}});
    EXPECT_FALSE(refused.ans.body["ok"].get<bool>());
}

} // namespace
} // namespace svc
