// Rooms and direct conversations: listing, creation, edits, per-user pin, hide, order,
// read marker and notify level, and channel membership.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Channel names are 2 to 60 code points of the trimmed text; the client knows these
// texts and shows each in the user's language.
constexpr std::size_t channel_name_min = 2, channel_name_max = 60;

// Takes the name from the body and returns it trimmed, or returns nothing and puts the answer to
// send in err. A missing name becomes the empty string, so it fails as "required". Length is
// counted in code points after trimming: "é" is two bytes but one code point, so it is too short.
std::optional<std::string> valid_name(reader& r, outcome& err) {
    auto name = r.text("name");
    std::string n = name ? trim(*name) : std::string();
    auto len = code_points(n);
    if (!len) err = bad_request("channel name is not valid UTF-8");
    else if (*len == 0) err = bad_request("channel name is required");
    else if (*len < channel_name_min) err = bad_request("channel name is too short");
    else if (*len > channel_name_max) err = bad_request("channel name is too long");
    else return n;
    return std::nullopt;
}

// Compares names without regard to ASCII case, so "General" and "GENERAL" clash. Direct
// conversations share channel_order with the rooms and are skipped; archived rooms still hold
// their names. except is the id of the channel being renamed, so that it does not clash with
// itself; creation passes "".
bool name_taken(const state& st, const team& t, const std::string& name, const std::string& except) {
    const std::string wanted = ascii_lower(name);
    for (const auto& cid : t.channel_order) {
        // at() throws on an unknown id, so an id in channel_order must have its channel in
        // st.channels. Creation and deletion change both together.
        const auto& c = st.channels.at(cid);
        if (c.kind != "direct" && c.id != except && ascii_lower(c.name) == wanted) return true;
    }
    return false;
}

// The default channel and the announcement channels hold the whole team: nobody leaves
// them and they are not deleted.
bool protected_channel(const channel& c) { return c.is_default || c.kind == "announcement"; }

// The answer is rendered for one viewer, as pin, hide, read marker and notify level belong to each
// member and not to the channel.
outcome channel_answer(const state& st, const channel& c, const std::string& viewer) {
    return ok(json{{"channel", render_channel(st, c, viewer)}});
}

// Lists the team's rooms in channel_order, including those the caller has not joined; direct
// conversations come from get_dms.
outcome get_channels(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json list = json::array();
    for (const auto& cid : tc->t->channel_order) {
        const auto& c = st.channels.at(cid);
        if (c.kind != "direct") list.push_back(render_channel(st, c, req.user_id));
    }
    return ok(json{{"channels", list}});
}

// Creates a room with the caller as its admin. Every check comes before the first change to the
// state, so a refused request leaves nothing behind.
outcome post_channel(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    reader r{req.body};
    outcome err;
    auto name = valid_name(r, err);
    if (!name) return err;
    auto description = r.text("description").value_or("");
    auto kind = r.text("kind").value_or("standard");
    // value_or would also let a field of the wrong type pass as its default, so this check has to
    // stand before description and kind are used.
    if (auto bad = r.mistyped()) return *bad;
    // The limit counts bytes of the text as sent, before trimming, unlike the name's limit in code
    // points.
    if (description.size() > 1000) return bad_request("description is too long");
    if (kind != "standard" && kind != "announcement") return bad_request("kind must be standard or announcement");
    if (kind == "announcement" && !is_team_admin(*tc->me)) return forbidden("only team admins create announcement channels");
    if (name_taken(st, *tc->t, *name, "")) return fail(409, "conflict", "channel name already in use");
    channel c;
    c.id = st.new_id("c");
    c.team_id = tc->t->id;
    c.name = *name;
    c.description = trim(description);
    c.kind = kind;
    c.created_by = req.user_id;
    c.created_at = req.now;
    c.member_order.push_back(req.user_id);
    c.members[req.user_id].role = "admin";
    // Everyone on the team is in an announcement channel.
    if (kind == "announcement")
        for (const auto& uid : tc->t->member_order)
            if (uid != req.user_id && st.active_member(tc->t->id, uid)) {
                // member_order and members describe the same people and must be changed together,
                // here as in delete_channel_member.
                c.member_order.push_back(uid);
                c.members[uid] = channel_member{};
            }
    // The id is needed in both places: channel_order makes the room show up in lists and name
    // checks, st.channels holds the room itself. It is pushed while c still owns its id, before
    // the move below.
    tc->t->channel_order.push_back(c.id);
    // c is moved from here; what follows must use stored, which refers to the channel inside the
    // map.
    auto& stored = st.channels.emplace(c.id, std::move(c)).first->second;
    outcome out = channel_answer(st, stored, req.user_id);
    // The creator learns of the room from the answer, the others from a frame of their own that
    // names them. A standard room has only its creator at this point, so it sends none.
    for (const auto& uid : stored.member_order)
        if (uid != req.user_id) out.frames.push_back(outbound{stored.team_id, {uid}, membership_frame(stored.id, uid, "added"), {}});
    return out;
}

