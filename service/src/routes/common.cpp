/*
 * These helpers turn a request into a checked context or a ready error outcome, and build the
 * frames that handlers send after a change. The checks are layered: the channel check calls the
 * team check, and each passes an earlier failure on unchanged, so the first rule broken decides
 * the answer. The contexts hold plain pointers into the shared state and own nothing. Body fields
 * are read first and tested for type errors once afterwards, while query readers report their own
 * errors at once.
 */
#include "common.hpp"

#include "../util.hpp"

namespace svc::routes {

outcome bad_request(std::string text) { return fail(400, "bad_request", std::move(text)); }
outcome forbidden(std::string text) { return fail(403, "forbidden", std::move(text)); }
outcome not_found(std::string what) { return fail(404, "not_found", what + " not found"); }
outcome not_channel_member() { return fail(403, "not_member", "not a member of this channel"); }

// A team owner or admin passes without any entry in the channel, so this does not prove channel
// membership.
bool channel_admin(const channel& c, const std::string& user_id, const membership& me) {
    if (is_team_admin(me)) return true;
    auto it = c.members.find(user_id);
    return it != c.members.end() && it->second.role == "admin";
}

std::expected<team_ctx, outcome> require_team(const api_request& req, state& st) {
    auto* t = st.find_team(req.param("t"));
    if (!t) return std::unexpected(not_found("team"));
    // An unknown team answers 404 before membership is looked at; a caller without an active
    // membership gets 403. On success both pointers are non-null.
    auto* me = st.active_member(t->id, req.user_id);
    if (!me) return std::unexpected(fail(403, "not_member", "not a member of this team"));
    return team_ctx{t, me};
}

std::expected<team_ctx, outcome> require_team_admin(const api_request& req, state& st, const char* why) {
    auto tc = require_team(req, st);
    // The `tc &&` test lets a failure from require_team through as it is; `why` is used only when
    // an active member lacks the role.
    if (tc && !is_team_admin(*tc->me)) return std::unexpected(forbidden(why));
    return tc;
}

std::expected<path_ctx, outcome> require_channel(const api_request& req, state& st, need n, bool with_message) {
    auto tc = require_team(req, st);
    if (!tc) return std::unexpected(tc.error());
    auto* c = st.find_channel(req.param("c"));
    // A channel of another team answers exactly like an unknown one, so the path's team cannot be
    // used to reach it.
    if (!c || c->team_id != tc->t->id) return std::unexpected(not_found("channel"));
    const bool member = c->has_member(req.user_id);
    // Direct conversations are private to their two members: others do not learn they exist.
    if (c->kind == "direct" && !member) return std::unexpected(not_found("channel"));
    if (n != need::visible && !member) return std::unexpected(not_channel_member());
    if (n == need::writable && c->is_archived) return std::unexpected(fail(403, "read_only", "the channel is archived"));
    // `mine` can be null only under need::visible, since the other two levels have already turned
    // non-members away.
    path_ctx out{*tc, c, nullptr, member ? &c->members.at(req.user_id) : nullptr};
    if (with_message) {
        out.m = c->find(req.param("m"));
        if (!out.m) return std::unexpected(not_found("message"));
    }
    return out;
}

template <class T> std::optional<T> reader::typed(const char* key, bool (json::*is)() const noexcept) {
    if (!has(key)) return std::nullopt;
    // has() must come first: indexing a const json object with an absent key is undefined. It also
    // makes an explicit null count as missing rather than mistyped.
    if (!(body[key].*is)()) {
        // Only the first mistyped key is kept. The caller sees nullopt here just as for a missing
        // field, so it has to ask mistyped() to tell the two apart.
        if (bad.empty()) bad = key;
        return std::nullopt;
    }
    return body[key].get<T>();
}

std::optional<std::string> reader::text(const char* key) { return typed<std::string>(key, &json::is_string); }
std::optional<std::int64_t> reader::integer(const char* key) { return typed<std::int64_t>(key, &json::is_number_integer); }
std::optional<bool> reader::boolean(const char* key) { return typed<bool>(key, &json::is_boolean); }

std::optional<outcome> reader::mistyped() const {
    if (bad.empty()) return std::nullopt;
    return bad_request(bad + " has the wrong type");
}

std::expected<std::int64_t, outcome> query_int(const api_request& req, const char* key, std::int64_t fallback) {
    auto it = req.query.find(key);
    // `?limit=` with no value is treated like no limit at all; text that does not parse is an
    // error and never falls back.
    if (it == req.query.end() || it->second.empty()) return fallback;
    auto v = parse_int(it->second);
    if (!v) return std::unexpected(bad_request(std::string(key) + " must be a non-negative integer"));
    return *v;
}

std::string query_text(const api_request& req, const char* key) {
    auto it = req.query.find(key);
    return it == req.query.end() ? std::string() : it->second;
}

outbound to_channel(const state& st, const channel& c, json f) {
    return outbound{c.team_id, st.audience(c), std::move(f), {}};
}

json membership_frame(const std::string& channel_id, const std::string& user_id, const char* action) {
    return frame("channel_membership_changed", {{"channel_id", channel_id}, {"user_id", user_id}, {"action", action}});
}

void add_system_message(state& st, channel& c, outcome& out, const std::string& actor, const char* kind,
                        const std::string& subject, std::int64_t now) {
    message sys;
    sys.sender_id = actor;
    sys.kind = kind;
    sys.event_user_id = subject;
    sys.created_at = now;
    // Rendering uses the message append returns, because `sys` has been moved from by then.
    auto& m = st.append(c, std::move(sys));
    out.frames.push_back(to_channel(st, c, frame("new_message", render_message(st, c, m, ""))));
}

void add_channel_member(state& st, channel& c, outcome& out, const std::string& actor, const std::string& user_id,
                        std::int64_t now) {
    // The user must not be a member already: a repeat would list them twice in member_order and
    // reset their entry.
    c.member_order.push_back(user_id);
    c.members[user_id] = channel_member{};
    c.members[user_id].last_read_seq = c.last_seq;
    // This runs after the member is stored, so the audience worked out for the notice is that of
    // the channel with the new member in it.
    add_system_message(st, c, out, actor, "member_added", user_id, now);
    out.frames.push_back(outbound{c.team_id, {}, membership_frame(c.id, user_id, "added"), {}});
}

outbound member_update(const std::string& team_id, const std::string& user_id, const std::string& action, json extra) {
    json payload{{"user_id", user_id}, {"action", action}};
    // Keys in `extra` are written last, so one named user_id or action would replace the value set
    // above.
    for (auto& [k, v] : extra.items()) payload[k] = v;
    return outbound{team_id, {}, frame("member_update", std::move(payload)), {}};
}

bool own_media(const state& st, const std::string& team_id, const std::string& url) {
    constexpr std::string_view mark = "/media/";
    const auto at = url.find(mark);
    if (at == std::string::npos) return false;
    const auto start = at + mark.size();
    const auto end = url.find('/', start);
    if (end == std::string::npos) return false;
    auto it = st.media.find(url.substr(start, end - start));
    // For "/media/m1/cat.png" the mark ends at 7 and the next slash is at 9, giving the id "m1".
    // The id only finds the record; the comparison of the whole url is what rejects the same path
    // on another host or under another file name.
    return it != st.media.end() && it->second.team_id == team_id && it->second.url == url;
}

} // namespace svc::routes
