// A conversation's shared files and links, paged backwards as the details panels ask.
#include <gtest/gtest.h>

#include "support.hpp"

namespace svc {
namespace {

using test::call;

// Every message goes to the one channel `side` as the owner. The status check is an EXPECT because
// gtest's ASSERT macros need a function that returns void; a refused post is reported and the test
// runs on.
json post(service& s, json body) {
    auto out = call(s, "POST", "/teams/t1/channels/side/messages", body, "owner");
    EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
    return out.ans.body;
}

// Stores a file first, because a message takes only links to files stored for the team. The URLs
// all end in p.jpg, so the tests tell photos apart by the number in file_name.
json photo(service& s, int i) {
    return {{"file_url", test::stored_file(s, "t1", "p.jpg")},
            {"file_name", "p" + std::to_string(i) + ".jpg"},
            {"file_mime_type", "image/jpeg"},
            {"file_size", 100 + i}};
}

// Reads as the admin, so sender and reader differ. The query is appended as it stands and must
// bring its own question mark.
json get(service& s, const std::string& what, const std::string& query = "") {
    auto out = call(s, "GET", "/teams/t1/channels/side/" + what + query, nullptr, "admin");
    EXPECT_EQ(out.ans.status, 200u) << out.ans.body.dump();
    return out.ans.body;
}

TEST(SharedContent, FortyFivePhotosComeInPagesOfThirtyThenFifteen) {
    auto s = test::make_service();
    for (int i = 1; i <= 45; ++i) post(*s, photo(*s, i));
    post(*s, {{"content", "no file here"}});
    auto first = get(*s, "files");
    ASSERT_EQ(first["files"].size(), 30u);
    EXPECT_TRUE(first["has_more"]);
    EXPECT_EQ(first["files"][0]["file_name"], "p45.jpg");
    // The 30th entry is p16, and before_seq leaves out the message it names: the next page runs
    // from p15 down to p1.
    auto cursor = first["files"][29]["seq"].get<std::int64_t>();
    auto second = get(*s, "files", "?before_seq=" + std::to_string(cursor) + "&limit=30");
    ASSERT_EQ(second["files"].size(), 15u);
    EXPECT_FALSE(second["has_more"]);
    EXPECT_EQ(second["files"][14]["file_name"], "p1.jpg");
}

TEST(SharedContent, AnAlbumIsNeverSplitAcrossPages) {
    auto s = test::make_service();
    post(*s, photo(*s, 1));
    json items = json::array();
    for (int i = 0; i < 3; ++i)
        items.push_back({{"url", test::stored_file(*s, "t1", "a.jpg")}, {"mime_type", "image/jpeg"}});
    // Three attachments in one message give three entries under one seq. The cursor is a seq, so a
    // page that stopped inside the album could not be resumed without losing or repeating entries.
    post(*s, {{"attachments", items}});
    auto first = get(*s, "files", "?limit=2");
    // The album does not fit in two entries but is the newest message: it comes whole.
    ASSERT_EQ(first["files"].size(), 3u);
    EXPECT_EQ(first["files"][2]["position"], 2);
    EXPECT_TRUE(first["has_more"]);
    auto rest = get(*s, "files", "?limit=2&before_seq=" + std::to_string(first["files"][2]["seq"].get<std::int64_t>()));
    ASSERT_EQ(rest["files"].size(), 1u);
    EXPECT_EQ(rest["files"][0]["file_name"], "p1.jpg");
}

TEST(SharedContent, LinksListTheLinkMessagesNewestFirst) {
    auto s = test::make_service();
    post(*s, {{"content", "see http://example.com/a first"}});
    post(*s, {{"content", "plain text"}});
    post(*s, {{"content", "and https://example.org/b"}});
    auto page = get(*s, "links", "?limit=1");
    ASSERT_EQ(page["links"].size(), 1u);
    EXPECT_TRUE(page["has_more"]);
    EXPECT_EQ(page["links"][0]["link_url"], "https://example.org/b");
    // A link to another host is never fetched: its preview says so.
    EXPECT_EQ(page["links"][0]["link_preview"]["status"], "failed");
    // The plain message between the two links is skipped, which leaves one entry and nothing more
    // to load.
    auto rest = get(*s, "links", "?before_seq=" + std::to_string(page["links"][0]["seq"].get<std::int64_t>()));
    ASSERT_EQ(rest["links"].size(), 1u);
    EXPECT_FALSE(rest["has_more"]);
    EXPECT_EQ(rest["links"][0]["sender_name"], page["links"][0]["sender_name"]);
}

TEST(SharedContent, OnlyMembersReadItAndTheCursorMustBeANumber) {
    auto s = test::make_service();
    // The member is not in `side`. The admin is, so the admin's rows fail on the query or the
    // channel name alone.
    struct {
        const char* user;
        const char* target;
        unsigned status;
    } cases[] = {
        {"member", "/teams/t1/channels/side/links", 403},
        {"member", "/teams/t1/channels/side/files", 403},
        {"admin", "/teams/t1/channels/side/links?before_seq=x", 400},
        {"admin", "/teams/t1/channels/side/files?limit=-1", 400},
        {"admin", "/teams/t1/channels/nope/links", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(call(*s, "GET", c.target, nullptr, c.user).ans.status, c.status) << c.target;
}

} // namespace
} // namespace svc
