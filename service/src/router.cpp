/*
 * Turns a method and path into a handler call. The area tables are compiled once into a list of
 * split patterns; find_route picks the first entry that fits both path and method, and run checks
 * ids, reads the body and calls the handler. handle_rest authenticates between those two steps,
 * while dispatch_as takes the user from its caller. admit_body makes the same route lookup
 * earlier, to settle the body limit.
 */
#include "router.hpp"

#include <vector>

#include "auth.hpp"
#include "json_text.hpp"
#include "routes/routes.hpp"
#include "routes/updates.hpp"
#include "util.hpp"

namespace svc {

namespace {

using routes::access;
using routes::body_kind;
using routes::route;

// Every area's table; an area added to routes/routes.hpp is listed here once.
constexpr std::span<const route> (*areas[])() = {
    routes::auth_routes,     routes::team_routes,    routes::member_routes,  routes::presence_routes,
    routes::inbox_routes,    routes::board_routes,   routes::board_notification_routes, routes::channel_routes, routes::message_routes,
    routes::message_action_routes, routes::upload_routes, routes::translation_routes, routes::page_routes,
    routes::call_routes, routes::update_routes, routes::shared_content_routes, routes::file_routes,
    routes::report_routes,
};

// The pointer and the views refer to an area's own table, so that table must live as long as the
// program; auth_routes keeps its table static for this.
struct compiled_route {
    const route* r;
    std::vector<std::string_view> parts;
};

// "sessions/:id" gives "sessions" and ":id". An empty pattern gives one empty part, not none.
std::vector<std::string_view> split_pattern(std::string_view pattern) {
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

const std::vector<compiled_route>& table() {
    static const std::vector<compiled_route> all = [] {
        std::vector<compiled_route> out;
        for (auto area : areas)
            for (const auto& r : area()) out.push_back(compiled_route{&r, split_pattern(r.pattern)});
        return out;
    }();
    return all;
}

// When r is null, method_mismatch tells a known path with the wrong method from an unknown path.
struct found {
    const route* r = nullptr;
    std::map<std::string, std::string> params;
    bool method_mismatch = false;
    bool bad_id = false;
};

// Binds parameters when the segments fit the pattern; `bad_id` is set when an id parameter is not an id.
bool match(const compiled_route& c, const std::vector<std::string>& segs, found& f) {
    // The counts must be equal, so a '*' part also takes exactly one segment; it differs from ':'
    // in skipping the id check.
    if (c.parts.size() != segs.size()) return false;
    std::map<std::string, std::string> bound;
    bool bad = false;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        std::string_view part = c.parts[i];
        if (part.starts_with(':') || part.starts_with('*')) {
            // A bad id does not stop the match: the caller gets a 400 about the id rather than a
            // 404 for the path.
            if (part[0] == ':' && !valid_id(segs[i])) bad = true;
            bound[std::string(part.substr(1))] = segs[i];
        } else if (part != segs[i]) {
            return false;
        }
    }
    f.params = std::move(bound);
    f.bad_id = bad;
    return true;
}

// Table order decides between patterns that both fit. A path that fits under another method is
// remembered and the search goes on, since a later entry may have the right method.
found find_route(std::string_view method, const std::vector<std::string>& segs) {
    found f;
    bool mismatch = false;
    for (const auto& c : table()) {
        if (!match(c, segs, f)) continue;
        if (c.r->method != method) {
            mismatch = true;
            continue;
        }
        f.r = c.r;
        return f;
    }
    // Drops the parameters that match bound for a route of the wrong method.
    f = found{};
    f.method_mismatch = mismatch;
    return f;
}

outcome not_routed(const found& f) {
    if (f.method_mismatch) return fail(405, "bad_request", "method not allowed");
    return fail(404, "not_found", "no such endpoint");
}

// Moves the segments and query out of the target, so find_route must have used them before this
// call.
api_request base_request(std::string_view method, split_target&& target, std::int64_t now, service& svc) {
    api_request req;
    req.method = std::string(method);
    req.segments = std::move(target.segments);
    req.query = std::move(target.query);
    req.now = now;
    req.flt = &svc.flt;
    return req;
}

outcome run(const found& f, api_request& req, std::string&& body_text, service& svc) {
    // Checked here and not in find_route, so on a bearer route a caller without a valid token gets
    // the 401 first.
    if (f.bad_id) return fail(400, "invalid_id", "ids are letters, digits, '_' and '-'");
    req.params = f.params;
    // A raw route gets the bytes unparsed. Otherwise an empty body is no error: req.body keeps its
    // default and the handler decides what is required.
    if (f.r->body == body_kind::raw) {
        req.raw_body = std::move(body_text);
    } else if (!body_text.empty()) {
        auto body = parse_json(body_text);
        if (!body) return fail(400, "invalid_json", "the body is not JSON");
        req.body = std::move(*body);
    }
    return f.r->fn(req, svc.st, svc.cfg);
}

} // namespace

// The scheme must match exactly, case included, with one space. The result is a view into the
// header, which must outlive it.
std::string_view bearer_of(std::string_view header) {
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !header.starts_with(prefix)) return {};
    return header.substr(prefix.size());
}