// The path's room (not a direct conversation), when the caller administers it.
std::expected<path_ctx, outcome> administered_room(const api_request& req, state& st) {
    // Visibility is enough here, not membership: channel_admin decides from both the channel and
    // the caller's team membership.
    auto path = require_channel(req, st, need::visible);
    if (!path) return path;
    if (path->c->kind == "direct") return std::unexpected(bad_request("direct conversations cannot be changed"));
    if (!channel_admin(*path->c, req.user_id, *path->tc.me)) return std::unexpected(forbidden("only channel admins change a channel"));
    return path;
}

// Changes only the fields that the body holds. All checks run before the first assignment, so a
// request with one bad field changes nothing.
outcome patch_channel(const api_request& req, state& st, const config&) {
    auto path = administered_room(req, st);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    reader r{req.body};
    if (!req.body.is_object()) return bad_request("body must be an object");
    auto archived = r.boolean("is_archived");
    auto description = r.text("description");
    std::optional<std::string> name;
    // An absent name leaves the old one, but a name that is present must be valid: an empty one is
    // refused, not ignored.
    if (r.has("name")) {
        outcome err;
        name = valid_name(r, err);
        if (!name) return err;
    }
    if (auto bad = r.mistyped()) return *bad;
    if (description && description->size() > 1000) return bad_request("description is too long");
    // Only archiving is refused; is_archived false is accepted for the default channel too.
    if (archived && *archived && ch.is_default) return bad_request("the default channel cannot be archived");
    // Passing the channel's own id lets a rename that changes only case through, such as "general"
    // to "General".
    if (name && name_taken(st, *tc.t, *name, ch.id)) return fail(409, "conflict", "channel name already in use");
    if (name) ch.name = *name;
    if (description) ch.description = trim(*description);
    if (archived) ch.is_archived = *archived;
    return channel_answer(st, ch, req.user_id);
}

outcome delete_channel(const api_request& req, state& st, const config&) {
    auto path = administered_room(req, st);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    if (protected_channel(ch)) return bad_request("the default and announcement channels cannot be deleted");
    outcome out = no_content();
    // The frames are built first because the audience is read from the channel, which is erased
    // below.
    for (const auto& uid : st.audience(ch))
        out.frames.push_back(outbound{ch.team_id, {uid}, membership_frame(ch.id, uid, "removed"), {}});
    // A copy, since ch refers into st.channels and dangles once the channel is erased, while the
    // id is still needed to end its calls.
    const std::string gone = ch.id;
    std::erase(tc.t->channel_order, gone);
    st.channels.erase(gone);
    // Runs after the channel is gone, so end_call finds no channel: the parties still get
    // call_ended, but no call log message is written and no group banner is sent.
    end_calls_of_channel(st, out, gone, req.now);
    return out;
}

