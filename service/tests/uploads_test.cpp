// Upload endpoints and media serving through the router, over the fixture seed.
#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "routes/routes.hpp"
#include "routes/chat.hpp"
#include "routes/uploads.hpp"
#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

using routes::max_upload_bytes;
using routes::parse_multipart;
using routes::session_chunk_bytes;

// Requests run at this fixed time unless a test passes a later one, so expiry can be tested to the
// millisecond without waiting.
constexpr std::int64_t t0 = 1'800'000'000'000;

// Builds a form body from rows of name, filename, type and data. An empty filename or type leaves
// that piece out, which turns the row into a plain form field such as `duration`. The data is
// copied unescaped, so it must not contain the boundary line.
std::string multipart(const std::string& boundary, const std::vector<std::array<std::string, 4>>& parts) {
    std::string out;
    for (const auto& [name, filename, type, data] : parts) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (!filename.empty()) out += "; filename=\"" + filename + "\"";
        out += "\r\n";
        if (!type.empty()) out += "Content-Type: " + type + "\r\n";
        out += "\r\n" + data + "\r\n";
    }
    return out + "--" + boundary + "--\r\n";
}
// The boundary must stay the same `b` that Uploads::upload passes to multipart, or the parser
// finds no parts.
const std::string form_type = "multipart/form-data; boundary=b";

class Uploads : public ::testing::Test {
protected:
    void SetUp() override {
        s = test::make_service();
        // Set before any upload, because the URL in an upload's answer begins with this origin and
        // media_path cuts it off again.
        s->cfg.public_origin = "http://media.example:8080";
        owner = test::sign_in(*s, "owner", t0)["token"];
        admin = test::sign_in(*s, "admin", t0)["token"];
    }
    // `owner` and `admin` are short names for the tokens from SetUp. Other values go out as the
    // bearer token itself, so `x` is a bad token, an empty string sends no authorization, and a
    // third user's token has to be fetched with sign_in first.
    outcome send(const std::string& method, const std::string& target, std::string body = {},
                 std::string content_type = {}, const std::string& token = "owner", std::int64_t now = t0) {
        const std::string& bearer = token == "owner" ? owner : token == "admin" ? admin : token;
        return test::rest(*s, method, target, std::move(body), bearer, now, std::move(content_type));
    }
    outcome upload(const std::string& kind, const std::vector<std::array<std::string, 4>>& parts) {
        return send("POST", "/teams/t1/upload/" + kind, multipart("b", parts), form_type);
    }
    // Turns the absolute URL of an answer into the target that send takes. It first checks that
    // the file is served under the team's own media path.
    std::string media_path(const outcome& o) {
        std::string url = o.ans.body["url"];
        EXPECT_TRUE(url.starts_with(s->cfg.public_origin + "/teams/t1/media/")) << url;
        return url.substr(s->cfg.public_origin.size());
    }

    // gtest builds a new fixture for each test, so stored files, byte counts and open sessions
    // start afresh every time.
    std::unique_ptr<service> s;
    std::string owner, admin;
};

TEST(Multipart, ReadsPartsAndRefusesBrokenBodies) {
    // The data holds the start of a boundary line, `--X` after a line break, which must not end
    // the part. The length of 10 is given because the last byte is a zero, which a plain C string
    // would drop.
    auto body = multipart("XyZ", {{"file", "a.png", "image/png", std::string("\x89PNG\r\n--X\0", 10)},
                                  {"mime_type", "", "", "image/png"}});
    auto parts = parse_multipart("multipart/form-data; boundary=\"XyZ\"", body);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].filename, "a.png");
    EXPECT_EQ((*parts)[0].data, std::string("\x89PNG\r\n--X\0", 10));
    EXPECT_EQ((*parts)[1].data, "image/png");
    EXPECT_FALSE(parse_multipart("application/json", body));
    EXPECT_FALSE(parse_multipart("multipart/form-data", body));
    // The closing line `--XyZ--` with its line break is 9 bytes and the break before it 2, so
    // cutting 12 also takes the last letter of the data. The second part then has no end, and the
    // whole body is refused, not just that part.
    EXPECT_FALSE(parse_multipart("multipart/form-data; boundary=XyZ", body.substr(0, body.size() - 12)));
}

