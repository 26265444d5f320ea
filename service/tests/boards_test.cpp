// Boards as the client relies on them: who may see and change a board, the limits
// answered 409, card order from two people at once, and the frames and feed items
// that card activity sends.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

// Start of the test clock, in milliseconds.
const std::int64_t t0 = 1'800'000'000'000;
const std::string B = "/teams/t1/boards";

// A service with a prepared board, and helpers that call it as a given user. Steps that have to
// succeed go through `ok_as`; calls whose status or frames are examined go through `as`. The
// lookups by name are real requests made as "member", so they depend on that user keeping access
// and they move the clock too.
struct board_fixture {
    std::unique_ptr<service> s = test::make_service();
    std::string id;
    std::int64_t now = t0;

    // The clock advances one second before each call, so no two requests share a timestamp and
    // lists ordered by time have a definite order. A null body stands for a request without one.
    outcome as(const std::string& user, const std::string& method, const std::string& path, json body = nullptr) {
        return test::call(*s, method, path, body, user, now += 1000);
    }
    // Accepts 200 and 204 alike. A failure is recorded with the answer's body but does not stop
    // the test, so later checks may fail as a consequence.
    json ok_as(const std::string& user, const std::string& method, const std::string& path, json body = nullptr) {
        auto out = as(user, method, path, std::move(body));
        EXPECT_LT(out.ans.status, 300u) << method << " " << path << ": " << out.ans.body.dump();
        return out.ans.body;
    }
    std::string path(const std::string& suffix = {}) const { return B + "/" + id + suffix; }

    // "member" owns a board with "fresh" on it, and columns a [k1, k2], b [k3].
    board_fixture() {
        // The spaces around the name are deliberate: a later test expects to read back "Launch".
        // `cards` is declared further down but is already constructed when this body runs.
        id = ok_as("member", "POST", B, {{"name", "  Launch  "}})["board"]["id"];
        ok_as("member", "POST", path("/members"), {{"user_id", "fresh"}});
        for (const char* c : {"a", "b"}) ok_as("member", "POST", path("/columns"), {{"name", c}});
        add_card("a", "k1");
        add_card("a", "k2");
        add_card("b", "k3");
    }
    // Reads the board afresh on each call and returns the first column with that name, or an empty
    // string when there is none.
    std::string column_id(const std::string& name) {
        const json board = ok_as("member", "GET", path());
        for (const auto& c : board["board"]["columns"])
            if (c["name"] == name) return c["id"];
        return {};
    }
    std::map<std::string, std::string> cards; // title -> id
    // The answer holds the whole board, so the new id is found by rereading the cards. The map is
    // keyed by title, and a repeated title would overwrite the earlier id; tests that create many
    // cards named "x" post them directly.
    void add_card(const std::string& column, const std::string& title) {
        auto board = ok_as("member", "POST", path("/columns/" + column_id(column) + "/cards"), {{"title", title}});
        for (const auto& c : board["board"]["columns"])
            for (const auto& k : c["cards"]) cards[k["title"]] = k["id"];
    }
    // Card titles of each active column, in order.
    std::map<std::string, std::vector<std::string>> layout(const std::string& user = "member") {
        std::map<std::string, std::vector<std::string>> out;
        const json board = ok_as(user, "GET", path());
        for (const auto& c : board["board"]["columns"]) {
            // Taking the reference creates the entry even when the column has no cards, which is
            // why an emptied column is expected as {"a", {}}.
            auto& titles = out[c["name"]];
            for (const auto& k : c["cards"]) titles.push_back(k["title"]);
        }
        return out;
    }
    json order(const std::string& column, std::vector<std::string> titles) {
        // Starts as an array so that an empty list is sent as [] and not as null.
        json ids = json::array();
        // A title not in the map is sent as it stands, which lets a test pass an unknown id such
        // as "nope". Repeats are kept.
        for (const auto& t : titles) ids.push_back(cards.contains(t) ? cards[t] : t);
        return json{{"column_id", column_id(column)}, {"card_ids", ids}};
    }
};

// Types in the order the frames were produced, repeats included.
std::vector<std::string> frame_types(const outcome& out) {
    std::vector<std::string> types;
    for (const auto& f : out.frames) types.push_back(f.frame["type"]);
    return types;
}