// Pins or unpins the channel for the caller alone. A new pin gets a position one below the lowest
// the caller has in this team, direct conversations included.
outcome set_pin(const api_request& req, state& st, bool pinned) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    auto* mine = path->mine;
    if (pinned) {
        // Starts at 0, so a new position is always negative: the first pin gets -1, the next -2.
        // After put_pinned_order has set 0, 1 and 2, the next pin gets -1 and comes below them
        // all.
        std::int64_t smallest = 0;
        for (const auto& cid : tc.t->channel_order) {
            const auto& other = st.channels.at(cid);
            auto m = other.members.find(req.user_id);
            if (m != other.members.end() && m->second.pinned_at && m->second.pin_position)
                smallest = std::min(smallest, *m->second.pin_position);
        }
        // Pinning a channel that is already pinned keeps its time and position, so a repeated
        // request does not move it.
        if (!mine->pinned_at) {
            mine->pinned_at = req.now;
            mine->pin_position = smallest - 1;
        }
    } else {
        // Both are cleared together, as they are set together: the scan above counts a channel
        // only when it has both.
        mine->pinned_at.reset();
        mine->pin_position.reset();
    }
    return channel_answer(st, ch, req.user_id);
}
outcome put_channel_pin(const api_request& req, state& st, const config&) { return set_pin(req, st, true); }
outcome delete_channel_pin(const api_request& req, state& st, const config&) { return set_pin(req, st, false); }

// Hiding is kept per member, as the time it was done, so the other person's view of the
// conversation is untouched. Hiding again renews the time.
outcome set_hidden(const api_request& req, state& st, bool hidden) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    channel& ch = *path->c;
    if (ch.kind != "direct") return bad_request("only direct conversations can be hidden");
    auto* mine = path->mine;
    if (hidden) mine->hidden_at = req.now;
    else mine->hidden_at.reset();
    return channel_answer(st, ch, req.user_id);
}
outcome put_channel_hide(const api_request& req, state& st, const config&) { return set_hidden(req, st, true); }
outcome delete_channel_hide(const api_request& req, state& st, const config&) { return set_hidden(req, st, false); }

// Gives the caller's pinned channels the positions of their ids in the list. Pinned channels that
// the list leaves out keep their old position.
outcome put_pinned_order(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    // The order of the tests matters: [] on a const json object needs the key to exist, so
    // contains comes first.
    if (!req.body.is_object() || !req.body.contains("channel_ids") || !req.body["channel_ids"].is_array() ||
        req.body["channel_ids"].size() > 1000)
        return bad_request("channel_ids must be a list of ids");
    const auto& ids = req.body["channel_ids"];
    // A separate pass, so that a malformed id late in the list is refused before any position has
    // changed.
    for (const auto& id : ids)
        if (!id.is_string() || !valid_id(id.get<std::string>())) return fail(400, "invalid_id", "invalid channel id");
    std::int64_t pos = 0;
    for (const auto& id : ids) {
        auto* c = st.find_channel(id.get<std::string>());
        // Ids that are unknown, of another team or not pinned by the caller are passed over
        // without an error.
        if (c && c->team_id == tc->t->id) {
            auto m = c->members.find(req.user_id);
            if (m != c->members.end() && m->second.pinned_at) m->second.pin_position = pos;
        }
        // Counts skipped ids too: for a, x, b with x not pinned, a gets 0 and b gets 2. The gap is
        // harmless, as only the order counts.
        ++pos;
    }
    return no_content();
}

outcome put_channel_read(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    channel& ch = *path->c;
    auto* mine = path->mine;
    reader r{req.body};
    auto seq = r.integer("seq");
    if (!seq || *seq < 0) return bad_request("seq must be a non-negative integer");
    auto& m = *mine;
    // The marker never moves back and never passes the last message. With the marker at 40 and
    // last_seq at 50, seq 70 gives 50 and seq 30 leaves 40.
    m.last_read_seq = std::max(m.last_read_seq, std::min(*seq, ch.last_seq));
    m.read_at = req.now;
    // Answers the marker as stored, which may differ from the seq that was sent.
    return ok(json{{"last_read_seq", m.last_read_seq}});
}

