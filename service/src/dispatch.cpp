/*
 * Turns HTTP requests and socket text frames into outcomes and passes the frames and kicks in them
 * to the hub. serve splits requests three ways: OPTIONS goes to preflight, control paths to
 * control and the rest to handle_rest, and the last two end in to_response. A socket starts with
 * admit_socket, and the identity it returns must accompany the socket's frames into handle_frame.
 * That function finds the handler by type and applies the outcome to the hub only on success,
 * whereas serve applies it whatever the status.
 */
#include "dispatch.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "control.hpp"
#include "hub.hpp"
#include "json_text.hpp"
#include "router.hpp"
#include "routes/chat.hpp"
#include "util.hpp"

namespace svc {

bool allowed_origin(std::string_view origin) {
    if (origin == "orvendal://localhost") return true;
    for (std::string_view host : {"http://localhost", "http://127.0.0.1"}) {
        if (!origin.starts_with(host)) continue;
        auto rest = origin.substr(host.size());
        if (rest.empty()) return true;
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
        return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

namespace {

// Runs a handler; anything it throws becomes a 500 and leaves the service serving.
template <typename F>
outcome guarded(const char* where, F&& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        // The exception text goes to stderr only; the caller gets the same generic 500 for both
        // catch branches.
        std::fprintf(stderr, "orvendal-service: %s failed: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "orvendal-service: %s failed\n", where);
    }
    return fail(500, "internal", "internal error");
}

// An origin that is not allowed adds no headers, so the browser keeps the answer from the page.
// Vary tells caches not to reuse an answer made for one origin for another.
void add_cors(http_response& res, std::string_view origin) {
    if (!allowed_origin(origin)) return;
    res.set(http::field::access_control_allow_origin, origin);
    res.set(http::field::vary, "Origin");
}

// A refused origin still gets a 204, but without the allow headers, and the browser then does not
// send the real request. An allowed one may cache the permission for 600 seconds. A method or
// request header that pages start to use must be added to these lists.
http_response preflight(const http_request& req, std::string_view origin) {
    http_response res{http::status::no_content, req.version()};
    if (allowed_origin(origin)) {
        add_cors(res, origin);
        res.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        res.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
        res.set(http::field::access_control_max_age, "600");
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
}

// The slash in the prefix keeps a path such as "/_controls" out, which then goes to handle_rest.
bool is_control(std::string_view target) { return target.starts_with("/_control/") || target == "/_control"; }

// GET /teams/<t>/channels/<c>/messages: the listing the history_delay_ms switch slows down.
bool is_message_listing(const raw_request& raw) {
    if (raw.method != "GET") return false;
    auto t = split_request_target(raw.target);
    return t.ok && t.segments.size() == 5 && t.segments[0] == "teams" && t.segments[2] == "channels" &&
           t.segments[4] == "messages";
}

// The control API answers tests on this machine only: never a remote peer, and never a
// browser page (which always names its origin), whatever the page's address.
outcome control(raw_request&& raw, bool has_origin, service& svc, const peer_info& peer, std::int64_t now) {
    // With the API disabled the answer is 404 before the peer is looked at, so even a remote
    // caller learns only that there is no such endpoint.
    if (!svc.control_enabled) return fail(404, "not_found", "no such endpoint");
    if (!peer.loopback) return fail(403, "forbidden", "the control API answers loopback peers only");
    if (has_origin) return fail(403, "forbidden", "the control API does not answer browser pages");
    return guarded("control call", [&] { return handle_control(raw, svc, now); });
}

} // namespace

http_response to_response(const answer& a, unsigned version, bool keep_alive) {
    const bool raw = !a.content_type.empty();
    // A 200 without a JSON body and without a content type of its own becomes 204. A raw answer
    // keeps its 200 even when its bytes are empty, and other statuses pass unchanged.
    unsigned status = a.status == 200 && !raw && a.body.is_null() ? 204 : a.status;
    http_response res{static_cast<http::status>(status), version};
    if (raw) {
        res.set(http::field::content_type, a.content_type);
        res.body() = a.raw;
    } else if (!a.body.is_null()) {
        res.set(http::field::content_type, "application/json");
        res.body() = dump_json(a.body);
    }
    res.set(http::field::cache_control, "no-store");
    // These come after the defaults, so an answer can replace cache-control or the content type by
    // naming it; a name given twice keeps the last value.
    for (const auto& [k, v] : a.headers) res.set(k, v);
    res.keep_alive(keep_alive);
    // Derives the length header from the body, so it must follow the last change to the body.
    res.prepare_payload();
    return res;
}

http_response serve(http_request&& req, service& svc, const peer_info& peer, std::int64_t now, std::int64_t& delay_ms) {
    // Set first because the OPTIONS and control paths never touch it again and must not leave the
    // caller's old value in place.
    delay_ms = 0;
    const std::string origin(req[http::field::origin]);
    const bool keep_alive = req.keep_alive();
    const unsigned version = req.version();
    if (req.method() == http::verb::options) return preflight(req, origin);

    raw_request raw{std::string(req.method_string()), std::string(req.target()), std::move(req.body()),
                    std::string(req[http::field::authorization]), std::string(req[http::field::content_type]),
                    peer.address};
    outcome out;
    if (is_control(raw.target)) {
        // Counts the header instead of testing its text, so that an Origin sent with an empty
        // value also marks the request as coming from a page.
        out = control(std::move(raw), req.count(http::field::origin) > 0, svc, peer, now);
    } else {
        // Read before raw is moved into the handler. With delay_ms at 200 and history_delay_ms at
        // 500, a message listing waits 700 ms and other REST requests 200 ms.
        delay_ms = svc.flt.delay_ms + (is_message_listing(raw) ? svc.flt.history_delay_ms : 0);
        out = guarded("request", [&] { return handle_rest(std::move(raw), svc, now); });
    }
    // Runs before the response is built, so frames and kicks reach the hub ahead of the HTTP
    // answer, including those of a failed outcome.
    svc.hub->apply(out);
    auto res = to_response(out.ans, version, keep_alive);
    add_cors(res, origin);
    return res;
}

std::expected<socket_identity, outcome> admit_socket(const http_request& req, service& svc, std::int64_t now) {
    const std::string_view origin = req[http::field::origin];
    // A client that sends no origin, such as one that is not a browser, is let through to the
    // token check; only an origin that is present and not on the list is refused here.
    if (!origin.empty() && !allowed_origin(origin)) return std::unexpected(fail(403, "forbidden", "origin not allowed"));
    auto target = split_request_target(req.target());
    if (!target.ok || target.segments.size() != 3 || target.segments[0] != "ws" || target.segments[1] != "team")
        return std::unexpected(fail(404, "not_found", "no such socket"));
    const std::string& team_id = target.segments[2];
    if (!valid_id(team_id)) return std::unexpected(fail(400, "invalid_id", "invalid team id"));
    // The token travels in the query because a browser page cannot set an Authorization header on
    // a WebSocket. A missing one reaches authenticate as an empty string.
    auto token = target.query.contains("token") ? target.query.at("token") : std::string();
    auto who = authenticate(token, svc.st, svc.cfg, now);
    if (!who) return std::unexpected(who.error());
    if (!svc.st.active_member(team_id, who->user_id))
        return std::unexpected(fail(403, "not_member", "not a member of this team"));
    // Counts the user's sockets over all teams. The new socket is not in the hub yet, hence >=:
    // with a limit of 10, the tenth is admitted while nine are open and the eleventh is refused.
    if (svc.hub && svc.hub->sockets_of_user(who->user_id) >= service::max_sockets_per_user)
        return std::unexpected(fail(429, "too_many_sockets", "too many open sockets for this account"));
    return socket_identity{team_id, who->user_id, who->session_id};
}

// ---- frames --------------------------------------------------------------------------

namespace {

// What a frame handler sees: the socket's owner and the frame's payload.
struct frame_request {
    // Both references are borrowed from handle_frame's caller and locals, so a handler must not
    // keep them after it returns.
    const socket_identity& who;
    const json& payload;
    std::int64_t now;
};
using frame_handler = outcome (*)(const frame_request&, state&, const config&);

outcome on_send_message(const frame_request& f, state& st, const config& cfg) {
    const json& p = f.payload;
    // A missing or non-string channel_id becomes an empty string for send_message to judge. User
    // and team come from the socket's identity, so a payload cannot choose them.
    std::string channel_id = p.is_object() && p.contains("channel_id") && p["channel_id"].is_string()
                                 ? p["channel_id"].get<std::string>()
                                 : std::string();
    return routes::send_message(st, cfg, f.who.user_id, f.who.team_id, channel_id, p, f.now);
}

outcome on_activity(const frame_request& f, state& st, const config&) {
    return routes::relay_activity(st, f.who.user_id, f.who.team_id, f.payload);
}

// The frames a client sends (besides "ping"); a frame type is one row here.
const std::map<std::string, frame_handler, std::less<>> frame_handlers = {
    {"send_message", on_send_message},
    {"activity", on_activity},
};

json error_frame(const char* code, const char* text) { return frame("error", {{"code", code}, {"error", text}}); }

} // namespace

std::vector<json> handle_frame(std::string_view text, service& svc, const socket_identity& who, std::int64_t now) {
    auto f = parse_json(text);
    if (!f || !f->is_object() || !f->contains("type") || !(*f)["type"].is_string())
        return {error_frame("bad_request", "frames are JSON objects with a type")};
    const std::string& type = (*f)["type"].get_ref<const std::string&>();
    // Answered ahead of the session lookup and the handler table, so a ping touches no state. With
    // drop_pongs set the client gets silence, as from a dead connection.
    if (type == "ping") return svc.flt.drop_pongs ? std::vector<json>{} : std::vector<json>{json{{"type", "pong"}}};
    // A socket outlives nothing of its session: once signed out, its frames are refused.
    if (!who.session_id.empty() && !svc.st.sessions.contains(who.session_id))
        return {error_frame("unauthorized", "session ended")};
    auto handler = frame_handlers.find(type);
    if (handler == frame_handlers.end()) return {error_frame("bad_request", "unknown frame type")};
    // A frame without a payload gets an empty object, but one that is present may be of any JSON
    // type, which is why its users test is_object first.
    const json payload = f->contains("payload") ? (*f)["payload"] : json::object();
    outcome out = guarded("frame", [&] { return handler->second(frame_request{who, payload, now}, svc.st, svc.cfg); });
    // A failure returns from this branch, so frames or kicks in a failed outcome are not applied
    // to the hub.
    if (failed(out)) {
        // A refused send names its temp_id, so that the client marks that message failed.
        json p = out.ans.body.is_object() ? out.ans.body : json::object();
        if (payload.is_object() && payload.contains("temp_id") && payload["temp_id"].is_string()) p["temp_id"] = payload["temp_id"];
        return {frame("error", std::move(p))};
    }
    svc.hub->apply(out);
    return {};
}

} // namespace svc
