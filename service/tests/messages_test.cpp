// Sequence numbers, history slices as the client pages them, and the frames of message actions.
#include <gtest/gtest.h>

#include "routes/chat.hpp"
#include "routes/common.hpp"
#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

using test::call;

// Takes the sequence numbers in the order of the list and does not sort them, so comparing the
// result checks the order as well as the contents.
std::vector<std::int64_t> seqs(const json& list) {
    std::vector<std::int64_t> out;
    for (const auto& m : list) out.push_back(m["seq"]);
    return out;
}

// range(120, 71) counts down and range(55, 59) counts up; equal ends give one value. The end is
// tested after it has been added, which makes it inclusive. An empty list cannot be expressed, so
// tests for empty pages check the size instead.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) { // inclusive, either direction
    std::vector<std::int64_t> out;
    for (auto v = from;; v += from <= to ? 1 : -1) {
        out.push_back(v);
        if (v == to) break;
    }
    return out;
}

// Posts through the HTTP route and returns the stored message. A status other than 200 is recorded
// as a failure but does not stop the test.
json post(service& s, const std::string& channel, json body, const std::string& user = "owner") {
    auto out = call(s, "POST", "/teams/t1/channels/" + channel + "/messages", body, user);
    EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
    return out.ans.body;
}

// Gives each test a new service with 120 messages in the channel side. Because that channel starts
// empty, the sequence number equals the number in the text: "m60" has seq 60.
class History : public ::testing::Test {
protected:
    void SetUp() override {
        s = test::make_service();
        for (int i = 1; i <= 120; ++i) post(*s, "side", {{"content", "m" + std::to_string(i)}});
    }
    // Reads as admin while the messages come from owner, so the pages are those of another member.
    // The query is given without its question mark.
    json page(const std::string& query) {
        auto out = call(*s, "GET", "/teams/t1/channels/side/messages?" + query, nullptr, "admin");
        EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
        return out.ans.body;
    }
    std::unique_ptr<service> s;
};

// One expected page. first and last are in the order of the answer, so a first larger than last
// means newest first.
struct slice {
    const char* query;
    std::int64_t first, last;
    bool has_more;
};

TEST_F(History, PagesAreExactlyTheSlicesTheClientAsksFor) {
    const slice cases[] = {
        {"limit=50", 120, 71, true},                                    // newest page
        {"before_seq=71&limit=50", 70, 21, true},                       // older page
        {"before_seq=21&limit=50", 20, 1, false},                       // oldest page
        {"after_seq=100&limit=100", 120, 101, false},                   // sync reaching the newest
        {"after_seq=10&limit=100", 120, 21, true},                      // sync, newest first
        {"before_seq=21&limit=100", 20, 1, false},                      // sync's next page
        {"after_seq=30&before_seq=90&order=asc&limit=50", 31, 80, true}, // gap fill
        {"after_seq=80&before_seq=90&order=asc&limit=50", 81, 89, false},
    };
    // Both bounds are exclusive. For after_seq=10 with limit=100, the messages 11 to 120 match;
    // the newest hundred are 120 down to 21, and has_more is true because 11 to 20 are left. With
    // order=asc the page is cut from the other end: between 30 and 90 there are 59 matches, and
    // the first fifty are 31 to 80.
    for (const auto& c : cases) {
        auto p = page(c.query);
        EXPECT_EQ(seqs(p["messages"]), range(c.first, c.last)) << c.query;
        EXPECT_EQ(p["has_more"], c.has_more) << c.query;
    }
    // Asking for what follows the newest message gives an empty page, not an error.
    EXPECT_EQ(page("after_seq=120")["messages"].size(), 0u);
}

TEST_F(History, ContextSurroundsTheMessage) {
    // The id is needed for the context route, so message 60 is first looked up as the single
    // oldest one after 59.
    auto m60 = page("after_seq=59&order=asc&limit=1")["messages"][0];
    auto out = call(*s, "GET", "/teams/t1/channels/side/messages/" + m60["id"].get<std::string>() + "/context?limit=5",
                    nullptr, "admin");
    ASSERT_EQ(out.ans.status, 200u);
    EXPECT_EQ(out.ans.body["message"]["seq"], 60);
    // The limit counts for each side separately, and both sides run from old to new, unlike the
    // default page. Messages 1 to 54 and 66 to 120 are left over, so both has_more flags are true.
    EXPECT_EQ(seqs(out.ans.body["before"]), range(55, 59));
    EXPECT_EQ(seqs(out.ans.body["after"]), range(61, 65));
    EXPECT_EQ(out.ans.body["has_more_before"], true);
    EXPECT_EQ(out.ans.body["has_more_after"], true);
}