TEST_F(Uploads, StoresAFileAndServesItFromThePublicOriginWithoutAuthorization) {
    // The sender's path is cut down to its last component, while the space in the name stays.
    auto r = upload("file", {{"file", "../dir/Report 1.html", "text/html", "<script>x</script>"}});
    ASSERT_EQ(r.ans.status, 200u) << r.ans.body.dump();
    EXPECT_EQ(r.ans.body["name"], "Report 1.html");
    EXPECT_EQ(r.ans.body["size"], 18);
    auto media = send("GET", media_path(r), {}, {}, "");
    EXPECT_EQ(media.ans.status, 200u);
    EXPECT_EQ(media.ans.raw, "<script>x</script>");
    EXPECT_EQ(media.ans.content_type, "text/html");
    // A page type from a sender is never rendered from the service's origin.
    const std::pair<std::string, std::string> attachment{"Content-Disposition", "attachment"};
    EXPECT_NE(std::find(media.ans.headers.begin(), media.ans.headers.end(), attachment), media.ans.headers.end());
    EXPECT_EQ(send("GET", "/media/unknown/x", {}, {}, "").ans.status, 404u);
    // The encoded slashes keep the dots inside one path segment. The answer is 400 and not the 404
    // of an unknown id, so the id is refused for its form.
    EXPECT_EQ(send("GET", "/media/..%2F..%2Fetc/passwd", {}, {}, "").ans.status, 400u);
}

struct refused_upload {
    const char* name;
    const char* kind;
    std::vector<std::array<std::string, 4>> parts;
    unsigned status;
};

// Uploads already derives from testing::Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base and make the fixture ambiguous.
class UploadRefusals : public Uploads, public ::testing::WithParamInterface<refused_upload> {};

// The map and the byte count are kept separately, so both are checked: a refusal that had already
// added its bytes would take up room for good.
TEST_P(UploadRefusals, StoreNothing) {
    auto r = upload(GetParam().kind, GetParam().parts);
    EXPECT_EQ(r.ans.status, GetParam().status) << r.ans.body.dump();
    EXPECT_TRUE(s->st.media.empty());
    EXPECT_EQ(s->st.stored_bytes, 0u);
}

