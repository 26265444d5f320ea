#include "router.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "auth.hpp"
#include "routes/routes.hpp"
#include "util.hpp"

namespace svc {

namespace {

enum class access { open, bearer, optional_bearer };

struct route {
    std::string_view method;
    std::string_view pattern; // segments; ":x" binds parameter x
    access who;
    routes::handler fn;
};

using namespace routes;

// clang-format off
const route table[] = {
    {"POST", "auth/otp", access::open, auth_otp},
    {"POST", "auth/start", access::open, auth_start},
    {"POST", "auth/verify", access::open, auth_verify},
    {"POST", "auth/verify_totp", access::open, auth_verify_totp},
    {"POST", "auth/refresh", access::open, auth_refresh},
    {"POST", "auth/logout", access::optional_bearer, auth_logout},
    {"GET", "config", access::open, get_config},
    {"GET", "teams", access::bearer, get_teams},
    {"GET", "teams/:t/profile", access::bearer, get_profile},
    {"PUT", "teams/:t/profile/avatar", access::bearer, put_profile_avatar},
    {"DELETE", "teams/:t/profile/avatar", access::bearer, delete_profile_avatar},
    {"GET", "teams/:t/roster", access::bearer, get_roster},
    {"GET", "teams/:t/members", access::bearer, get_members},
    {"POST", "teams/:t/members", access::bearer, post_member},
    {"PATCH", "teams/:t/members/:u", access::bearer, patch_member},
    {"DELETE", "teams/:t/members/:u", access::bearer, delete_member},
    {"POST", "teams/:t/members/:u/reset-totp", access::bearer, post_member_reset_totp},
    {"GET", "teams/:t/presence", access::bearer, get_presence},
    {"GET", "teams/:t/mentions", access::bearer, get_mentions},
    {"GET", "teams/:t/board-notifications", access::bearer, get_board_notifications},
    {"GET", "teams/:t/board-notifications/unread_count", access::bearer, board_notifications_count},
    {"POST", "teams/:t/board-notifications/read", access::bearer, board_notifications_count},
    {"GET", "teams/:t/channels", access::bearer, get_channels},
    {"POST", "teams/:t/channels", access::bearer, post_channel},
    {"PATCH", "teams/:t/channels/:c", access::bearer, patch_channel},
    {"DELETE", "teams/:t/channels/:c", access::bearer, delete_channel},
    {"PUT", "teams/:t/channels/:c/pin", access::bearer, put_channel_pin},
    {"DELETE", "teams/:t/channels/:c/pin", access::bearer, delete_channel_pin},
    {"PUT", "teams/:t/channels/:c/hide", access::bearer, put_channel_hide},
    {"DELETE", "teams/:t/channels/:c/hide", access::bearer, delete_channel_hide},
    {"PUT", "teams/:t/pinned-channels/order", access::bearer, put_pinned_order},
    {"PUT", "teams/:t/channels/:c/read", access::bearer, put_channel_read},
    {"PUT", "teams/:t/channels/:c/notify", access::bearer, put_channel_notify},
    {"GET", "teams/:t/channels/:c/members", access::bearer, get_channel_members},
    {"POST", "teams/:t/channels/:c/members", access::bearer, post_channel_member},
    {"PATCH", "teams/:t/channels/:c/members/:u", access::bearer, patch_channel_member},
    {"DELETE", "teams/:t/channels/:c/members/:u", access::bearer, delete_channel_member},
    {"GET", "teams/:t/dms", access::bearer, get_dms},
    {"POST", "teams/:t/dms", access::bearer, post_dm},
    {"GET", "teams/:t/channels/:c/messages", access::bearer, get_messages},
    {"POST", "teams/:t/channels/:c/messages", access::bearer, post_message},
    {"DELETE", "teams/:t/channels/:c/messages", access::bearer, delete_channel_messages},
    {"GET", "teams/:t/channels/:c/pins", access::bearer, get_channel_pins},
    {"GET", "teams/:t/channels/:c/messages/:m/context", access::bearer, get_message_context},
    {"GET", "teams/:t/channels/:c/messages/:m/thread", access::bearer, get_message_thread},
    {"POST", "teams/:t/channels/:c/messages/:m/read", access::bearer, post_message_read},
    {"DELETE", "teams/:t/channels/:c/messages/:m", access::bearer, delete_message},
    {"PUT", "teams/:t/channels/:c/messages/:m/reaction", access::bearer, put_message_reaction},
    {"DELETE", "teams/:t/channels/:c/messages/:m/reaction", access::bearer, delete_message_reaction},
    {"GET", "teams/:t/channels/:c/messages/:m/reactions", access::bearer, get_message_reactions},
    {"PUT", "teams/:t/channels/:c/messages/:m/pin", access::bearer, put_message_pin},
    {"DELETE", "teams/:t/channels/:c/messages/:m/pin", access::bearer, delete_message_pin},
    {"POST", "teams/:t/channels/:c/messages/:m/translate", access::bearer, feature_disabled},
    {"POST", "teams/:t/channels/:c/messages/:m/transcribe", access::bearer, feature_disabled},
};
// clang-format on

std::vector<std::string_view> split(std::string_view pattern) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto slash = pattern.find('/', start);
        out.push_back(pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Binds parameters when the segments fit the pattern; `bad_id` is set when a parameter is not an id.
bool match(std::string_view pattern, const std::vector<std::string>& segs, std::map<std::string, std::string>& params,
           bool& bad_id) {
    auto parts = split(pattern);
    if (parts.size() != segs.size()) return false;
    std::map<std::string, std::string> bound;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].starts_with(':')) bound[std::string(parts[i].substr(1))] = segs[i];
        else if (parts[i] != segs[i]) return false;
    }
    for (const auto& [k, v] : bound)
        if (!valid_id(v)) bad_id = true;
    params = std::move(bound);
    return true;
}