TEST(Seq, RootsAndThreadRepliesShareOneIncreasingSequence) {
    auto s = test::make_service();
    auto root = post(*s, "side", {{"content", "root"}});
    auto r1 = post(*s, "side", {{"content", "r1"}, {"reply_to_id", root["id"]}}, "admin");
    // With quote set, the reply is an ordinary message that carries a copy of what it answers; it
    // does not join the thread.
    auto quoted = post(*s, "side", {{"content", "quoted"}, {"reply_to_id", root["id"]}, {"quote", true}});
    auto r2 = post(*s, "side", {{"content", "r2"}, {"reply_to_id", r1["id"]}});
    // The braces build a JSON array of the four messages in the order they were sent, which is
    // what seqs expects.
    EXPECT_EQ(seqs(json{root, r1, quoted, r2}), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(r1["thread_root_id"], root["id"]);
    EXPECT_EQ(r2["thread_root_id"], root["id"]); // a reply to a reply stays in the root's thread
    EXPECT_FALSE(quoted.contains("thread_root_id"));
    EXPECT_EQ(quoted["reply_to"]["content"], "root");

    auto thread = call(*s, "GET", "/teams/t1/channels/side/messages/" + root["id"].get<std::string>() + "/thread", nullptr, "owner");
    // Counts r1 and r2 but not the quoting message. The replies come newest first, hence 4 before
    // 2.
    EXPECT_EQ(thread.ans.body["root"]["reply_count"], 2);
    EXPECT_EQ(seqs(thread.ans.body["replies"]), (std::vector<std::int64_t>{4, 2}));

    // Clearing a history keeps the counter running.
    call(*s, "DELETE", "/teams/t1/channels/side/messages", nullptr, "owner");
    // Four numbers were used before the history was cleared, and the next message gets 5 instead
    // of starting again at 1. Clients page by these numbers, so reusing one would make a new
    // message look like an old one.
    EXPECT_EQ(post(*s, "side", {{"content", "after"}})["seq"], 5);
}

TEST(Send, RepeatedTempIdIsStoredOnceAndEchoedToTheSender) {
    auto s = test::make_service();
    json payload{{"channel_id", "general"}, {"content", "hello"}, {"temp_id", "local-1-abc"}};
    // Calls the route function directly with a payload of the same shape as the one a socket's
    // send_message frame carries.
    auto first = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].frame["type"], "new_message");
    EXPECT_EQ(first.frames[0].frame["payload"]["temp_id"], "local-1-abc");
    EXPECT_EQ(first.frames[0].users.size(), 4u); // the channel's active members, sender included
    // The same sender repeats the temp_id, as a client does when it has seen no answer. The stored
    // message comes back under its old id, and only to the sender, since the others have already
    // received it.
    auto again = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    ASSERT_EQ(again.frames.size(), 1u);
    EXPECT_EQ(again.frames[0].users, std::vector<std::string>{"member"});
    EXPECT_EQ(again.frames[0].frame["payload"]["id"], first.frames[0].frame["payload"]["id"]);
    // The channel had three messages before this test, and the repeat added none to the fourth.
    EXPECT_EQ(s->st.channels.at("general").messages.size(), 4u);
    // Deleted since: the replay is refused and nothing comes back.
    const std::string id = first.frames[0].frame["payload"]["id"];
    ASSERT_EQ(call(*s, "DELETE", "/teams/t1/channels/general/messages/" + id, nullptr, "owner").ans.status, 204u);
    auto late = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    // The service still remembers the temp_id after the deletion. It answers 410 instead of
    // storing the text again, so a late retry cannot bring a deleted message back.
    EXPECT_EQ(late.ans.status, 410u);
    EXPECT_EQ(late.ans.body["code"], "deleted");
    EXPECT_EQ(s->st.channels.at("general").messages.size(), 3u);
    // A socket of one team cannot post into another team's channel.
    EXPECT_EQ(routes::send_message(s->st, s->cfg, "outsider", "t2", "general", payload, now_ms()).ans.status, 404u);
}