// The rows run in order against one board, and the checks after them rely on that: the refused
// rename must leave "Launch" in place, the refused invitations must leave two members, and the
// star set by the last row must show up in the list.
TEST(Boards, OnlyMembersSeeABoardAndOnlyItsOwnerManagesIt) {
    board_fixture f;
    const std::string k1 = "/cards/" + f.cards["k1"];
    struct row {
        const char* user;
        const char* method;
        std::string path;
        json body;
        unsigned status;
    };
    // Someone outside the team gets 403, while a team member who is not on the board gets 404, as
    // if it did not exist. "fresh" can see the board, so managing it is answered 403.
    const row rows[] = {
        {"admin", "GET", f.path(), nullptr, 404},       // a team admin who is not on the board
        {"outsider", "GET", f.path(), nullptr, 403},    // not in the team
        {"fresh", "GET", f.path(), nullptr, 200},
        {"fresh", "PATCH", f.path(), {{"name", "Mine"}}, 403},
        {"fresh", "DELETE", f.path(), nullptr, 403},
        {"fresh", "POST", f.path("/members"), {{"user_id", "admin"}}, 403},
        {"fresh", "DELETE", f.path("/members/member"), nullptr, 403},
        {"member", "DELETE", f.path("/members/member"), nullptr, 400}, // the owner stays
        {"member", "POST", f.path("/members"), {{"user_id", "gone"}}, 400},
        {"member", "POST", f.path("/members"), {{"user_id", "outsider"}}, 400},
        {"fresh", "PATCH", f.path(k1), {{"title", "Edited by a member"}}, 200},
        {"admin", "PATCH", f.path(k1), {{"title", "Edited by a stranger"}}, 404},
        {"fresh", "PUT", f.path("/star"), nullptr, 200},
    };
    for (const auto& r : rows)
        EXPECT_EQ(f.as(r.user, r.method, r.path, r.body).ans.status, r.status) << r.user << " " << r.method << " " << r.path;

    // The board has to be absent from the list as well, not just refused when asked for directly.
    auto list = f.ok_as("admin", "GET", B)["boards"];
    for (const auto& b : list) EXPECT_NE(b["id"], f.id);
    auto mine = f.ok_as("fresh", "GET", B)["boards"];
    auto it = std::find_if(mine.begin(), mine.end(), [&](const json& b) { return b["id"] == f.id; });
    // Fatal on failure, because the iterator is dereferenced next.
    ASSERT_NE(it, mine.end());
    EXPECT_EQ((*it)["name"], "Launch");
    EXPECT_TRUE((*it)["starred_at"].is_string());
    EXPECT_EQ((*it)["member_count"], 2);
    // k1, k2 and k3 from the fixture, counted across both columns.
    EXPECT_EQ((*it)["card_count"], 3);
    // Stars are per person.
    auto owner_view = f.ok_as("member", "GET", B)["boards"];
    EXPECT_TRUE(std::find_if(owner_view.begin(), owner_view.end(), [&](const json& b) { return b["id"] == f.id; })->at("starred_at").is_null());

    // Removing a member tells them the board is gone for them.
    auto removed = f.as("member", "DELETE", f.path("/members/fresh"));
    ASSERT_EQ(removed.ans.status, 204u);
    // The frame must be addressed to "fresh" alone and carry a null board; a general board_changed
    // frame to the others would not count.
    bool told = false;
    for (const auto& o : removed.frames)
        if (o.frame["type"] == "board_changed" && o.users == std::vector<std::string>{"fresh"})
            told = o.frame["payload"]["board"].is_null();
    EXPECT_TRUE(told);
    // After removal "fresh" gets the same 404 as the team admin above.
    EXPECT_EQ(f.as("fresh", "GET", f.path()).ans.status, 404u);
}

