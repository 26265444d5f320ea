// Upload endpoints and media serving as pure request -> response functions,
// over the demo seed with a signed-in session made by hand.
#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "auth.hpp"
#include "routes/uploads.hpp"
#include "store.hpp"

namespace svc::uploads {
namespace {

constexpr std::int64_t now = 1'800'000'000'000;

class Uploads : public ::testing::Test {
protected:
  void SetUp() override {
    reset();
    auto seeded = load_seed_file(ORVENDAL_SERVICE_SEED, now);
    ASSERT_TRUE(seeded.has_value()) << seeded.error();
    svc.st = std::move(*seeded);
    svc.cfg.jwt_key = "test-key";
    owner = token_for("u_owner");
    admin = token_for("u_admin");
  }

  std::string token_for(const std::string &user) {
    auto sid = "s_" + user;
    svc.st.sessions[sid] = session{sid, user, "", json::object(), now};
    json claims{{"sub", user},
                {"sid", sid},
                {"iat", now / 1000},
                {"exp", now / 1000 + 900}};
    return "Bearer " + auth::jwt_sign(claims, svc.cfg.jwt_key);
  }

  response send(const std::string &method, const std::string &target,
                std::string body = {}, std::string content_type = {},
                std::string bearer = "owner") {
    request req{method,
                target,
                std::move(content_type),
                bearer == "owner"   ? owner
                : bearer == "admin" ? admin
                                    : bearer,
                "127.0.0.1:8080",
                std::move(body),
                now};
    return handle(req, svc);
  }

  static json body_of(const response &r) { return json::parse(r.body); }