TEST(Send, TheLimitConfigTellsIsCountedInUtf16Units) {
    auto s = test::make_service();
    // The limit is read from /config, as a client would read it, and then compared with the
    // constant the service enforces, so the two cannot drift apart.
    const std::size_t limit = call(*s, "GET", "/config", nullptr, "member").ans.body["max_message_length"];
    ASSERT_EQ(limit, routes::max_content_units);
    // U+1F600 is two UTF-16 units (four UTF-8 bytes): the limit holds exactly, one unit more does not.
    const std::string grin = "\xF0\x9F\x98\x80";
    // Two units for the emoji and limit - 2 letters make exactly limit units. The same text is
    // limit + 2 bytes and limit - 1 code points, so counting bytes would refuse it and counting
    // code points would let one more letter in.
    std::string at_limit = grin + std::string(limit - 2, 'a');
    post(*s, "general", {{"content", at_limit}});
    auto over = call(*s, "POST", "/teams/t1/channels/general/messages", {{"content", at_limit + "a"}}, "owner");
    EXPECT_EQ(over.ans.status, 400u);
    EXPECT_EQ(over.ans.body["code"], "too_large");
}

TEST(Send, OnlyTheSenderSeesTheTempIdAgainInPages) {
    auto s = test::make_service();
    json payload{{"channel_id", "general"}, {"content", "hello"}, {"temp_id", "local-2-xyz"}};
    auto sent = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    const std::string id = sent.frames[0].frame["payload"]["id"];
    // Returns the temp_id that a given user sees, or "-" when the field is absent. The context
    // route answers with one "message" and the page route with a list, so both shapes are handled.
    auto temp_of = [&](const std::string& path, const std::string& user) {
        auto out = call(*s, "GET", "/teams/t1/channels/general/" + path, nullptr, user);
        EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
        const json& m = out.ans.body.contains("message") ? out.ans.body["message"] : out.ans.body["messages"].back();
        return m.value("temp_id", std::string("-"));
    };
    // Both paths lead to the same message, once as the newest on a page and once as the centre of
    // its context.
    for (const std::string& path : std::vector<std::string>{"messages?limit=1", "messages/" + id + "/context"}) {
        EXPECT_EQ(temp_of(path, "member"), "local-2-xyz") << path;
        EXPECT_EQ(temp_of(path, "admin"), "-") << path;
    }
}

TEST(Send, ACardMentionCarriesTheBoardThatHoldsTheCard) {
    auto s = test::make_service();
    // The ids come from the service, so the board, column and card are created through the API and
    // read from the answers. Each answer holds the whole board as it then stands.
    auto board = call(*s, "POST", "/teams/t1/boards", {{"name", "Launch"}}, "member").ans.body["board"];
    const std::string board_id = board["id"];
    board = call(*s, "POST", "/teams/t1/boards/" + board_id + "/columns", {{"name", "a"}}, "member").ans.body["board"];
    const std::string column = board["columns"][0]["id"];
    board = call(*s, "POST", "/teams/t1/boards/" + board_id + "/columns/" + column + "/cards", {{"title", "Ship"}}, "member")
                .ans.body["board"];
    const std::string card = board["columns"][0]["cards"][0]["id"];
    // Cards of the same text: one on the board, one no board holds.
    auto sent = post(*s, "general",
                     {{"content", "#Ship #Gone"},
                      {"mentions",
                       {{{"kind", "card"}, {"start_offset", 0}, {"length", 5}, {"card_id", card}},
                        {{"kind", "card"}, {"start_offset", 6}, {"length", 5}, {"card_id", "k_gone"}}}}});
    // In "#Ship #Gone" the first mention covers offsets 0 to 4 and the second 6 to 10, with the
    // space at 5. A card that no board holds keeps its mention and gets a null board_id; it does
    // not make the send fail.
    ASSERT_EQ(sent["mentions"].size(), 2u);
    EXPECT_EQ(sent["mentions"][0]["board_id"], board_id);
    EXPECT_TRUE(sent["mentions"][1]["board_id"].is_null());
}