// The duration rows differ in kind: `long` is no number, `-1` is a number out of range, and `inf`
// is a word that common number parsers accept, so it needs a check of its own. In `empty_file` the
// part exists but has no bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, UploadRefusals,
    ::testing::Values(refused_upload{"no_file_part", "file", {{"other", "", "", "x"}}, 400},
                      refused_upload{"empty_file", "file", {{"file", "a", "", ""}}, 400},
                      refused_upload{"text_avatar", "avatar", {{"file", "a.txt", "text/plain", "x"}}, 400},
                      refused_upload{"voice_duration_word", "voice", {{"file", "", "audio/ogg", "OggS"}, {"duration", "", "", "long"}}, 400},
                      refused_upload{"voice_duration_negative", "voice", {{"file", "", "audio/ogg", "OggS"}, {"duration", "", "", "-1"}}, 400},
                      refused_upload{"voice_duration_infinite", "voice", {{"file", "", "audio/ogg", "OggS"}, {"duration", "", "", "inf"}}, 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uploads, VoiceAnswersItsDurationAndNamesAreMadeSafeUtf8) {
    // The voice part has no filename, so the service supplies recording.opus. The duration is sent
    // as text and comes back as a number.
    auto voice = upload("voice", {{"file", "", "audio/ogg", "OggS"}, {"duration", "", "", "3.5"}});
    ASSERT_EQ(voice.ans.status, 200u) << voice.ans.body.dump();
    EXPECT_EQ(voice.ans.body["duration"], 3.5);
    EXPECT_TRUE(voice.ans.body["url"].get<std::string>().ends_with("/recording.opus"));
    // A name that is not UTF-8, and one whose 255th byte falls inside a character.
    std::string khmer;
    for (int i = 0; i < 90; ++i) khmer += "\xE1\x9E\x80"; // 270 bytes
    for (const std::string& raw : {std::string("bad\xFF\xFEname.txt"), khmer}) {
        auto r = upload("file", {{"file", raw, "text/plain", "x"}});
        ASSERT_EQ(r.ans.status, 200u);
        std::string name = r.ans.body["name"];
        // Having a UTF-16 length serves as the check that the stored name is valid UTF-8. The
        // limit of 255 counts bytes, not characters.
        EXPECT_TRUE(utf16_length(name).has_value()) << name;
        EXPECT_LE(name.size(), 255u);
    }
}

TEST_F(Uploads, RefusesCallersWithoutTokenOrMembership) {
    auto form = multipart("b", {{"file", "a", "", "x"}});
    EXPECT_EQ(send("POST", "/teams/t1/upload/file", form, form_type, "x").ans.status, 401u);
    EXPECT_EQ(send("POST", "/teams/t2/upload/file", form, form_type).ans.status, 403u);
    // The same refusals come before a large body is read.
    auto ahead = [&](const std::string& target, const std::string& token) {
        return admit_body("POST", target, token.empty() ? "" : "Bearer " + token, *s, t0);
    };
    EXPECT_EQ(ahead("/teams/t1/upload/file", "").refusal->ans.status, 401u);
    EXPECT_EQ(ahead("/teams/t2/upload/file", owner).refusal->ans.status, 403u);
    auto admitted = ahead("/teams/t1/upload/file", owner);
    EXPECT_FALSE(admitted.refusal);
    EXPECT_EQ(admitted.limit, routes::multipart_body_limit);
    // Another route gets the default limit, not the larger allowance made for forms, and this
    // holds without a token as well.
    EXPECT_EQ(ahead("/teams/t1/channels", "").limit, routes::default_body_limit);
}

TEST_F(Uploads, ChunkedSessionSurvivesTheFailingChunkFault) {
    // Two full chunks and a tail of 100 bytes make three chunks, with indexes 0 to 2.
    const std::size_t total = 2 * session_chunk_bytes + 100;
    std::string data(total, '\0');
    // As 7 is odd, any 256 bytes in a row hold each byte value once, so zeros and line breaks have
    // to survive the trip too.
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 7);
    auto created = send("POST", "/teams/t1/upload/sessions",
                        json{{"file_name", "big.bin"}, {"mime_type", "application/zip"}, {"total_size", total}}.dump());
    ASSERT_EQ(created.ans.status, 200u) << created.ans.body.dump();
    std::string sid = created.ans.body["session_id"];
    EXPECT_EQ(created.ans.body["chunk_size"], session_chunk_bytes);
    EXPECT_EQ(s->st.stored_bytes, 0u); // a declared size holds no room
    const std::string base = "/teams/t1/upload/sessions/" + sid;
    // substr stops at the end of the data, so chunk 2 is the 100-byte tail and the others are full
    // size.
    auto chunk = [&](std::size_t i) {
        return send("POST", base + "/chunks/" + std::to_string(i), data.substr(i * session_chunk_bytes, session_chunk_bytes));
    };

    // The fault goes by the chunk's place and not by the number of requests: chunk 0 sent twice
    // passes, and index 1 fails. It strikes once, so the same chunk is taken on the next try.
    s->flt.fail_chunk = 2; // the second chunk
    EXPECT_EQ(chunk(0).ans.status, 204u);
    EXPECT_EQ(chunk(0).ans.status, 204u); // sent again: its room is held once
    EXPECT_EQ(s->st.stored_bytes, session_chunk_bytes);
    EXPECT_EQ(chunk(1).ans.status, 503u);
    // Completing too early is refused with 409 but does not end the session, and the missing
    // chunks can still follow.
    EXPECT_EQ(send("POST", base + "/complete").ans.status, 409u);
    EXPECT_EQ(chunk(1).ans.status, 204u);
    // Chunk 2 must be exactly 100 bytes, so 5 are refused; index 3 lies past the last chunk.
    EXPECT_EQ(send("POST", base + "/chunks/2", "short").ans.status, 400u);
    EXPECT_EQ(send("POST", base + "/chunks/3", "x").ans.status, 400u);
    EXPECT_EQ(chunk(2).ans.status, 204u);
    // The admin is in the same team, but a session answers only to the user who opened it. To
    // others it looks as if it did not exist.
    EXPECT_EQ(send("POST", base + "/complete", {}, {}, "admin").ans.status, 404u);

    auto done = send("POST", base + "/complete");
    ASSERT_EQ(done.ans.status, 200u) << done.ans.body.dump();
    EXPECT_EQ(done.ans.body["size"], total);
    EXPECT_EQ(done.ans.body["mime_type"], "application/zip");
    EXPECT_EQ(send("GET", media_path(done), {}, {}, "").ans.raw, data);
    // Completion uses up the session, so asking a second time finds nothing.
    EXPECT_EQ(send("POST", base + "/complete").ans.status, 404u);
    EXPECT_EQ(s->st.stored_bytes, total); // the chunks' room became the file's
}