TEST(Boards, TextsAreCountedInCodePointsAndLimitsAnswer409) {
    board_fixture f;
    // Sixty code points make 180 bytes, so a limit counted in bytes would refuse this name. The
    // extra "a" below makes 61 and is refused.
    std::string khmer60;
    for (int i = 0; i < 60; ++i) khmer60 += "\xE1\x9E\x80"; // one code point, three bytes
    EXPECT_EQ(f.as("member", "PATCH", f.path(), {{"name", khmer60}}).ans.status, 200u);
    EXPECT_EQ(f.as("member", "PATCH", f.path(), {{"name", khmer60 + "a"}}).ans.status, 400u);
    // Trimming leaves nothing of this name.
    EXPECT_EQ(f.as("member", "PATCH", f.path(), {{"name", "   "}}).ans.status, 400u);
    EXPECT_EQ(f.as("member", "POST", f.path("/columns/" + f.column_id("a") + "/cards"), {{"title", std::string(201, 'x')}}).ans.status, 400u);
    json files = json::array();
    for (int i = 0; i < 11; ++i) files.push_back({{"url", "https://x.test/" + std::to_string(i)}, {"name", "f"}, {"size", 1}, {"mime_type", "text/plain"}});
    EXPECT_EQ(f.as("member", "PATCH", f.path("/cards/" + f.cards["k1"]), {{"attachments", files}}).ans.status, 400u);

    // Columns: 48 more fill the board; archived ones do not count until restored.
    for (int i = 0; i < 48; ++i) f.ok_as("member", "POST", f.path("/columns"), {{"name", "c" + std::to_string(i)}});
    // The fixture's 2 columns and 48 more make 50, so this would be the 51st.
    EXPECT_EQ(f.as("member", "POST", f.path("/columns"), {{"name", "one too many"}}).ans.status, 409u);
    // Fetched while the column is still active, since the lookup goes by the names in the board
    // view.
    const std::string a = f.column_id("a");
    f.ok_as("member", "PATCH", f.path("/columns/" + a), {{"archived", true}});
    f.ok_as("member", "POST", f.path("/columns"), {{"name", "in its place"}});
    // Archiving brought the count to 49 and the replacement back to 50, so restoring would make
    // 51.
    EXPECT_EQ(f.as("member", "PATCH", f.path("/columns/" + a), {{"archived", false}}).ans.status, 409u);

    // Cards: a full column refuses new cards, restores and moves into it.
    const std::string b = f.column_id("b");
    // Starts at 1 because k3 is already in b: 1 + 199 gives 200.
    for (int i = 1; i < 200; ++i) f.ok_as("member", "POST", f.path("/columns/" + b + "/cards"), {{"title", "x"}});
    EXPECT_EQ(f.as("member", "POST", f.path("/columns/" + b + "/cards"), {{"title", "x"}}).ans.status, 409u);
    const std::string k3 = f.cards["k3"];
    // The same pattern as for columns: archiving leaves 199, the next card makes 200, and
    // restoring k3 would be the 201st.
    f.ok_as("member", "PATCH", f.path("/cards/" + k3), {{"archived", true}});
    f.ok_as("member", "POST", f.path("/columns/" + b + "/cards"), {{"title", "x"}});
    EXPECT_EQ(f.as("member", "PATCH", f.path("/cards/" + k3), {{"archived", false}}).ans.status, 409u);
    // c0 was created by the loop that filled the board, and holds no cards yet.
    const std::string c0 = f.column_id("c0");
    auto k = f.ok_as("member", "POST", f.path("/columns/" + c0 + "/cards"), {{"title", "mover"}})["board"];
    // This card was not made through `add_card`, so its id is taken from the answer.
    std::string mover;
    for (const auto& c : k["columns"])
        if (c["id"] == c0) mover = c["cards"][0]["id"];
    // The list names only the incoming card, yet the 200 already in b count, so the move is
    // refused.
    EXPECT_EQ(f.as("member", "PUT", f.path("/cards/order"), {{"column_id", b}, {"card_ids", {mover}}}).ans.status, 409u);
}