TEST(Reactions, OnePerUserWithTheFullListInTheFrame) {
    auto s = test::make_service();
    auto path = "/teams/t1/channels/general/messages/m1/reaction";
    call(*s, "PUT", path, {{"emoji", "A"}}, "admin");
    call(*s, "PUT", path, {{"emoji", "B"}}, "member");
    auto out = call(*s, "PUT", path, {{"emoji", "B"}}, "admin"); // replaces admin's A
    ASSERT_EQ(out.frames.size(), 1u);
    // After A from admin and B from member, admin's second choice takes the A away. An emoji
    // nobody uses any more leaves the list, so one entry remains, B with a count of 2.
    const auto& p = out.frames[0].frame["payload"];
    EXPECT_EQ(out.frames[0].frame["type"], "message_reactions");
    EXPECT_EQ(p["actor_id"], "admin");
    EXPECT_EQ(p["actor_emoji"], "B");
    ASSERT_EQ(p["reactions"].size(), 1u);
    EXPECT_EQ(p["reactions"][0]["count"], 2);
    auto removed = call(*s, "DELETE", path, nullptr, "admin");
    // A null actor_emoji tells clients that the reaction was removed and not replaced.
    EXPECT_TRUE(removed.frames[0].frame["payload"]["actor_emoji"].is_null());
    auto list = call(*s, "GET", "/teams/t1/channels/general/messages", nullptr, "member").ans.body["messages"];
    // The reacted flag depends on who is reading: member's own B is still there although admin's
    // has gone. The page is newest first, so the last entry is the oldest message, m1.
    EXPECT_EQ(list.back()["reactions"][0]["reacted"], true);
}