TEST_F(Uploads, SessionsHoldRoomForWhatTheyReceivedAndGiveItBack) {
    // `total` is a json value so that the same helper can send a number or, for the mistyped case,
    // a string.
    auto session_with = [&](json total, std::int64_t now = t0) {
        return send("POST", "/teams/t1/upload/sessions", json{{"file_name", "a"}, {"total_size", total}}.dump(), {},
                    "owner", now);
    };
    EXPECT_EQ(session_with(0).ans.status, 400u);
    EXPECT_EQ(session_with("12").ans.status, 400u);
    EXPECT_EQ(session_with(max_upload_bytes + 1).ans.status, 413u);
    std::string sid = session_with(10).ans.body["session_id"];
    EXPECT_EQ(send("POST", "/teams/t1/upload/sessions/" + sid + "/chunks/0", "0123456789").ans.status, 204u);
    EXPECT_EQ(s->st.stored_bytes, 10u);
    EXPECT_EQ(send("DELETE", "/teams/t1/upload/sessions/" + sid).ans.status, 204u);
    // Cancelling twice answers 404 and must not give the 10 bytes back a second time, which would
    // take the count below zero.
    EXPECT_EQ(send("DELETE", "/teams/t1/upload/sessions/" + sid).ans.status, 404u);
    EXPECT_EQ(s->st.stored_bytes, 0u);

    // One user holds four sessions at once.
    std::vector<std::string> open;
    for (int n = 0; n < 4; ++n) open.push_back(session_with(max_upload_bytes).ans.body["session_id"]);
    // This session asks for only 10 bytes, so it is the number of open sessions that refuses it
    // and not their size.
    auto fifth = session_with(10);
    EXPECT_EQ(fifth.ans.status, 429u);
    EXPECT_EQ(fifth.ans.body["code"], "too_many_uploads");
    // Idle sessions expire and give their room back.
    const std::int64_t later = t0 + routes::session_idle_ms;
    EXPECT_EQ(session_with(max_upload_bytes, later).ans.status, 200u);
    EXPECT_EQ(s->st.uploads.size(), 1u);
    EXPECT_EQ(send("POST", "/teams/t1/upload/sessions/" + open[0] + "/chunks/0", "x", {}, "owner", later).ans.status, 404u);
}

TEST_F(Uploads, OnlyATakenChunkKeepsASessionAlive) {
    std::string sid = send("POST", "/teams/t1/upload/sessions", json{{"file_name", "a"}, {"total_size", 10}}.dump())
                          .ans.body["session_id"];
    const std::string base = "/teams/t1/upload/sessions/" + sid;
    const std::int64_t idle = routes::session_idle_ms;
    // Refused chunks (wrong length, no such index) and a refused completion are no activity.
    const std::int64_t late = t0 + idle - 1;
    EXPECT_EQ(send("POST", base + "/chunks/0", "short", {}, "owner", late).ans.status, 400u);
    EXPECT_EQ(send("POST", base + "/chunks/1", "0123456789", {}, "owner", late).ans.status, 400u);
    EXPECT_EQ(send("POST", base + "/complete", {}, {}, "owner", late).ans.status, 409u);
    EXPECT_EQ(send("POST", base + "/chunks/0", "0123456789", {}, "owner", t0 + idle).ans.status, 404u);
    EXPECT_TRUE(s->st.uploads.empty());

    // A taken chunk starts the wait again.
    sid = send("POST", "/teams/t1/upload/sessions", json{{"file_name", "a"}, {"total_size", 10}}.dump())
              .ans.body["session_id"];
    EXPECT_EQ(send("POST", "/teams/t1/upload/sessions/" + sid + "/chunks/0", "0123456789", {}, "owner", late).ans.status,
              204u);
    // One millisecond after the chunk was taken, though the full idle time has passed since the
    // session was opened. It is still open only because the chunk moved its deadline.
    EXPECT_EQ(send("POST", "/teams/t1/upload/sessions/" + sid + "/complete", {}, {}, "owner", t0 + idle).ans.status, 200u);
}

