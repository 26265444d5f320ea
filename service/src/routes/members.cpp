// The people of a team: the roster offered by pickers, the members list that owners and
// admins manage, adding, role changes, removal and authenticator resets.
//
// A person has one account across teams, and one authenticator. A team's admins manage
// the membership in their team only: adding someone who already has an account adds
// that account as it is, and resetting an authenticator needs the right to manage the
// person in every team they belong to.
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Team admins manage members, but never owners and never themselves.
std::expected<membership*, outcome> manageable_member(const api_request& req, team_ctx& tc) {
    if (!is_team_admin(*tc.me)) return std::unexpected(forbidden("only team owners and admins manage members"));
    auto it = tc.t->members.find(req.param("u"));
    if (it == tc.t->members.end() || !it->second.active) return std::unexpected(not_found("member"));
    if (it->first == req.user_id) return std::unexpected(forbidden("you cannot manage yourself"));
    if (it->second.role == "owner") return std::unexpected(forbidden("owners cannot be managed"));
    return &it->second;
}

using member_handler = outcome (*)(const api_request&, state&, const config&, team_ctx&, membership&);

// Wraps a route about the path's member (":u"): it runs only when the caller may manage them.
template <member_handler Fn> outcome on_manageable(const api_request& req, state& st, const config& cfg) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto target = manageable_member(req, *tc);
    if (!target) return target.error();
    return Fn(req, st, cfg, *tc, **target);
}

// True when `actor` may manage `user_id` in every team where that person is active.
bool manages_everywhere(const state& st, const std::string& actor, const std::string& user_id) {
    for (const auto& tid : st.team_order) {
        const membership* them = st.active_member(tid, user_id);
        if (!them) continue;
        const membership* me = st.active_member(tid, actor);
        if (!me || !is_team_admin(*me) || them->role == "owner" || actor == user_id) return false;
    }
    return true;
}

json member_list(const state& st, const team& t) {
    json members = json::array();
    for (const auto& id : t.member_order)
        if (st.active_member(t.id, id)) members.push_back(render_team_member(st, t, id));
    return members;
}

outcome get_roster(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"members", member_list(st, *tc->t)}});
}

outcome get_members(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json members = json::array();
    for (const auto& id : tc->t->member_order)
        if (tc->t->members.at(id).active) members.push_back(render_team_member(st, *tc->t, id));
    return ok(json{{"members", members}});
}

struct new_member {
    std::string display_name, phone, role;
};

std::expected<new_member, outcome> read_new_member(const json& body) {
    reader r{body};
    auto name = r.text("display_name");
    auto phone = r.text("phone");
    auto role = r.text("role").value_or("member");
    if (auto bad = r.mistyped()) return std::unexpected(*bad);
    std::string display = name ? trim(*name) : std::string();
    if (display.empty() || display.size() > 200) return std::unexpected(bad_request("display_name is required"));
    if (!phone || !valid_phone(*phone)) return std::unexpected(bad_request("phone must be + followed by 8 to 15 digits"));
    if (role != "member" && role != "admin") return std::unexpected(bad_request("role must be member or admin"));
    return new_member{display, *phone, role};
}

user& create_user(state& st, const new_member& m) {
    user fresh;
    fresh.id = st.new_id("u");
    fresh.phone = m.phone;
    fresh.display_name = m.display_name;
    st.user_by_phone[m.phone] = fresh.id;
    return st.users.emplace(fresh.id, std::move(fresh)).first->second;
}

// Makes the user an active member of the team and of the channels everyone is in: the
// default channel and the announcement channels.
void join_team(state& st, team& t, const user& u, const std::string& role, outcome& out, const api_request& req) {
    if (!t.members.contains(u.id)) t.member_order.push_back(u.id);
    t.members[u.id] = membership{role, true, std::nullopt};
    for (const auto& cid : t.channel_order) {
        auto& c = st.channels.at(cid);
        if ((c.is_default || c.kind == "announcement") && !c.has_member(u.id))
            add_channel_member(st, c, out, req.user_id, u.id, req.now);
    }
}

// An account that signs in nowhere else and has no authenticator gets one, handed over
// by the admin as a QR code; every other account keeps its own.
bool needs_enrolment(const state& st, const user& u, const std::string& team_id) {
    if (!u.totp_secret.empty()) return false;
    for (const auto& tid : st.team_order)
        if (tid != team_id && st.active_member(tid, u.id)) return false;
    return true;
}

outcome post_member(const api_request& req, state& st, const config& cfg) {
    auto tc = require_team_admin(req, st, "only team owners and admins add members");
    if (!tc) return tc.error();
    auto m = read_new_member(req.body);
    if (!m) return m.error();
    user* u = nullptr;
    if (auto it = st.user_by_phone.find(m->phone); it != st.user_by_phone.end()) {
        u = st.find_user(it->second);
        if (st.active_member(tc->t->id, u->id)) return fail(409, "conflict", "already a member");
    } else {
        u = &create_user(st, *m);
    }
    const bool enrol = needs_enrolment(st, *u, tc->t->id);
    outcome out = ok(json::object());
    join_team(st, *tc->t, *u, m->role, out, req);
    out.ans.body = enrol ? open_enrolment(*u, cfg, req.now) : json{{"user_id", u->id}, {"display_name", u->display_name}};
    return out;
}

outcome patch_member(const api_request& req, state& st, const config&, team_ctx& tc, membership& target) {
    reader r{req.body};
    auto role = r.text("role");
    if (!role || (*role != "member" && *role != "admin")) return bad_request("role must be member or admin");
    target.role = *role;
    outcome out = ok(render_team_member(st, *tc.t, req.param("u")));
    out.frames.push_back(member_update(tc.t->id, req.param("u"), "role_changed", json{{"role", *role}}));
    return out;
}

outcome delete_member(const api_request& req, state& st, const config&, team_ctx& tc, membership& target) {
    const std::string uid = req.param("u");
    // The update goes out while the member still counts, so their own sockets get it too.
    outcome out = no_content();
    leave_calls_of_team(st, out, tc.t->id, uid, req.now);
    out.frames.push_back(member_update(tc.t->id, uid, "removed", json::object()));
    target.active = false;
    out.kicks.push_back(kick{tc.t->id, uid, {}});
    return out;
}

outcome post_member_reset_totp(const api_request& req, state& st, const config& cfg, team_ctx&, membership&) {
    if (!manages_everywhere(st, req.user_id, req.param("u")))
        return forbidden("this person also belongs to teams you do not manage");
    user* u = st.find_user(req.param("u"));
    json out = open_enrolment(*u, cfg, req.now);
    out.erase("user_id");
    return ok(std::move(out));
}

} // namespace

std::span<const route> member_routes() {
    static const route table[] = {
        {"GET", "teams/:t/roster", get_roster},
        {"GET", "teams/:t/members", get_members},
        {"POST", "teams/:t/members", post_member},
        {"PATCH", "teams/:t/members/:u", on_manageable<patch_member>},
        {"DELETE", "teams/:t/members/:u", on_manageable<delete_member>},
        {"POST", "teams/:t/members/:u/reset-totp", on_manageable<post_member_reset_totp>},
    };
    return table;
}

} // namespace svc::routes
