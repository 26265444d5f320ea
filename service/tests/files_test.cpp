// Channel files and folders: pages newest first by whole messages, albums moving as one,
// a deleted folder giving its files back, and who may manage folders.
#include <gtest/gtest.h>

#include "support.hpp"

namespace svc {
namespace {

// Drives the channel file and folder routes, and a card's attachments, through test::call against
// a service built afresh for each test. files_fixture owns that service and a clock that moves on
// before each request, so later messages carry later times. Its helpers stack up: as sends a
// request, ok_as also expects success, and the senders, names and folder are built on ok_as. Files
// are posted as the member and folders made as the admin, since the routes refuse a member who
// manages folders. The last test skips uploading and writes media records straight into the store.
const std::int64_t t0 = 1'800'000'000'000;
const std::string C = "/teams/t1/channels/general";

struct files_fixture {
    std::unique_ptr<service> s = test::make_service();
    std::int64_t now = t0;

    outcome as(const std::string& user, const std::string& method, const std::string& path, json body = nullptr) {
        // The clock steps one second before the call, so the first request runs at t0 + 1000 and
        // no two requests share a time.
        return test::call(*s, method, path, body, user, now += 1000);
    }
    json ok_as(const std::string& user, const std::string& method, const std::string& path, json body = nullptr) {
        auto out = as(user, method, path, std::move(body));
        // An EXPECT is used because gtest's ASSERT macros need a void function. A refused call is
        // therefore recorded with its body and the test carries on with that error body.
        EXPECT_LT(out.ans.status, 300u) << method << " " << path << ": " << out.ans.body.dump();
        return out.ans.body;
    }
    std::string send_file(const std::string& name) {
        return ok_as("member", "POST", C + "/messages",
                     {{"content", ""}, {"file_url", test::stored_file(*s, "t1", name)}, {"file_name", name}, {"file_size", 10},
                      {"file_mime_type", "text/plain"}})["id"];
    }
    // One message carries all n files, named 0.jpg, 1.jpg and so on, so a listing shows both
    // whether the album stayed whole and the order inside it.
    std::string send_album(int n) {
        json items = json::array();
        for (int i = 0; i < n; ++i)
            items.push_back({{"url", test::stored_file(*s, "t1", std::to_string(i) + ".jpg")}, {"name", std::to_string(i) + ".jpg"},
                             {"mime_type", "image/jpeg"}, {"size", 5}});
        return ok_as("member", "POST", C + "/messages", {{"content", ""}, {"attachments", items}})["id"];
    }
    // The query is appended as it stands, so it must be empty or begin with a question mark. Names
    // keep the order of the reply, which lets callers check sorting as well as content.
    std::vector<std::string> names(const std::string& query) {
        std::vector<std::string> out;
        const json page = ok_as("member", "GET", C + "/files" + query);
        for (const auto& f : page["files"]) out.push_back(f["file_name"]);
        return out;
    }
    std::string folder(const std::string& name) {
        return ok_as("admin", "POST", C + "/folders", {{"name", name}})["folder"]["id"];
    }
};

TEST(Files, PagesNewestFirstByWholeMessagesWithTheSeqAsCursor) {
    files_fixture f;
    f.send_file("old.txt");
    f.send_album(3);
    f.send_file("new.txt");
    // Messages run newest first, but the files inside the album keep the order they were sent in.
    EXPECT_EQ(f.names(""), (std::vector<std::string>{"new.txt", "0.jpg", "1.jpg", "2.jpg", "old.txt"}));
    // Two files asked for: the album comes whole, and there is more.
    auto page = f.ok_as("member", "GET", C + "/files?limit=2");
    // new.txt is the first file and the album's 0.jpg the second, which meets the limit. The album
    // is not cut, so the page holds 1 + 3 = 4 files, and only old.txt is left over.
    ASSERT_EQ(page["files"].size(), 4u);
    EXPECT_TRUE(page["has_more"]);
    // The last file on the page belongs to the album, and its seq serves as the cursor. The cursor
    // excludes that message, so the next page starts at old.txt and repeats no picture.
    const auto seq = page["files"][3]["seq"].get<std::int64_t>();
    EXPECT_EQ(f.names("?limit=2&before_seq=" + std::to_string(seq)), (std::vector<std::string>{"old.txt"}));
}

TEST(Files, MovingAnAlbumMovesAllItsFilesAndDeletingTheFolderGivesThemBack) {
    files_fixture f;
    f.send_file("loose.txt");
    const auto album = f.send_album(2);
    // The blanks around the name are deliberate: the listing below must show it trimmed to Photos.
    const auto id = f.folder("  Photos ");
    f.ok_as("admin", "POST", C + "/messages/" + album + "/folder", {{"folder_id", id}});
    EXPECT_EQ(f.names("?folder_id=" + id), (std::vector<std::string>{"0.jpg", "1.jpg"}));
    EXPECT_EQ(f.names("?unorganized=true"), (std::vector<std::string>{"loose.txt"}));
    auto listing = f.ok_as("member", "GET", C + "/folders");
    EXPECT_EQ(listing["folders"][0]["name"], "Photos");
    // The count is of files, not messages: the single album message counts as 2, while loose.txt
    // alone makes up the unorganized 1.
    EXPECT_EQ(listing["folders"][0]["file_count"], 2);
    EXPECT_EQ(listing["unorganized_count"], 1);

    f.ok_as("admin", "DELETE", C + "/folders/" + id);
    EXPECT_EQ(f.names("?unorganized=true"), (std::vector<std::string>{"0.jpg", "1.jpg", "loose.txt"}));
    EXPECT_EQ(f.ok_as("member", "GET", C + "/folders")["folders"].size(), 0u);
    // A deleted folder's id is answered with 404, not with an empty page.
    EXPECT_EQ(f.as("member", "GET", C + "/files?folder_id=" + id).ans.status, 404u);
}

TEST(Files, OnlyChannelAdminsManageFoldersOfTheirOwnChannel) {
    files_fixture f;
    const auto msg = f.send_file("a.txt");
    const auto id = f.folder("Docs");
    const auto other = f.ok_as("owner", "POST", "/teams/t1/channels/side/folders", {{"name", "Side"}})["folder"]["id"];
    // F, M and O stand for the folder, the message and the other channel's folder, whose ids exist
    // only at run time; the loop below fills them in. The closing row is the counterpart of the
    // refusals: the admin may make the kind of change the member was denied.
    const test::call_case cases[] = {
        {"a member creates", "member", "POST", "/folders", {{"name", "x"}}, 403, "forbidden"},
        {"a member renames", "member", "PATCH", "/folders/F", {{"name", "x"}}, 403, "forbidden"},
        {"a member moves", "member", "POST", "/messages/M/folder", {{"folder_id", nullptr}}, 403, "forbidden"},
        {"an empty name", "admin", "POST", "/folders", {{"name", "   "}}, 400, "bad_request"},
        {"a name of the wrong type", "admin", "POST", "/folders", {{"name", 3}}, 400, "bad_request"},
        {"a folder of another channel", "admin", "POST", "/messages/M/folder", {{"folder_id", "O"}}, 404, "not_found"},
        {"renaming another channel's folder", "admin", "PATCH", "/folders/O", {{"name", "x"}}, 404, "not_found"},
        {"an outsider lists", "outsider", "GET", "/files", nullptr, 403, "not_member"},
        {"the admin renames", "admin", "PATCH", "/folders/F", {{"name", "Papers"}}, 200, ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        // A letter is replaced only when it fills a whole path segment. In /messages/M/folder the
        // match is at 9 and the character at 11 is a slash, so just the M at 10 gives way to the
        // id.
        for (auto [mark, value] : {std::pair{"F", id}, {"M", msg}, {"O", other}})
            if (auto at = path.find(std::string("/") + mark); at != std::string::npos && (at + 2 == path.size() || path[at + 2] == '/'))
                path.replace(at + 1, 1, value);
        json body = c.body;
        // The folder id in a body needs the same substitution. A null folder_id does not equal O
        // and goes out unchanged.
        if (body.is_object() && body.contains("folder_id") && body["folder_id"] == "O") body["folder_id"] = other;
        auto out = f.as(c.user, c.method, C + path, body);
        EXPECT_EQ(out.ans.status, c.status) << c.name << ": " << out.ans.body.dump();
        EXPECT_EQ(test::code_of(out), c.code) << c.name;
    }
}

TEST(Files, CardsListOnlyTheTeamsOwnUploads) {
    files_fixture f;
    const std::string origin = f.s->cfg.public_origin;
    const std::string mine = origin + "/teams/t1/media/m1/a.png", theirs = origin + "/teams/t2/media/m2/b.png";
    // The two records differ in team and uploader, so a card in t1 can be offered a file that does
    // exist but belongs to t2.
    f.s->st.media["m1"] = media_file{"a.png", "image/png", "x", "t1", "member", t0, mine};
    f.s->st.media["m2"] = media_file{"b.png", "image/png", "x", "t2", "outsider", t0, theirs};
    const std::string card = "/teams/t1/boards/b1/cards/k1";
    auto file = [](const std::string& url, json thumb = nullptr) {
        return json::array({{{"url", url}, {"name", "a.png"}, {"size", 1}, {"mime_type", "image/png"}, {"thumbnail_url", thumb}}});
    };
    // The thumbnail is held to the same rule as the file: a good url with a thumbnail from
    // elsewhere is still refused.
    const std::pair<json, unsigned> cases[] = {
        {file(mine), 200},
        {file(mine, mine), 200},
        {file("https://elsewhere.test/teams/t1/media/m1/a.png"), 400}, // the right id on another origin
        {file(theirs), 400},                                           // another team's file
        {file(origin + "/teams/t1/media/nothing/a.png"), 400},
        {file(mine, "https://elsewhere.test/p.png"), 400},
    };
    for (const auto& [files, status] : cases)
        EXPECT_EQ(f.as("member", "PATCH", card, {{"attachments", files}}).ans.status, status) << files.dump();
}

} // namespace
} // namespace svc