  service svc;
  std::string owner, admin;
};

std::string multipart(const std::string &boundary,
                      const std::vector<std::array<std::string, 4>> &parts) {
  std::string out;
  for (const auto &[name, filename, type, data] : parts) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
           name + "\"";
    if (!filename.empty())
      out += "; filename=\"" + filename + "\"";
    out += "\r\n";
    if (!type.empty())
      out += "Content-Type: " + type + "\r\n";
    out += "\r\n" + data + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

TEST(UploadTargets, AreTheUploadAndMediaPaths) {
  for (auto [target, mine] : std::vector<std::pair<std::string, bool>>{
           {"/teams/t1/upload/file", true},
           {"/teams/t1/upload/sessions/s/chunks/0?x=1", true},
           {"/media/abc/name.png", true},
           {"/teams/t1/uploads", false},
           {"/teams/t1/channels", false},
           {"/mediax", false},
       })
    EXPECT_EQ(is_upload_target(target), mine) << target;
}

TEST(Multipart, ReadsPartsAndRefusesBrokenBodies) {
  auto body = multipart("XyZ", {{"file", "a.png", "image/png",
                                 std::string("\x89PNG\r\n--X\0", 10)},
                                {"mime_type", "", "", "image/png"}});
  auto parts = parse_multipart("multipart/form-data; boundary=\"XyZ\"", body);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].filename, "a.png");
  EXPECT_EQ((*parts)[0].data, std::string("\x89PNG\r\n--X\0", 10));
  EXPECT_EQ((*parts)[1].data, "image/png");
  EXPECT_FALSE(parse_multipart("application/json", body));
  EXPECT_FALSE(parse_multipart("multipart/form-data", body));
  EXPECT_FALSE(parse_multipart("multipart/form-data; boundary=XyZ",
                               body.substr(0, body.size() - 12)));
}

TEST_F(Uploads, StoresAFileAndServesItWithoutAuthorization) {
  auto r = send("POST", "/teams/t_demo/upload/file",
                multipart("b", {{"file", "../dir/Report 1.html", "text/html",
                                 "<script>x</script>"}}),
                "multipart/form-data; boundary=b");
  ASSERT_EQ(r.status, 200u) << r.body;
  auto file = body_of(r);
  EXPECT_EQ(file["name"], "Report 1.html");
  EXPECT_EQ(file["size"], 18);
  auto url = file["url"].get<std::string>();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:8080/media/")) << url;
  auto media =
      send("GET", url.substr(std::string("http://127.0.0.1:8080").size()), {},
           {}, "");
  EXPECT_EQ(media.status, 200u);
  EXPECT_EQ(media.body, "<script>x</script>");
  EXPECT_EQ(media.content_type, "text/html");
  // A page type from a sender is never rendered from the service's origin.
  EXPECT_NE(std::find(media.headers.begin(), media.headers.end(),
                      std::pair<std::string, std::string>{"Content-Disposition",
                                                          "attachment"}),
            media.headers.end());
  EXPECT_EQ(send("GET", "/media/unknown/x", {}, {}, "").status, 404u);
  EXPECT_EQ(send("GET", "/media/..%2F..%2Fetc/passwd", {}, {}, "").status,
            404u);
}

TEST_F(Uploads, VoiceAndAvatarAnswers) {
  auto voice = send("POST", "/teams/t_demo/upload/voice",
                    multipart("b", {{"file", "", "audio/ogg", "OggS"},
                                    {"duration", "", "", "3.5"}}),
                    "multipart/form-data; boundary=b");
  ASSERT_EQ(voice.status, 200u) << voice.body;
  EXPECT_EQ(body_of(voice)["duration"], 3.5);
  EXPECT_TRUE(
      body_of(voice)["url"].get<std::string>().ends_with("/recording.opus"));
  auto text_avatar =
      send("POST", "/teams/t_demo/upload/avatar",
           multipart("b", {{"file", "a.txt", "text/plain", "x"}}),
           "multipart/form-data; boundary=b");
  EXPECT_EQ(text_avatar.status, 400u);
}

TEST_F(Uploads, RefusesCallersWithoutTokenOrMembership) {
  auto form = multipart("b", {{"file", "a", "", "x"}});
  EXPECT_EQ(send("POST", "/teams/t_demo/upload/file", form,
                 "multipart/form-data; boundary=b", "")
                .status,
            401u);
  EXPECT_EQ(send("POST", "/teams/t_nope/upload/file", form,
                 "multipart/form-data; boundary=b")
                .status,
            403u);
}

TEST_F(Uploads, ChunkedSessionSurvivesTheFailingChunkFault) {
  const std::size_t total = 2 * session_chunk_bytes + 100;
  std::string data(total, '\0');
  for (std::size_t i = 0; i < total; ++i)
    data[i] = static_cast<char>(i * 7);
  auto created = send("POST", "/teams/t_demo/upload/sessions",
                      json{{"file_name", "big.bin"},
                           {"mime_type", "application/zip"},
                           {"total_size", total}}
                          .dump());
  ASSERT_EQ(created.status, 200u) << created.body;
  auto sid = body_of(created)["session_id"].get<std::string>();
  EXPECT_EQ(body_of(created)["chunk_size"], session_chunk_bytes);
  const std::string base = "/teams/t_demo/upload/sessions/" + sid;
  auto chunk = [&](std::size_t i) {
    auto start = i * session_chunk_bytes;
    return send("POST", base + "/chunks/" + std::to_string(i),
                data.substr(start, session_chunk_bytes));
  };

  svc.flt.fail_chunk = 2; // the second chunk
  EXPECT_EQ(chunk(0).status, 204u);
  EXPECT_EQ(chunk(1).status, 503u);
  EXPECT_EQ(send("POST", base + "/complete").status, 409u);
  EXPECT_EQ(chunk(1).status, 204u);
  EXPECT_EQ(send("POST", base + "/chunks/2", "short").status, 400u);
  EXPECT_EQ(send("POST", base + "/chunks/3", "x").status, 400u);
  EXPECT_EQ(chunk(2).status, 204u);
  EXPECT_EQ(send("POST", base + "/complete", {}, {}, "admin").status, 404u);

  auto done = send("POST", base + "/complete");
  ASSERT_EQ(done.status, 200u) << done.body;
  auto file = body_of(done);
  EXPECT_EQ(file["size"], total);
  EXPECT_EQ(file["mime_type"], "application/zip");
  auto url = file["url"].get<std::string>();
  EXPECT_EQ(send("GET", url.substr(url.find("/media/")), {}, {}, "").body,
            data);
  EXPECT_EQ(send("POST", base + "/complete").status, 404u);
}

TEST_F(Uploads, SessionLimitsAndCancel) {
  auto session_with = [&](json total) {
    return send("POST", "/teams/t_demo/upload/sessions",
                json{{"file_name", "a"}, {"total_size", total}}.dump());
  };
  EXPECT_EQ(session_with(0).status, 400u);
  EXPECT_EQ(session_with("12").status, 400u);
  EXPECT_EQ(session_with(max_file_bytes + 1).status, 413u);
  auto sid = body_of(session_with(10))["session_id"].get<std::string>();
  EXPECT_EQ(send("DELETE", "/teams/t_demo/upload/sessions/" + sid).status,
            204u);
  EXPECT_EQ(send("DELETE", "/teams/t_demo/upload/sessions/" + sid).status,
            404u);
}

} // namespace
} // namespace svc::uploads