TEST(Delete, OwnerWithinFiveMinutesAndThreadsGoWithTheirRoot) {
    auto s = test::make_service();
    auto root = post(*s, "general", {{"content", "root"}}, "member");
    auto reply = post(*s, "general", {{"content", "reply"}, {"reply_to_id", root["id"]}}, "admin");
    const std::string root_path = "/teams/t1/channels/general/messages/" + root["id"].get<std::string>();
    // The author is an ordinary member and may not delete even their own message. Both refusals
    // have to be checked before the real deletion below, because the message is gone after that.
    EXPECT_EQ(call(*s, "DELETE", root_path, nullptr, "member").ans.status, 403u);
    // The last argument is the time the service is to assume, here six minutes ahead, so the
    // five-minute limit is tested without waiting.
    EXPECT_EQ(call(*s, "DELETE", root_path, nullptr, "owner", now_ms() + 6 * 60'000).ans.status, 403u);
    auto out = call(*s, "DELETE", root_path, nullptr, "owner");
    ASSERT_EQ(out.ans.status, 204u);
    // The frame names the root alone, so a client has to drop the thread's replies together with
    // it.
    EXPECT_EQ(out.frames[0].frame, frame("message_deleted", {{"channel_id", "general"}, {"message_id", root["id"]}}));
    auto& c = s->st.channels.at("general");
    EXPECT_EQ(c.find(reply["id"].get<std::string>()), nullptr);
}

TEST(Delete, TheChannelListCountsOnlyMessagesThatStillExist) {
    auto s = test::make_service();
    // Asks for the channel list anew at each call. The result is -1 when the channel is not
    // listed, which keeps that case apart from 0 for a channel without messages.
    auto last_seq = [&] {
        const auto out = call(*s, "GET", "/teams/t1/channels", nullptr, "admin");
        for (const auto& c : out.ans.body["channels"])
            if (c["id"] == "side") return c["last_message_seq"].get<std::int64_t>();
        return std::int64_t{-1};
    };
    auto kept = post(*s, "side", {{"content", "kept"}});
    auto reply = post(*s, "side", {{"content", "reply"}, {"reply_to_id", kept["id"]}});
    auto newest = post(*s, "side", {{"content", "newest"}});
    const std::string base = "/teams/t1/channels/side/messages/";
    // The three messages have the numbers 1, 2 and 3. Deleting from the newest down, the marker
    // should read 3, 2, 1 and finally 0.
    ASSERT_EQ(last_seq(), newest["seq"]);
    ASSERT_EQ(call(*s, "DELETE", base + newest["id"].get<std::string>(), nullptr, "owner").ans.status, 204u);
    EXPECT_EQ(last_seq(), reply["seq"]); // a thread reply is a message the marker counts too
    ASSERT_EQ(call(*s, "DELETE", base + reply["id"].get<std::string>(), nullptr, "owner").ans.status, 204u);
    EXPECT_EQ(last_seq(), kept["seq"]);
    ASSERT_EQ(call(*s, "DELETE", base + kept["id"].get<std::string>(), nullptr, "owner").ans.status, 204u);
    EXPECT_EQ(last_seq(), 0);
    // The counter does not follow the marker down: although the channel is empty, the new message
    // gets 4 and not 1.
    EXPECT_EQ(post(*s, "side", {{"content", "after"}})["seq"], newest["seq"].get<std::int64_t>() + 1);
}

TEST(Pins, FrameCarriesTheWholeListNewestFirst) {
    auto s = test::make_service();
    call(*s, "PUT", "/teams/t1/channels/general/messages/m1/pin", nullptr, "member");
    auto out = call(*s, "PUT", "/teams/t1/channels/general/messages/m2/pin", nullptr, "member");
    // The frame holds the full list, so a client can replace its copy without knowing what was
    // pinned before. m2 was pinned last and comes first.
    const auto& pinned = out.frames.at(0).frame["payload"]["pinned"];
    ASSERT_EQ(pinned.size(), 2u);
    EXPECT_EQ(pinned[0]["message_id"], "m2");
    EXPECT_EQ(pinned[1]["message_id"], "m1");
    EXPECT_EQ(pinned[0]["pinned_by"], "member");
    // Another member gets the same two pins from the route.
    auto pins = call(*s, "GET", "/teams/t1/channels/general/pins", nullptr, "owner").ans.body["messages"];
    EXPECT_EQ(pins.size(), 2u);
}

TEST(LinkPreview, BuiltFromTheServicesOwnPagesOnlyAndSentAfterTheMessage) {
    auto s = test::make_service();
    const std::string own = s->cfg.public_origin + "/pages/welcome";
    // The full stop after the address belongs to the sentence, and the link_url expected below
    // leaves it out.
    json payload{{"channel_id", "general"}, {"content", "read " + own + "."}};
    auto out = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    // The message goes out first with a preview marked as loading, and a second, delayed frame
    // brings the result. Sending therefore does not wait for the preview.
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].frame["payload"]["link_url"], own);
    EXPECT_EQ(out.frames[0].frame["payload"]["link_preview"]["status"], "loading");
    const auto& later = out.frames[1];
    EXPECT_GT(later.delay_ms, 0);
    EXPECT_EQ(later.frame["type"], "link_preview");
    EXPECT_EQ(later.frame["payload"]["url"], own);
    EXPECT_EQ(later.frame["payload"]["preview"]["status"], "ready");
    EXPECT_EQ(later.frame["payload"]["preview"]["title"], "Welcome to the demo team");
    EXPECT_EQ(later.frame["payload"]["preview"]["image"], s->cfg.public_origin + "/pages/welcome.png");
    // A page read later carries the finished preview.
    auto list = call(*s, "GET", "/teams/t1/channels/general/messages?limit=1", nullptr, "admin").ans.body["messages"];
    // The stored message already has the finished preview, even though the delayed frame has not
    // been delivered in this test.
    EXPECT_EQ(list[0]["link_preview"]["status"], "ready");

    // Anything else is never fetched; plain text has no preview at all.
    payload["content"] = "see https://example.org/x";
    auto outside = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    ASSERT_EQ(outside.frames.size(), 2u);
    // The whole object is compared, so a failed preview may carry nothing beyond its status and
    // the address.
    EXPECT_EQ(outside.frames[1].frame["payload"]["preview"], json({{"status", "failed"}, {"url", "https://example.org/x"}}));
    payload["content"] = "no link here";
    // A single frame means that no preview was announced, so no client is left waiting for one.
    EXPECT_EQ(routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms()).frames.size(), 1u);

    EXPECT_EQ(call(*s, "GET", "/pages/welcome", nullptr, "").ans.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(call(*s, "GET", "/pages/nothing", nullptr, "").ans.status, 404u);
}

