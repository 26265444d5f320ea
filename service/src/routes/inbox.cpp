// The chat inbox feed: mentions of the user, reactions to the user's messages and
// replies in threads the user takes part in, newest first, paged by (event_at, cursor_id).
#include <algorithm>
#include <set>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

struct item {
    std::string event_at, cursor_id;
    json body;
};

json message_fields(const state& st, const channel& c, const message& m, const std::string& viewer) {
    json j{{"message_id", m.id},
           {"thread_root_id", m.thread_root_id.empty() ? json(nullptr) : json(m.thread_root_id)},
           {"channel_id", c.id},
           {"is_direct", c.kind == "direct"},
           {"content", m.content},
           {"sender_name", display_name_of(st, m.sender_id)},
           {"attachment_count", m.media.contains("attachments") ? m.media["attachments"].size() : 0}};
    for (const char* k : {"voice_url", "file_url", "file_name", "file_mime_type", "file_thumbnail_url"})
        j[k] = m.media.contains(k) ? m.media[k] : json(nullptr);
    if (c.kind == "direct") {
        std::string peer;
        for (const auto& id : c.member_order)
            if (id != viewer) peer = id;
        j["channel_name"] = display_name_of(st, peer);
    } else {
        j["channel_name"] = c.name;
    }
    return j;
}

void set_actor(json& j, const state& st, const channel& c, const std::string& actor) {
    j["actor_id"] = actor;
    j["actor_name"] = display_name_of(st, actor);
    auto a = avatar_of(st, c.team_id, actor);
    j["actor_avatar_url"] = a ? json(*a) : json(nullptr);
}

} // namespace

outcome get_mentions(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    std::string kind = req.query.contains("kind") ? req.query.at("kind") : "";
    if (!kind.empty() && kind != "mention" && kind != "reaction" && kind != "thread_reply" && kind != "all")
        return bad_request("kind must be mention, reaction or thread_reply");
    std::int64_t limit = 30;
    if (req.query.contains("limit")) {
        auto l = parse_int(req.query.at("limit"));
        if (!l || *l < 1) return bad_request("limit must be a positive integer");
        limit = std::min<std::int64_t>(*l, 100);
    }
    std::string before = req.query.contains("before") ? req.query.at("before") : "";
    std::string before_id = req.query.contains("before_id") ? req.query.at("before_id") : "";
    const std::string& me = req.user_id;
    auto want = [&](const char* k) { return kind.empty() || kind == "all" || kind == k; };

    std::vector<item> items;
    for (const auto& cid : tc->t->channel_order) {
        const auto& c = st.channels.at(cid);
        auto mem = c.members.find(me);
        if (mem == c.members.end()) continue;
        std::set<std::string> my_threads;
        for (const auto& [seq, m] : c.messages) {
            if (m.thread_root_id.empty() && m.sender_id == me) my_threads.insert(m.id);
            if (!m.thread_root_id.empty() && m.sender_id == me) my_threads.insert(m.thread_root_id);
        }
        for (const auto& [seq, m] : c.messages) {
            const bool unread = seq > mem->second.last_read_seq;
            if (want("mention") && m.kind == "user" && m.sender_id != me && mentions_user(m, me)) {
                json j = message_fields(st, c, m, me);
                j["kind"] = "mention";
                j["cursor_id"] = "m-" + m.id;
                j["event_at"] = iso_time(m.created_at);
                j["is_unread"] = unread;
                j["mentions"] = render_message(st, c, m, me)["mentions"];
                set_actor(j, st, c, m.sender_id);
                items.push_back(item{j["event_at"], j["cursor_id"], std::move(j)});
            }
            if (want("reaction") && m.sender_id == me) {
                for (const auto& r : m.reactions) {
                    if (r.user_id == me) continue;
                    json j = message_fields(st, c, m, me);
                    j["kind"] = "reaction";
                    j["cursor_id"] = "r-" + m.id + "-" + r.user_id;
                    j["event_at"] = iso_time(r.at);
                    j["is_unread"] = r.at > mem->second.read_at;
                    j["emoji"] = r.emoji;
                    set_actor(j, st, c, r.user_id);
                    items.push_back(item{j["event_at"], j["cursor_id"], std::move(j)});
                }
            }
            if (want("thread_reply") && !m.thread_root_id.empty() && m.sender_id != me && my_threads.contains(m.thread_root_id)) {
                json j = message_fields(st, c, m, me);
                j["kind"] = "thread_reply";
                j["cursor_id"] = "t-" + m.id;
                j["event_at"] = iso_time(m.created_at);
                j["is_unread"] = unread;
                set_actor(j, st, c, m.sender_id);
                items.push_back(item{j["event_at"], j["cursor_id"], std::move(j)});
            }
        }
    }
    std::sort(items.begin(), items.end(), [](const item& a, const item& b) {
        return a.event_at != b.event_at ? a.event_at > b.event_at : a.cursor_id > b.cursor_id;
    });
    json out = json::array();
    bool has_more = false;
    for (auto& it : items) {
        if (!before.empty() && (it.event_at > before || (it.event_at == before && it.cursor_id >= before_id))) continue;
        if (static_cast<std::int64_t>(out.size()) == limit) {
            has_more = true;
            break;
        }
        out.push_back(std::move(it.body));
    }
    return ok(json{{"items", out}, {"has_more", has_more}});
}

} // namespace svc::routes