outcome put_channel_notify(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto* mine = path->mine;
    reader r{req.body};
    auto level = r.text("notify_level");
    if (!level || (*level != "all" && *level != "mentions" && *level != "none"))
        return bad_request("notify_level must be all, mentions or none");
    mine->notify_level = *level;
    return ok(json{{"notify_level", *level}});
}

outcome get_channel_members(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    channel& ch = *path->c;
    return ok(json{{"members", render_channel_members(st, ch)}});
}

// Adds a member, or lets the caller join. Adding someone who is already in succeeds and only
// answers the current list.
outcome post_channel_member(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::visible);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    reader r{req.body};
    auto uid = r.text("user_id");
    if (!uid || !valid_id(*uid)) return fail(400, "invalid_id", "user_id must be an id");
    if (ch.kind == "direct") return bad_request("direct conversations have fixed members");
    if (ch.is_archived) return fail(403, "read_only", "the channel is archived");
    if (!st.active_member(ch.team_id, *uid)) return not_found("member");
    // Anyone on the team who can see a standard room may join it. Adding others takes a channel
    // admin, and in an announcement channel this route adds nobody, whoever asks.
    const bool self_join = *uid == req.user_id && ch.kind == "standard";
    if (!self_join && (!channel_admin(ch, req.user_id, *tc.me) || ch.kind == "announcement"))
        return forbidden("only channel admins add members here");
    outcome out = ok(json::object());
    // out is passed along so that the frames of the addition travel with this answer; the body is
    // rendered afterwards to include the new member.
    if (!ch.has_member(*uid)) add_channel_member(st, ch, out, req.user_id, *uid, req.now);
    out.ans.body = json{{"members", render_channel_members(st, ch)}};
    return out;
}

outcome patch_channel_member(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::visible);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    const std::string& uid = req.param("u");
    if (ch.kind != "announcement") return bad_request("roles are set in announcement channels only");
    if (!channel_admin(ch, req.user_id, *tc.me)) return forbidden("only channel admins set roles");
    // Holds for every caller, so a channel admin cannot give up the role here; another admin has
    // to change it.
    if (uid == req.user_id) return forbidden("you cannot change your own role");
    auto target = ch.members.find(uid);
    if (target == ch.members.end()) return not_found("channel member");
    reader r{req.body};
    auto role = r.text("role");
    if (!role || (*role != "admin" && *role != "member")) return bad_request("role must be admin or member");
    target->second.role = *role;
    outcome out = ok(json{{"members", render_channel_members(st, ch)}});
    out.frames.push_back(outbound{ch.team_id, {}, membership_frame(ch.id, uid, "role_changed"), {}});
    return out;
}

// Removes a member, or lets the caller leave. Leaving needs no admin rights; removing someone else
// does.
outcome delete_channel_member(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::visible);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    const std::string& uid = req.param("u");
    if (ch.kind == "direct") return bad_request("direct conversations have fixed members");
    if (protected_channel(ch)) return bad_request("nobody leaves the default or an announcement channel");
    const bool leaving = uid == req.user_id;
    if (!leaving && (!channel_admin(ch, req.user_id, *tc.me) || ch.kind == "announcement"))
        return forbidden("only channel admins remove members here");
    // Checked after the rights, so a caller who may not remove members gets the same refusal
    // whether or not the person is in the room.
    if (!ch.has_member(uid)) return not_found("channel member");
    outcome out = no_content();
    out.frames.push_back(outbound{ch.team_id, {}, membership_frame(ch.id, uid, "removed"), {}});
    ch.members.erase(uid);
    std::erase(ch.member_order, uid);
    // Membership is gone by now, so the person also leaves the room's live group call, which ends
    // if they were the last one in it. Its frames and call log message come before the system
    // message below.
    leave_calls_of_channel(st, out, ch.id, uid, req.now);
    add_system_message(st, ch, out, req.user_id, leaving ? "member_left" : "member_removed", uid, req.now);
    return out;
}