TEST(Boards, CardOrderFromTwoPeopleConvergesAndMovesAreLogged) {
    board_fixture f;
    // "member" moves k1 to the top of b, then "fresh", still seeing the old layout,
    // reorders a: the later request wins and everyone reads the same order.
    auto first = f.as("member", "PUT", f.path("/cards/order"), f.order("b", {"k1", "k3"}));
    // The layout is now a [k2], b [k1, k3].
    ASSERT_EQ(first.ans.status, 204u);
    EXPECT_EQ(frame_types(first), (std::vector<std::string>{"board_changed"}));
    f.ok_as("member", "PUT", f.path("/cards/order"), f.order("a", {"k2"}));
    // This list still has k1 in a, so the card is pulled back out of b although no new order for b
    // was sent.
    f.ok_as("fresh", "PUT", f.path("/cards/order"), f.order("a", {"k2", "k1"}));
    using L = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(f.layout(), (L{{"a", {"k2", "k1"}}, {"b", {"k3"}}}));
    // Both people read the same layout, whichever of them made the last change.
    EXPECT_EQ(f.layout("fresh"), f.layout());

    // Moving the last card out, then sending the now empty source: the second request changes nothing.
    f.ok_as("fresh", "PUT", f.path("/cards/order"), f.order("b", {"k1", "k2", "k3"}));
    // The request before already emptied a, so the list matches what is stored: the answer is
    // still 204, but no frame goes out.
    auto empty = f.as("fresh", "PUT", f.path("/cards/order"), f.order("a", {}));
    EXPECT_EQ(empty.ans.status, 204u);
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(f.layout(), (L{{"a", {}}, {"b", {"k1", "k2", "k3"}}}));

    // Archived and unknown cards are skipped; a listed id twice is refused.
    f.ok_as("member", "PATCH", f.path("/cards/" + f.cards["k3"]), {{"archived", true}});
    // Neither entry lands in a, and the request succeeds all the same. b shows just k1 and k2
    // because k3 is archived.
    f.ok_as("member", "PUT", f.path("/cards/order"), f.order("a", {"k3", "nope"}));
    EXPECT_EQ(f.layout(), (L{{"a", {}}, {"b", {"k1", "k2"}}}));
    EXPECT_EQ(f.as("member", "PUT", f.path("/cards/order"), f.order("a", {"k1", "k1"})).ans.status, 400u);

    // k1 was created in a, moved to b by "member", back to a by the stale list, and to b again by
    // "fresh". Resending a's order and the refused duplicate list add no event.
    auto activity = f.ok_as("member", "GET", f.path("/cards/" + f.cards["k1"] + "/comments"));
    std::vector<std::string> kinds;
    for (const auto& e : activity["events"]) kinds.push_back(e["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"created", "moved", "moved", "moved"}));
    // Events come oldest first, so index 1 is the first move, and it carries column names and not
    // ids.
    EXPECT_EQ(activity["events"][1]["from"], "a");
    EXPECT_EQ(activity["events"][1]["to"], "b");
}

TEST(Boards, CardActivityFeedsFollowersAndCommentsBelongToTheirAuthors) {
    board_fixture f;
    const std::string k1 = f.path("/cards/" + f.cards["k1"]);
    // Fetches the feed anew on each use and returns the kinds in the order served, newest first as
    // the last expectations show.
    auto feed = [&](const std::string& user) {
        std::vector<std::string> kinds;
        const json page = f.ok_as(user, "GET", "/teams/t1/board-notifications");
        for (const auto& n : page["items"]) kinds.push_back(n["kind"]);
        return kinds;
    };
    auto assigned = f.as("member", "PATCH", k1, {{"assignee_ids", {"fresh"}}});
    ASSERT_EQ(assigned.ans.status, 200u);
    EXPECT_EQ(feed("fresh"), (std::vector<std::string>{"board_card_assigned"}));
    bool frame_to_fresh = false;
    // Or-ing keeps an earlier hit when later frames do not match. The frame must go to the
    // assignee alone.
    for (const auto& o : assigned.frames)
        frame_to_fresh |= o.frame["type"] == "board_notifications_changed" && o.users == std::vector<std::string>{"fresh"};
    EXPECT_TRUE(frame_to_fresh);

    // "fresh" comments and mentions the owner: the owner hears of the mention only.
    const std::string body = "@owner please look";
    // "@owner" covers offsets 0 to 5, hence length 6. The person meant is given by `user_id`, not
    // by the text.
    json mention = {{"kind", "user"}, {"user_id", "member"}, {"start_offset", 0}, {"length", 6}};
    auto added = f.as("fresh", "POST", k1 + "/comments", {{"body", body}, {"mentions", {mention}}});
    ASSERT_EQ(added.ans.status, 200u);
    EXPECT_EQ(added.ans.body["author"]["id"], "fresh");
    const std::string comment = added.ans.body["id"];
    // A single item: the mention is not doubled by a second one for the comment itself.
    EXPECT_EQ(feed("member"), (std::vector<std::string>{"board_card_mentioned"}));
    auto types = frame_types(added);
    // Looks for presence only, so other frames may accompany this one.
    EXPECT_NE(std::find(types.begin(), types.end(), "board_card_comments_changed"), types.end());
    // Nothing has been moved in this test yet, so the first card of the first column is k1.
    EXPECT_EQ(f.ok_as("member", "GET", f.path())["board"]["columns"][0]["cards"][0]["comment_count"], 1);

    // A mention of someone who is not on the board, or outside the text, is refused.
    json stranger = {{"kind", "user"}, {"user_id", "admin"}, {"start_offset", 0}, {"length", 3}};
    // The range fits "hey" exactly, which leaves the user as the reason for the refusal.
    EXPECT_EQ(f.as("fresh", "POST", k1 + "/comments", {{"body", "hey"}, {"mentions", {stranger}}}).ans.status, 400u);
    json outside = {{"kind", "user"}, {"user_id", "member"}, {"start_offset", 2}, {"length", 5}};
    // Here the user is on the board, but 2 + 5 = 7 runs past the 3 characters of "hey".
    EXPECT_EQ(f.as("fresh", "POST", k1 + "/comments", {{"body", "hey"}, {"mentions", {outside}}}).ans.status, 400u);
    EXPECT_EQ(f.as("fresh", "POST", k1 + "/comments", {{"body", std::string(2001, 'x')}}).ans.status, 400u);

    // Only the author edits or deletes it, the board's owner included.
    EXPECT_EQ(f.as("member", "PATCH", k1 + "/comments/" + comment, {{"body", "mine now"}}).ans.status, 403u);
    // Owning the board gives no right over someone else's comment; 403 and not 404, since the
    // owner can see it.
    EXPECT_EQ(f.as("member", "DELETE", k1 + "/comments/" + comment).ans.status, 403u);
    auto edited = f.ok_as("fresh", "PATCH", k1 + "/comments/" + comment, {{"body", "edited"}});
    EXPECT_TRUE(edited["edited_at"].is_string());
    // Also shows that the refused attempts above left the comment in place.
    EXPECT_EQ(f.as("fresh", "DELETE", k1 + "/comments/" + comment).ans.status, 204u);

    // The follower (assignee) hears of moves and edits; the actor never hears of their own.
    f.ok_as("member", "PUT", f.path("/cards/order"), f.order("b", {"k1"}));
    f.ok_as("member", "PATCH", k1, {{"title", "Renamed"}});
    // Newest first: the rename, the move to b, then the assignment. The comment "fresh" wrote on
    // this card added nothing to their own feed.
    EXPECT_EQ(feed("fresh"), (std::vector<std::string>{"board_card_edited", "board_card_moved", "board_card_assigned"}));
    // "member" made the move and the rename, so the mention is still the only item.
    EXPECT_EQ(feed("member"), (std::vector<std::string>{"board_card_mentioned"}));
}

TEST(Boards, FramesReachTheBoardsMembersOnlyAndDeletionEndsIt) {
    board_fixture f;
    auto renamed = f.as("member", "PATCH", f.path(), {{"name", "Renamed"}});
    // Fatal on failure, because frames[0] is read next. One frame carries the whole recipient
    // list; there is no separate frame per member.
    ASSERT_EQ(renamed.frames.size(), 1u);
    EXPECT_EQ(renamed.frames[0].frame["type"], "board_changed");
    // The comparison includes the order: the owner first, then the added member.
    EXPECT_EQ(renamed.frames[0].users, (std::vector<std::string>{"member", "fresh"}));
    EXPECT_EQ(renamed.frames[0].frame["payload"]["board"]["name"], "Renamed");

    auto deleted = f.as("member", "DELETE", f.path());
    ASSERT_EQ(deleted.ans.status, 204u);
    ASSERT_EQ(deleted.frames.size(), 1u);
    // A null board tells clients to drop it, the same form a removed member receives.
    EXPECT_TRUE(deleted.frames[0].frame["payload"]["board"].is_null());
    EXPECT_EQ(f.as("member", "GET", f.path()).ans.status, 404u);
}

TEST(Boards, TheDemoSeedHasTwoBoardsWithColumnsCardsAndComments) {
    // The seed directory is found relative to the fixture file: up one level from the file's
    // directory, then into "seed".
    const auto demo = std::filesystem::path(ORVENDAL_SERVICE_FIXTURE).parent_path() / ".." / "seed" / "demo.json";
    auto st = load_seed_file(demo.string(), t0);
    // Stops here with the loader's message, since the checks below dereference the result.
    ASSERT_TRUE(st) << st.error();
    ASSERT_EQ(st->board_order.size(), 2u);
    std::size_t comments = 0;
    for (const auto& [id, b] : st->boards) {
        // Applies to each board, whereas the comments are summed over both, so one board may have
        // few or none.
        EXPECT_GE(b.columns.size(), 3u) << id;
        for (const auto& c : b.columns)
            for (const auto& k : c.cards) comments += k.comments.size();
    }
    EXPECT_GT(comments, 3u);
}

} // namespace
} // namespace svc
