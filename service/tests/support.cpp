/*
 * Builds a service from the fixture seed and sends calls into it without a network. Calls as a
 * named user go straight to dispatch_as, while requests with a token pass through handle_rest as
 * raw requests. For the latter, sign_in trades an unused code of the user for a token. A setup
 * step that fails throws, so the test stops there.
 */
#include "support.hpp"

#include <stdexcept>

#include "auth.hpp"
#include "routes/routes.hpp"
#include "util.hpp"

namespace svc::test {

std::unique_ptr<service> make_service() {
    auto s = std::make_unique<service>();
    s->seed_path = ORVENDAL_SERVICE_FIXTURE;
    auto st = load_seed_file(s->seed_path, now_ms());
    if (!st) throw std::runtime_error(st.error());
    s->st = std::move(*st);
    s->cfg.jwt_key = "test-signing-key-of-32-bytes-----";
    s->hub = std::make_shared<hub>(*s);
    return s;
}

// A time of 0, the header's default, means the current clock.
outcome call(service& s, const std::string& method, const std::string& path, const json& body, const std::string& user,
             std::int64_t now) {
    return dispatch_as(method, path, body, user, s, now ? now : now_ms(), false);
}

outcome rest(service& s, const std::string& method, const std::string& target, std::string body,
             const std::string& token, std::int64_t now, std::string content_type, std::string peer) {
    return handle_rest(raw_request{method, target, std::move(body), token.empty() ? "" : "Bearer " + token,
                                   std::move(content_type), std::move(peer)},
                       s, now);
}

std::string stored_file(service& s, const std::string& team_id, const std::string& name, const std::string& user) {
    const std::string id = s.st.new_id("f");
    const std::string url = s.cfg.public_origin + "/media/" + id + "/" + name;
    s.st.media[id] = media_file{name, "application/octet-stream", "data", team_id, user, now_ms(), url};
    // The entry goes straight into the map, so the four bytes of `data` are counted by hand.
    s.st.stored_bytes += 4;
    return url;
}

std::string code_of(const outcome& o) { return o.ans.body.is_object() ? o.ans.body.value("code", "") : ""; }

outcome call(const call_case& c) {
    auto s = make_service();
    return call(*s, c.method, c.path, c.body, c.user);
}

std::string code_for(const service& s, const std::string& user_id, std::int64_t now) {
    auto code = routes::unused_totp_code(s.st.users.at(user_id), now);
    if (!code) throw std::runtime_error("no unused code for " + user_id);
    return *code;
}

// The code and the request share one `now`, since a TOTP code is valid only around its own time.
json sign_in(service& s, const std::string& user_id, std::int64_t now) {
    raw_request req{"POST", "/auth/verify_totp", json{{"user_id", user_id}, {"code", code_for(s, user_id, now)}}.dump(), ""};
    auto out = handle_rest(req, s, now);
    if (out.ans.status != 200) throw std::runtime_error("sign-in failed: " + out.ans.body.dump());
    return out.ans.body;
}

} // namespace svc::test