// Lists only conversations the caller is part of. Hidden ones are included; nothing here filters
// on hidden_at.
outcome get_dms(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json list = json::array();
    for (const auto& cid : tc->t->channel_order) {
        const auto& c = st.channels.at(cid);
        if (c.kind == "direct" && c.has_member(req.user_id)) list.push_back(render_channel(st, c, req.user_id));
    }
    return ok(json{{"channels", list}});
}

// Opens the conversation with a person, or answers the existing one, so that a pair has a single
// conversation per team however often it is requested.
outcome post_dm(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    reader r{req.body};
    auto peer = r.text("user_id");
    if (!peer || !valid_id(*peer)) return fail(400, "invalid_id", "user_id must be an id");
    // Without this check the member list would name the caller twice while members held one entry.
    if (*peer == req.user_id) return bad_request("a direct conversation needs another person");
    if (!st.active_member(tc->t->id, *peer)) return not_found("member");
    for (const auto& cid : tc->t->channel_order) {
        const auto& c = st.channels.at(cid);
        // Direct conversations have two fixed members, so finding both people in one is enough to
        // know it is theirs.
        if (c.kind == "direct" && c.has_member(req.user_id) && c.has_member(*peer)) return channel_answer(st, c, req.user_id);
    }
    channel c;
    c.id = st.new_id("d");
    c.team_id = tc->t->id;
    c.kind = "direct";
    c.created_by = req.user_id;
    c.created_at = req.now;
    c.member_order = {req.user_id, *peer};
    c.members[req.user_id] = channel_member{};
    c.members[*peer] = channel_member{};
    tc->t->channel_order.push_back(c.id);
    auto& stored = st.channels.emplace(c.id, std::move(c)).first->second;
    outcome out = channel_answer(st, stored, req.user_id);
    // Only the other person needs a frame; the caller has the conversation in the answer.
    out.frames.push_back(outbound{stored.team_id, {*peer}, membership_frame(stored.id, *peer, "added"), {}});
    return out;
}

} // namespace

std::span<const route> channel_routes() {
    // Static, because the returned span only points at the table and must stay valid after the
    // function returns.
    static const route table[] = {
        {"GET", "teams/:t/channels", get_channels},
        {"POST", "teams/:t/channels", post_channel},
        {"PATCH", "teams/:t/channels/:c", patch_channel},
        {"DELETE", "teams/:t/channels/:c", delete_channel},
        {"PUT", "teams/:t/channels/:c/pin", put_channel_pin},
        {"DELETE", "teams/:t/channels/:c/pin", delete_channel_pin},
        {"PUT", "teams/:t/channels/:c/hide", put_channel_hide},
        {"DELETE", "teams/:t/channels/:c/hide", delete_channel_hide},
        {"PUT", "teams/:t/pinned-channels/order", put_pinned_order},
        {"PUT", "teams/:t/channels/:c/read", put_channel_read},
        {"PUT", "teams/:t/channels/:c/notify", put_channel_notify},
        {"GET", "teams/:t/channels/:c/members", get_channel_members},
        {"POST", "teams/:t/channels/:c/members", post_channel_member},
        {"PATCH", "teams/:t/channels/:c/members/:u", patch_channel_member},
        {"DELETE", "teams/:t/channels/:c/members/:u", delete_channel_member},
        {"GET", "teams/:t/dms", get_dms},
        {"POST", "teams/:t/dms", post_dm},
    };
    return table;
}

} // namespace svc::routes
