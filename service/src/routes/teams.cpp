// Configuration, the user's teams and their profile in each team.
#include <algorithm>

#include "../util.hpp"
#include "chat.hpp"
#include "common.hpp"
#include "routes.hpp"
#include "uploads.hpp"

namespace svc::routes {

namespace {

// Adds up the unread counts of the channels the viewer belongs to; the team's other channels add
// nothing. `at` throws on an unknown id, so channel_order must list existing channels only.
std::int64_t team_unread(const state& st, const team& t, const std::string& viewer) {
    std::int64_t n = 0;
    for (const auto& cid : t.channel_order) {
        const auto& c = st.channels.at(cid);
        auto mem = c.members.find(viewer);
        // Unread is the distance between two sequence numbers: last_seq 12 and last_read_seq 9
        // give 3. The floor of 0 keeps a read mark ahead of last_seq from lowering the other
        // channels' share.
        if (mem != c.members.end()) n += std::max<std::int64_t>(0, c.last_seq - mem->second.last_read_seq);
    }
    return n;
}

outcome get_config(const api_request& req, state&, const config& cfg) {
    // One switch drives both the translation and the transcription feature, and it is the same
    // test the translation routes apply, so what is advertised matches what they accept.
    const bool translation = translation_enabled(req, cfg);
    return ok(json{{"max_upload_size_bytes", max_upload_bytes},
                   {"max_video_size_bytes", max_upload_bytes},
                   {"max_video_duration_seconds", 30},
                   {"upload_chunk_size", 5242880},
                   {"max_message_length", max_content_units},
                   {"features", {{"translation", translation}, {"transcription", translation}, {"calls", calls_configured(cfg)}}}});
}

// The teams come in team_order, and those where the caller is not an active member are left out
// without an error. A caller with no team gets an empty list.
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

// Shared by PUT and DELETE: a URL sets the picture, nullopt clears it. Setting answers with the
// new URL and clearing with no content, but both push an avatar_changed frame, where null stands
// for a cleared picture.
outcome set_avatar(const api_request& req, state& st, std::optional<std::string> url) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    // operator[] would create a missing member, so this must stay behind the require_team check
    // above.
    tc->t->members[req.user_id].avatar_url = url;
    json shown = url ? json(*url) : json(nullptr);
    outcome out = url ? ok(json{{"avatar_url", shown}}) : no_content();
    out.frames.push_back(member_update(tc->t->id, req.user_id, "avatar_changed", json{{"avatar_url", shown}}));
    return out;
}

// The picture must be one of the team's own uploads: every teammate's client loads it.
outcome put_profile_avatar(const api_request& req, state& st, const config&) {
    reader r{req.body};
    auto url = r.text("avatar_url");
    // This check comes before set_avatar, which does the team check and the write, so a refused
    // URL changes nothing and sends no frame.
    if (!url || !own_media(st, req.param("t"), *url)) return bad_request("avatar_url must be a file of this team");
    return set_avatar(req, st, *url);
}

outcome delete_profile_avatar(const api_request& req, state& st, const config&) { return set_avatar(req, st, std::nullopt); }

} // namespace

std::span<const route> team_routes() {
    // Only `config` is open; the other routes take the default bearer access, and their handlers
    // rely on req.user_id.
    static const route table[] = {
        {"GET", "config", get_config, access::open},
        {"GET", "teams", get_teams},
        {"GET", "teams/:t/profile", get_profile},
        {"PUT", "teams/:t/profile/avatar", put_profile_avatar},
        {"DELETE", "teams/:t/profile/avatar", delete_profile_avatar},
    };
    return table;
}

} // namespace svc::routes