std::expected<identity, outcome> authenticate(std::string_view token, const state& st, const config& cfg, std::int64_t now) {
    auto unauthorized = [](const char* why) { return std::unexpected(fail(401, "unauthorized", why)); };
    if (token.empty()) return unauthorized("missing access token");
    // Token times are in seconds, the service's clock in milliseconds.
    auto claims = auth::jwt_verify(token, cfg.jwt_key, now / 1000);
    if (!claims) return unauthorized(claims.error() == auth::jwt_error::expired ? "access token expired" : "access token not valid");
    const auto& c = *claims;
    if (!c.contains("sub") || !c["sub"].is_string() || !c.contains("sid") || !c["sid"].is_string())
        return unauthorized("access token not valid");
    auto s = st.sessions.find(c["sid"].get<std::string>());
    // Sessions are looked up on each call, so signing out or removing a device ends its access
    // tokens before they expire.
    if (s == st.sessions.end() || s->second.user_id != c["sub"].get<std::string>()) return unauthorized("session ended");
    const user* u = st.find_user(s->second.user_id);
    if (!u || u->deactivated) return unauthorized("account not active");
    return identity{s->second.user_id, s->second.id};
}

body_admission admit_body(std::string_view method, std::string_view target, std::string_view authorization,
                          service& svc, std::int64_t now) {
    auto split = split_request_target(target);
    auto f = find_route(method, split.segments);
    // Unknown routes and routes with the default limit pass without a token check; handle_rest
    // gives them their real answer once the body is read.
    if (!f.r || f.r->body_limit <= routes::default_body_limit) return {routes::default_body_limit, std::nullopt, {}};
    auto who = authenticate(bearer_of(authorization), svc.st, svc.cfg, now);
    if (!who) return {f.r->body_limit, who.error(), {}};
    auto team = f.params.find("t");
    // Only routes with a ":t" parameter have a team to check.
    if (team != f.params.end() && !svc.st.active_member(team->second, who->user_id))
        return {f.r->body_limit, fail(403, "not_member", "not a member of this team"), {}};
    return {f.r->body_limit, std::nullopt, who->user_id};
}

outcome handle_rest(raw_request raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    if (!target.ok) return fail(400, "bad_request", "malformed request target");
    auto f = find_route(raw.method, target.segments);
    if (!f.r) return not_routed(f);
    api_request req = base_request(raw.method, std::move(target), now, svc);
    req.content_type = std::move(raw.content_type);
    req.peer = std::move(raw.peer);
    req.bearer = std::string(bearer_of(raw.authorization));
    if (f.r->who == access::bearer) {
        // The switch clears itself, so one request fails and the next passes. A request without a
        // token does not use it up.
        if (svc.flt.unauthorized_once && !req.bearer.empty()) {
            svc.flt.unauthorized_once = false;
            return fail(401, "unauthorized", "access token expired");
        }
        auto who = authenticate(req.bearer, svc.st, svc.cfg, now);
        if (!who) return who.error();
        req.user_id = who->user_id;
        req.session_id = who->session_id;
        // at() cannot throw here: authenticate has just found this session.
        svc.st.sessions.at(who->session_id).last_seen_at = now;
    }
    return run(f, req, std::move(raw.body), svc);
}

// No session is involved, so session_id, bearer and peer keep their defaults; a handler that
// compares against the current session finds none.
outcome dispatch_as(const std::string& method, const std::string& path, const json& body, const std::string& user_id,
                    service& svc, std::int64_t now, bool privileged) {
    auto target = split_request_target(path);
    auto f = find_route(method, target.segments);
    if (!target.ok || !f.r) return not_routed(f);
    api_request req = base_request(method, std::move(target), now, svc);
    req.user_id = user_id;
    req.control = privileged;
    // The body goes through text so that it meets the same parsing and depth limit as a client's.
    // Null stands for no body.
    return run(f, req, body.is_null() ? std::string() : dump_json(body), svc);
}

} // namespace svc