TEST(Translation, OffUntilSwitchedOnThenFromThePhraseTableWithSwitchableFailures) {
    auto s = test::make_service();
    auto m = post(*s, "general", {{"content", "Good morning everyone"}}, "member");
    auto other = post(*s, "general", {{"content", "something the table lacks"}}, "member");
    const std::string base = "/teams/t1/channels/general/messages/";
    auto translate = [&](const json& msg, const char* lang) {
        return call(*s, "POST", base + msg["id"].get<std::string>() + "/translate", {{"target_lang", lang}}, "admin");
    };
    // With the feature off, the route answers 503, and /config says the same, so a client can hide
    // the function beforehand.
    EXPECT_EQ(translate(m, "km").ans.status, 503u);
    EXPECT_EQ(call(*s, "GET", "/config", nullptr, "admin").ans.body["features"]["translation"], false);
    s->flt.translation = true;
    // Transcription has no switch of its own here: turning translation on also reports it as
    // available.
    EXPECT_EQ(call(*s, "GET", "/config", nullptr, "admin").ans.body["features"]["transcription"], true);

    // One language to try. A null translation marks a row where a refusal is expected, and the
    // body is then not compared.
    struct row {
        const char* lang;
        unsigned status;
        const char* translation;
    };
    for (const auto& r : {row{"km", 200, "អរុណសួស្តីអ្នកទាំងអស់គ្នា"}, row{"zh", 200, "大家早上好"}, row{"fr", 400, nullptr}}) {
        auto out = translate(m, r.lang);
        EXPECT_EQ(out.ans.status, r.status) << r.lang;
        if (r.translation) {
            EXPECT_EQ(out.ans.body, json({{"status", "done"}, {"translation", r.translation}, {"source_lang", "en"}}));
        }
    }
    // Text that is missing from the phrase table is refused with 422, with the code too_long.
    auto unknown = translate(other, "km");
    EXPECT_EQ(unknown.ans.status, 422u);
    EXPECT_EQ(unknown.ans.body["code"], "too_long");
    for (std::int64_t code : {422, 503}) {
        // The forced status wins over the table: this phrase was translated successfully a few
        // lines earlier.
        s->flt.translate_fail = code;
        EXPECT_EQ(translate(m, "km").ans.status, static_cast<unsigned>(code));
    }
}

TEST(Translation, VoiceNotesAreTranscribedLaterToTheCallerOnly) {
    auto s = test::make_service();
    s->flt.translation = true;
    // The recording is stored first, because a message may refer only to files its team has
    // uploaded.
    auto voice = post(*s, "general", {{"content", ""}, {"voice_url", test::stored_file(*s, "t1", "a.ogg")}, {"voice_duration", 2}}, "member");
    const std::string path = "/teams/t1/channels/general/messages/" + voice["id"].get<std::string>();
    auto out = call(*s, "POST", path + "/translate", {{"target_lang", "zh"}}, "admin");
    // The first answer says no more than that work has begun. The results follow as two delayed
    // frames, the transcript before the translation that is made from it.
    EXPECT_EQ(out.ans.body, json({{"status", "transcribing"}}));
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].frame["type"], "transcript_ready");
    EXPECT_EQ(out.frames[1].frame["type"], "translation_ready");
    EXPECT_EQ(out.frames[1].frame["payload"]["target_lang"], "zh");
    EXPECT_LT(out.frames[0].delay_ms, out.frames[1].delay_ms);
    // Only the user who asked is addressed, not the rest of the channel.
    for (const auto& f : out.frames) EXPECT_EQ(f.users, std::vector<std::string>{"admin"});
    // Asking for the transcript alone works the same way: a status at once and the result in a
    // later frame.
    auto transcribed = call(*s, "POST", path + "/transcribe", nullptr, "admin");
    EXPECT_EQ(transcribed.ans.body["status"], "transcribing");
    EXPECT_EQ(transcribed.frames.at(0).frame["payload"]["status"], "ready");
    EXPECT_EQ(call(*s, "POST", "/teams/t1/channels/general/messages/m1/transcribe", nullptr, "admin").ans.status, 400u);
}