// Together the sixteen sessions declare 256 MiB without sending a byte. If declared sizes took up
// room, a few idle members could shut everyone else out.
TEST_F(Uploads, DeclaredSessionsKeepNobodyOut) {
    // Four members each open four sessions declaring 16 MiB and send nothing.
    for (const char* user : {"owner", "admin", "member", "fresh"})
        for (int n = 0; n < 4; ++n)
            ASSERT_EQ(test::call(*s, "POST", "/teams/t1/upload/sessions",
                                 json{{"file_name", "a"}, {"total_size", 16 * 1024 * 1024}}, user, t0)
                          .ans.status,
                      200u);
    // A fifth member's small file, and a session of theirs, still go through.
    ASSERT_EQ(send("POST", "/teams/t1/members", json{{"display_name", "Outsider"}, {"phone", "+85510000006"}}.dump())
                  .ans.status,
              200u);
    // The outsider can act in the team only after being added above. The token is passed to send
    // as it is, since only the owner and the admin have short names there.
    const std::string fifth = test::sign_in(*s, "outsider", t0)["token"];
    auto file = send("POST", "/teams/t1/upload/file", multipart("b", {{"file", "a.txt", "text/plain", "hello"}}),
                     form_type, fifth);
    EXPECT_EQ(file.ans.status, 200u) << file.ans.body.dump();
    auto session = send("POST", "/teams/t1/upload/sessions", json{{"file_name", "a"}, {"total_size", 5}}.dump(), {}, fifth);
    EXPECT_EQ(session.ans.status, 200u) << session.ans.body.dump();
}

TEST_F(Uploads, ReceivedChunksFillTheUsersRoomAndOthersKeepTheirs) {
    const std::string member = test::sign_in(*s, "member", t0)["token"];
    // The owner's stored files leave room for one and a half chunks.
    const std::size_t filler = routes::user_bytes_max - session_chunk_bytes * 3 / 2;
    s->st.media["filler"] = media_file{"filler", "application/octet-stream", std::string(filler, '\0'), "t1", "owner", t0,
                                       "http://media.example:8080/teams/t1/media/filler/filler"};
    // The filler is put straight into the map, so the total has to be raised by hand to match it.
    s->st.stored_bytes += filler;
    auto open_session = [&](const std::string& token) -> std::string {
        auto r = send("POST", "/teams/t1/upload/sessions",
                      json{{"file_name", "a"}, {"total_size", session_chunk_bytes}}.dump(), {}, token);
        EXPECT_EQ(r.ans.status, 200u) << r.ans.body.dump();
        return r.ans.body.value("session_id", "");
    };
    // The session's declared size is exactly one chunk, so index 0 is its only chunk and must be
    // full length.
    auto chunk = [&](const std::string& sid, const std::string& token) {
        return send("POST", "/teams/t1/upload/sessions/" + sid + "/chunks/0", std::string(session_chunk_bytes, 'x'), {},
                    token);
    };
    // Both sessions open (a declared size holds nothing); only the first one's chunk fits.
    const std::string a = open_session("owner"), b = open_session("owner");
    EXPECT_EQ(chunk(a, "owner").ans.status, 204u);
    EXPECT_EQ(chunk(b, "owner").ans.status, 507u);
    // The limit is counted per user, so the member's chunk is taken right after the owner's was
    // refused.
    EXPECT_EQ(chunk(open_session(member), member).ans.status, 204u);
    // Only the two accepted chunks are counted; the refused one adds nothing.
    EXPECT_EQ(s->st.stored_bytes, filler + 2 * session_chunk_bytes);
}

TEST_F(Uploads, FilesNothingRefersToAreFreedAndTheirRoomComesBack) {
    auto kept = upload("file", {{"file", "kept.txt", "text/plain", "kept"}});
    auto lost = upload("file", {{"file", "lost.txt", "text/plain", "lost"}});
    const std::string kept_url = kept.ans.body["url"];
    // The message is what makes `kept` a file in use. Nothing refers to `lost`, so the two uploads
    // differ only in this.
    routes::send_message(s->st, s->cfg, "owner", "t1", "general",
                         json{{"channel_id", "general"}, {"file_url", kept_url}, {"file_name", "kept.txt"}}, t0);
    const std::size_t before = s->st.stored_bytes;
    // Within the grace time a file not yet sent stays.
    routes::free_unreferenced_media(s->st, t0 + 60'000);
    EXPECT_EQ(send("GET", media_path(lost), {}, {}, "").ans.status, 200u);
    // One minute past the grace time, measured from uploads made at t0. The sweep one minute after
    // t0 had to leave both files alone.
    const std::int64_t later = t0 + routes::unreferenced_media_ms + 60'000;
    routes::free_unreferenced_media(s->st, later);
    EXPECT_EQ(send("GET", media_path(lost), {}, {}, "", later).ans.status, 404u);
    EXPECT_EQ(send("GET", media_path(kept), {}, {}, "", later).ans.status, 200u);
    // Only the four bytes of `lost` come back; the file in the message still counts.
    EXPECT_EQ(s->st.stored_bytes, before - 4);
}

} // namespace
} // namespace svc
