// Configuration, teams, profile, roster, team members, presence, the mentions feed and
// the (still empty) board-notification feed.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

bool valid_avatar_url(const std::string& url) {
    return url.size() <= 2048 && (url.starts_with("https://") || url.starts_with("http://") || url.starts_with("/"));
}

// Team admins manage members, but never owners and never themselves.
std::expected<membership*, outcome> manageable_member(const api_request& req, team_ctx& tc) {
    if (!is_team_admin(*tc.me)) return std::unexpected(forbidden("only team owners and admins manage members"));
    auto it = tc.t->members.find(req.param("u"));
    if (it == tc.t->members.end() || !it->second.active) return std::unexpected(not_found("member"));
    if (it->first == req.user_id) return std::unexpected(forbidden("you cannot manage yourself"));
    if (it->second.role == "owner") return std::unexpected(forbidden("owners cannot be managed"));
    return &it->second;
}

std::int64_t team_unread(const state& st, const team& t, const std::string& viewer) {
    std::int64_t n = 0;
    for (const auto& cid : t.channel_order) {
        const auto& c = st.channels.at(cid);
        auto mem = c.members.find(viewer);
        if (mem != c.members.end()) n += std::max<std::int64_t>(0, c.last_seq - mem->second.last_read_seq);
    }
    return n;
}

} // namespace

outcome get_config(const api_request&, state&, const config&) {
    return ok(json{{"max_upload_size_bytes", 26214400},
                   {"max_video_size_bytes", 26214400},
                   {"max_video_duration_seconds", 30},
                   {"upload_chunk_size", 5242880},
                   {"features", {{"translation", false}, {"transcription", false}, {"calls", false}}}});
}

outcome get_teams(const api_request& req, state& st, const config&) {
    json teams = json::array();
    for (const auto& id : st.team_order) {
        auto* m = st.active_member(id, req.user_id);
        if (!m) continue;
        const auto& t = st.teams.at(id);
        teams.push_back({{"id", id}, {"name", t.name}, {"role", m->role}, {"unread", team_unread(st, t, req.user_id)}});
    }
    return ok(json{{"teams", teams}});
}

outcome get_profile(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"avatar_url", tc->me->avatar_url ? json(*tc->me->avatar_url) : json(nullptr)}});
}

static outcome set_avatar(const api_request& req, state& st, std::optional<std::string> url) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    tc->t->members[req.user_id].avatar_url = url;
    json shown = url ? json(*url) : json(nullptr);
    outcome out = url ? ok(json{{"avatar_url", shown}}) : no_content();
    out.frames.push_back(member_update(tc->t->id, req.user_id, "avatar_changed", json{{"avatar_url", shown}}));
    return out;
}

outcome put_profile_avatar(const api_request& req, state& st, const config&) {
    reader r{req.body};
    auto url = r.text("avatar_url");
    if (!url || !valid_avatar_url(*url)) return bad_request("avatar_url must be an http(s) or absolute path URL");
    return set_avatar(req, st, *url);
}

outcome delete_profile_avatar(const api_request& req, state& st, const config&) { return set_avatar(req, st, std::nullopt); }

outcome get_roster(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json members = json::array();
    for (const auto& id : tc->t->member_order)
        if (st.active_member(tc->t->id, id)) members.push_back(render_team_member(st, *tc->t, id));
    return ok(json{{"members", members}});
}

outcome get_members(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json members = json::array();
    for (const auto& id : tc->t->member_order)
        if (tc->t->members.at(id).active) members.push_back(render_team_member(st, *tc->t, id));
    return ok(json{{"members", members}});
}

outcome post_member(const api_request& req, state& st, const config& cfg) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    if (!is_team_admin(*tc->me)) return forbidden("only team owners and admins add members");
    reader r{req.body};
    auto name = r.text("display_name");
    auto phone = r.text("phone");
    auto role = r.text("role").value_or("member");
    if (!r.bad.empty()) return bad_request(r.bad + " has the wrong type");
    std::string display = name ? trim(*name) : std::string();
    if (display.empty() || display.size() > 200) return bad_request("display_name is required");
    if (!phone || !valid_phone(*phone)) return bad_request("phone must be + followed by 8 to 15 digits");
    if (role != "member" && role != "admin") return bad_request("role must be member or admin");

    user* u = nullptr;
    if (auto it = st.user_by_phone.find(*phone); it != st.user_by_phone.end()) {
        u = st.find_user(it->second);
        if (st.active_member(tc->t->id, u->id)) return fail(409, "conflict", "already a member");
    } else {
        user fresh;
        fresh.id = st.new_id("u");
        fresh.phone = *phone;
        fresh.display_name = display;
        st.user_by_phone[*phone] = fresh.id;
        u = &st.users.emplace(fresh.id, std::move(fresh)).first->second;
    }
    u->deactivated = false;
    auto& t = *tc->t;
    if (!t.members.contains(u->id)) t.member_order.push_back(u->id);
    t.members[u->id] = membership{role, true, std::nullopt};

    // The new member's authenticator is handed over as a QR code by the admin.
    outcome out = ok(reset_authenticator(*u, cfg));
    for (const auto& cid : t.channel_order) {
        auto& c = st.channels.at(cid);
        if (c.is_default && !c.has_member(u->id)) add_channel_member(st, c, out, req.user_id, u->id, req.now);
    }
    return out;
}

outcome patch_member(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto target = manageable_member(req, *tc);
    if (!target) return target.error();
    reader r{req.body};
    auto role = r.text("role");
    if (!role || (*role != "member" && *role != "admin")) return bad_request("role must be member or admin");
    (*target)->role = *role;
    outcome out = ok(render_team_member(st, *tc->t, req.param("u")));
    out.frames.push_back(member_update(tc->t->id, req.param("u"), "role_changed", json{{"role", *role}}));
    return out;
}

outcome delete_member(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto target = manageable_member(req, *tc);
    if (!target) return target.error();
    const std::string uid = req.param("u");
    // The update goes out while the member still counts, so their own sockets get it too.
    outcome out = no_content();
    out.frames.push_back(member_update(tc->t->id, uid, "removed", json::object()));
    (*target)->active = false;
    out.kicks.push_back(kick{tc->t->id, uid});
    return out;
}

outcome post_member_reset_totp(const api_request& req, state& st, const config& cfg) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto target = manageable_member(req, *tc);
    if (!target) return target.error();
    user* u = st.find_user(req.param("u"));
    return ok(reset_authenticator(*u, cfg));
}

outcome get_presence(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json online = json::array();
    for (const auto& [uid, n] : st.online[tc->t->id])
        if (n > 0 && st.active_member(tc->t->id, uid)) online.push_back(uid);
    json seen = json::object();
    for (const auto& [uid, at] : st.last_seen[tc->t->id]) seen[uid] = iso_time(at);
    return ok(json{{"online", online}, {"last_seen", seen}});
}

outcome get_board_notifications(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"items", json::array()}, {"has_more", false}, {"unread_count", 0}});
}

outcome board_notifications_count(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"unread_count", 0}});
}

} // namespace svc::routes