TEST(ReadState, MarkersReceiptsAndUnreadCounts) {
    auto s = test::make_service();
    // The mention covers "@Admin", six characters from offset 0, and makes this message count as
    // an unread mention for admin.
    auto m = post(*s, "general", {{"content", "@Admin hi"}, {"mentions", {{{"kind", "user"}, {"user_id", "admin"}, {"start_offset", 0}, {"length", 6}}}}});
    // Fetches the channel list as admin on each call, so every check sees the state after the step
    // before it. If the channel is missing, the null result makes the comparisons fail.
    auto general = [&] {
        auto list = call(*s, "GET", "/teams/t1/channels", nullptr, "admin").ans.body["channels"];
        for (const auto& c : list)
            if (c["id"] == "general") return c;
        return json();
    };
    EXPECT_EQ(general()["unread_mentions"], 1);
    auto receipt = call(*s, "POST", "/teams/t1/channels/general/messages/" + m["id"].get<std::string>() + "/read", nullptr, "admin");
    EXPECT_EQ(receipt.frames.at(0).frame["type"], "read_receipt");
    // The receipt marks this one message as read; the marker for the whole channel is moved
    // separately below.
    EXPECT_EQ(general()["last_message"]["is_read"], true);
    auto marker = call(*s, "PUT", "/teams/t1/channels/general/read", {{"seq", 999}}, "admin");
    EXPECT_EQ(marker.ans.body["last_read_seq"], m["seq"]); // never beyond the newest message
    // Moving the marker past the message clears its mention from the count.
    EXPECT_EQ(general()["unread_mentions"], 0);
    // A lower number is ignored, so a late request from another device cannot make read messages
    // unread again.
    EXPECT_EQ(call(*s, "PUT", "/teams/t1/channels/general/read", {{"seq", 1}}, "admin").ans.body["last_read_seq"], m["seq"]);
}

TEST(Members, RemovalBroadcastsAndClosesTheirSockets) {
    auto s = test::make_service();
    auto out = call(*s, "DELETE", "/teams/t1/members/member", nullptr, "admin");
    ASSERT_EQ(out.ans.status, 204u);
    EXPECT_EQ(out.frames.at(0).frame, frame("member_update", {{"user_id", "member"}, {"action", "removed"}}));
    // A kick names a user whose sockets are to be closed. It is returned next to the frames, so
    // the route itself does not touch any connection.
    ASSERT_EQ(out.kicks.size(), 1u);
    EXPECT_EQ(out.kicks[0].user_id, "member");
    // The session still works after the removal; the list of teams is merely empty.
    EXPECT_EQ(call(*s, "GET", "/teams", nullptr, "member").ans.body["teams"], json::array());
    // Their messages now show them as inactive; their direct conversation is read-only.
    auto list = call(*s, "GET", "/teams/t1/dms", nullptr, "owner").ans.body["channels"];
    // The conversation stays in the owner's list so that it can still be read, but a new message
    // in it is refused with 403.
    EXPECT_EQ(list.at(0)["peer"]["is_active"], false);
    EXPECT_EQ(call(*s, "POST", "/teams/t1/channels/dm/messages", {{"content", "x"}}, "owner").ans.status, 403u);
}

TEST(Inbox, MentionsReactionsAndThreadRepliesNewestFirst) {
    auto s = test::make_service();
    auto mine = post(*s, "general", {{"content", "root"}}, "member");
    const std::string id = mine["id"];
    // The mention covers "@Member Three", thirteen characters from the start. Together with the
    // reaction and the reply below, it gives member three events.
    post(*s, "general", {{"content", "@Member Three look"}, {"mentions", {{{"kind", "user"}, {"user_id", "member"}, {"start_offset", 0}, {"length", 13}}}}}, "admin");
    // The reaction is dated a second ahead, so it is certain to be the newest event. Without that,
    // the steps could fall into the same millisecond and leave the order open.
    call(*s, "PUT", "/teams/t1/channels/general/messages/" + id + "/reaction", {{"emoji", "A"}}, "owner", now_ms() + 1000);
    post(*s, "general", {{"content", "reply"}, {"reply_to_id", id}}, "owner");
    auto feed = call(*s, "GET", "/teams/t1/mentions?limit=2", nullptr, "member").ans.body;
    ASSERT_EQ(feed["items"].size(), 2u);
    EXPECT_EQ(feed["has_more"], true);
    EXPECT_EQ(feed["items"][0]["kind"], "reaction");
    auto last = feed["items"][1];
    // The next page starts after a pair of time and id. The id separates events with equal times,
    // which the time alone might skip or repeat. The time is encoded because it goes into a query
    // string.
    auto next = call(*s, "GET", "/teams/t1/mentions?limit=2&before=" + url_encode(last["event_at"].get<std::string>()) +
                                    "&before_id=" + last["cursor_id"].get<std::string>(),
                     nullptr, "member")
                    .ans.body;
    // Two of the three events were on the first page, so one is left and has_more turns false.
    ASSERT_EQ(next["items"].size(), 1u);
    EXPECT_EQ(next["has_more"], false);
    auto only = call(*s, "GET", "/teams/t1/mentions?kind=mention", nullptr, "member").ans.body["items"];
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]["actor_id"], "admin");
}