std::string_view bearer_of(std::string_view header) {
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !header.starts_with(prefix)) return {};
    return header.substr(prefix.size());
}

struct found {
    const route* r = nullptr;
    std::map<std::string, std::string> params;
    bool method_mismatch = false;
    bool bad_id = false;
};

found find_route(const std::string& method, const std::vector<std::string>& segs) {
    found f;
    for (const auto& r : table) {
        std::map<std::string, std::string> params;
        bool bad = false;
        if (!match(r.pattern, segs, params, bad)) continue;
        if (r.method != method) {
            f.method_mismatch = true;
            continue;
        }
        f.r = &r;
        f.params = std::move(params);
        f.bad_id = bad;
        return f;
    }
    return f;
}

outcome run(const found& f, api_request& req, const std::string& body_text, service& svc) {
    if (f.bad_id) return fail(400, "invalid_id", "ids are letters, digits, '_' and '-'");
    req.params = f.params;
    if (!body_text.empty()) {
        req.body = json::parse(body_text, nullptr, false);
        if (req.body.is_discarded()) return fail(400, "invalid_json", "the body is not JSON");
    }
    return f.r->fn(req, svc.st, svc.cfg);
}

} // namespace

std::expected<identity, outcome> authenticate(std::string_view token, const state& st, const config& cfg, std::int64_t now) {
    auto unauthorized = [](const char* why) { return std::unexpected(fail(401, "unauthorized", why)); };
    if (token.empty()) return unauthorized("missing access token");
    auto claims = auth::jwt_verify(token, cfg.jwt_key, now / 1000);
    if (!claims) return unauthorized(claims.error() == auth::jwt_error::expired ? "access token expired" : "access token not valid");
    const auto& c = *claims;
    if (!c.contains("sub") || !c["sub"].is_string() || !c.contains("sid") || !c["sid"].is_string())
        return unauthorized("access token not valid");
    auto s = st.sessions.find(c["sid"].get<std::string>());
    if (s == st.sessions.end() || s->second.user_id != c["sub"].get<std::string>()) return unauthorized("session ended");
    const user* u = st.find_user(s->second.user_id);
    if (!u || u->deactivated) return unauthorized("account not active");
    return identity{s->second.user_id, s->second.id};
}

outcome handle_rest(const raw_request& raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    if (!target.ok) return fail(400, "bad_request", "malformed request target");
    auto f = find_route(raw.method, target.segments);
    if (!f.r) {
        if (f.method_mismatch) return fail(405, "bad_request", "method not allowed");
        return fail(404, "not_found", "no such endpoint");
    }
    api_request req;
    req.method = raw.method;
    req.segments = target.segments;
    req.query = target.query;
    req.now = now;
    if (f.r->who != access::open) {
        auto token = bearer_of(raw.authorization);
        if (f.r->who == access::bearer && svc.flt.unauthorized_once && !token.empty()) {
            svc.flt.unauthorized_once = false;
            return fail(401, "unauthorized", "access token expired");
        }
        auto who = authenticate(token, svc.st, svc.cfg, now);
        if (who) {
            req.user_id = who->user_id;
            req.session_id = who->session_id;
        } else if (f.r->who == access::bearer) {
            return who.error();
        }
    }
    if (f.r->fn == auth_refresh && svc.flt.refuse_refresh) return fail(401, "unauthorized", "refresh refused");
    return run(f, req, raw.body, svc);
}

outcome dispatch_as(const std::string& method, const std::string& path, const json& body, const std::string& user_id,
                    service& svc, std::int64_t now, bool privileged) {
    auto target = split_request_target(path);
    auto f = find_route(method, target.segments);
    if (!f.r) return fail(404, "not_found", "no such endpoint");
    api_request req;
    req.method = method;
    req.segments = target.segments;
    req.query = target.query;
    req.user_id = user_id;
    req.now = now;
    req.control = privileged;
    return run(f, req, body.is_null() ? std::string() : body.dump(), svc);
}

} // namespace svc