TEST(Send, VoiceDurationAndWaveformAreClampedToWhatARecordingCanBe) {
    auto s = test::make_service();
    json waveform = json::array();
    // Even positions hold -3 and odd ones 7.5, so both ends of the allowed range are exceeded.
    for (int i = 0; i < 5000; ++i) waveform.push_back(i % 2 ? 7.5 : -3);
    json payload{{"channel_id", "general"}, {"voice_url", test::stored_file(*s, "t1", "v.ogg")}, {"voice_duration", 1e9},
                 {"voice_waveform", waveform}};
    auto out = routes::send_message(s->st, s->cfg, "member", "t1", "general", payload, now_ms());
    ASSERT_EQ(out.frames.size(), 1u) << out.ans.body.dump();
    const json& m = out.frames[0].frame["payload"];
    // Values out of range are brought back to the limit instead of being refused: 1e9 becomes 300,
    // 5000 samples are cut to 3000, -3 becomes 0 and 7.5 becomes 1.
    EXPECT_EQ(m["voice_duration"], 300);
    ASSERT_EQ(m["voice_waveform"].size(), 3000u);
    EXPECT_EQ(m["voice_waveform"][0], 0);
    EXPECT_EQ(m["voice_waveform"][1], 1);
}

// Every reader's client loads a message's files and a member's picture: only the team's
// own uploads are taken, exactly as their upload named them.
TEST(Media, MessagesAndAvatarsTakeOnlyTheTeamsOwnUploads) {
    auto s = test::make_service();
    const std::string own = test::stored_file(*s, "t1", "a.png");
    // A real upload, but made by outsider in t2, so a check that merely asks whether the file
    // exists would accept it.
    const std::string other_team = test::stored_file(*s, "t2", "b.png", "outsider");
    // Keeps everything after "/media/", which is seven characters long, and changes the host. A
    // check that looked at the path alone would take this address for the team's own.
    const std::string elsewhere = "https://elsewhere.example/media/" + own.substr(own.find("/media/") + 7);
    const json bad[] = {
        {{"file_url", elsewhere}},
        {{"file_url", other_team}},
        {{"file_url", own}, {"file_thumbnail_url", "https://elsewhere.example/t.png"}},
        {{"voice_url", "https://elsewhere.example/v.ogg"}, {"voice_duration", 1}},
        {{"attachments", {{{"url", elsewhere}}}}},
        {{"attachments", {{{"url", own}, {"thumbnail_url", other_team}}}}},
    };
    // The text is empty in each case, so the media is all the message has. Two cases pair a good
    // file with a bad thumbnail, which shows that thumbnails are checked in their own right.
    for (const auto& media : bad) {
        json body = media;
        body["content"] = "";
        auto out = call(*s, "POST", "/teams/t1/channels/general/messages", body, "member");
        EXPECT_EQ(out.ans.status, 400u) << media.dump();
    }
    // The same fields with the team's own address are accepted, so the refusals above are due to
    // the addresses and not to the shape of the message.
    auto sent = call(*s, "POST", "/teams/t1/channels/general/messages",
                     {{"content", ""}, {"file_url", own}, {"attachments", {{{"url", own}, {"thumbnail_url", own}}}}}, "member");
    EXPECT_EQ(sent.ans.status, 200u) << sent.ans.body.dump();

    // Avatars follow the same rule as message files, and an accepted address comes back unchanged.
    for (const auto& url : {elsewhere, other_team})
        EXPECT_EQ(call(*s, "PUT", "/teams/t1/profile/avatar", {{"avatar_url", url}}, "member").ans.status, 400u) << url;
    EXPECT_EQ(call(*s, "PUT", "/teams/t1/profile/avatar", {{"avatar_url", own}}, "member").ans.body["avatar_url"], own);
}

} // namespace
} // namespace svc
