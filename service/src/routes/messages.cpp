// Messages of a channel: sending (REST and socket), history paging, context, threads,
// read receipts, reactions, pins, deletion and clearing; the socket's activity relay.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

constexpr std::int64_t delete_window_ms = 5 * 60'000;
constexpr std::size_t max_content_units = 10000;

bool valid_url(const json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.size() <= 2048 && (s.starts_with("https://") || s.starts_with("http://") || s.starts_with("/"));
}

bool short_text(const json& v, std::size_t max = 512) { return v.is_string() && v.get_ref<const std::string&>().size() <= max; }
bool count(const json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; }

// Copies the file, album and voice fields of a send after checking each one's type.
std::expected<json, std::string> media_of(const json& p) {
    json out = json::object();
    struct field {
        const char* key;
        bool (*ok)(const json&);
    };
    static const field fields[] = {
        {"file_url", valid_url},
        {"file_thumbnail_url", valid_url},
        {"voice_url", valid_url},
        {"file_name", [](const json& v) { return short_text(v); }},
        {"file_mime_type", [](const json& v) { return short_text(v, 255); }},
        {"file_blur_hash", [](const json& v) { return short_text(v, 256); }},
        {"file_size", count},
        {"file_width", count},
        {"file_height", count},
        {"voice_duration", [](const json& v) { return v.is_number() && v.get<double>() >= 0; }},
        {"voice_waveform",
         [](const json& v) {
             return v.is_array() && v.size() <= 512 && std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); });
         }},
    };
    for (const auto& f : fields) {
        if (!p.contains(f.key) || p[f.key].is_null()) continue;
        if (!f.ok(p[f.key])) return std::unexpected(std::string(f.key) + " is not valid");
        out[f.key] = p[f.key];
    }
    if (p.contains("attachments") && !p["attachments"].is_null()) {
        const auto& list = p["attachments"];
        if (!list.is_array() || list.size() > 10) return std::unexpected("attachments must be a list of at most 10 files");
        json items = json::array();
        for (const auto& a : list) {
            if (!a.is_object() || !a.contains("url") || !valid_url(a["url"])) return std::unexpected("attachment url is not valid");
            json item{{"url", a["url"]}};
            for (const char* k : {"name", "mime_type", "blur_hash"})
                if (a.contains(k) && !a[k].is_null()) {
                    if (!short_text(a[k])) return std::unexpected(std::string("attachment ") + k + " is not valid");
                    item[k] = a[k];
                }
            if (a.contains("thumbnail_url") && !a["thumbnail_url"].is_null()) {
                if (!valid_url(a["thumbnail_url"])) return std::unexpected("attachment thumbnail_url is not valid");
                item["thumbnail_url"] = a["thumbnail_url"];
            }
            for (const char* k : {"size", "width", "height"})
                if (a.contains(k) && !a[k].is_null()) {
                    if (!count(a[k])) return std::unexpected(std::string("attachment ") + k + " is not valid");
                    item[k] = a[k];
                }
            items.push_back(std::move(item));
        }
        if (!items.empty()) out["attachments"] = std::move(items);
    }
    return out;
}

std::expected<std::vector<mention>, std::string> mentions_of(const state& st, const std::string& team_id, const json& p,
                                                             std::size_t text_units) {
    std::vector<mention> out;
    if (!p.contains("mentions") || p["mentions"].is_null()) return out;
    const auto& list = p["mentions"];
    if (!list.is_array() || list.size() > 100) return std::unexpected("mentions must be a list");
    for (const auto& x : list) {
        if (!x.is_object() || !x.contains("kind") || !x["kind"].is_string()) return std::unexpected("mention kind is missing");
        mention m;
        m.kind = x["kind"].get<std::string>();
        if (m.kind != "user" && m.kind != "everyone" && m.kind != "card") return std::unexpected("mention kind is not valid");
        if (!x.contains("start_offset") || !count(x["start_offset"]) || !x.contains("length") || !count(x["length"]))
            return std::unexpected("mention offsets are not valid");
        m.start_offset = x["start_offset"].get<std::int64_t>();
        m.length = x["length"].get<std::int64_t>();
        if (m.length < 1 || static_cast<std::size_t>(m.start_offset + m.length) > text_units)
            return std::unexpected("mention lies outside the text");
        if (m.kind == "user") {
            if (!x.contains("user_id") || !x["user_id"].is_string() || !valid_id(x["user_id"].get<std::string>()))
                return std::unexpected("mention user_id is not valid");
            m.user_id = x["user_id"].get<std::string>();
            if (!st.active_member(team_id, m.user_id)) return std::unexpected("mentioned user is not a member");
        } else if (m.kind == "card") {
            if (!x.contains("card_id") || !x["card_id"].is_string() || !valid_id(x["card_id"].get<std::string>()))
                return std::unexpected("mention card_id is not valid");
            m.card_id = x["card_id"].get<std::string>();
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::expected<std::int64_t, outcome> query_int(const api_request& req, const char* key, std::int64_t fallback) {
    auto it = req.query.find(key);
    if (it == req.query.end() || it->second.empty()) return fallback;
    auto v = parse_int(it->second);
    if (!v) return std::unexpected(bad_request(std::string(key) + " must be a non-negative integer"));
    return *v;
}

std::int64_t clamp_limit(std::int64_t v, std::int64_t max) { return std::clamp<std::int64_t>(v, 1, max); }

// The path's message, in a channel that the caller may write to.
std::expected<path_ctx, outcome> writable_message(const api_request& req, state& st) {
    auto path = require_path(req, st, true);
    if (!path) return path;
    if (!path->c->has_member(req.user_id)) return std::unexpected(fail(403, "not_member", "not a member of this channel"));
    if (path->c->is_archived) return std::unexpected(fail(403, "read_only", "the channel is archived"));
    return path;
}

json reactions_frame(const state& st, const channel& c, const message& m, const std::string& actor,
                     const std::optional<std::string>& emoji) {
    json groups = render_reaction_groups(st, c, m, "", 3);
    for (auto& g : groups) g.erase("reacted");
    json p{{"channel_id", c.id},
           {"message_id", m.id},
           {"reactions", groups},
           {"actor_id", actor},
           {"actor_emoji", emoji ? json(*emoji) : json(nullptr)},
           {"actor_name", display_name_of(st, actor)},
           {"message_author_id", m.sender_id}};
    if (!m.thread_root_id.empty()) p["thread_root_id"] = m.thread_root_id;
    return frame("message_reactions", std::move(p));
}

bool valid_emoji(const std::string& e) {
    if (e.empty() || e.size() > 64 || !utf16_length(e)) return false;
    return std::none_of(e.begin(), e.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
}

outcome page_of(const state& st, const channel& c, const std::string& viewer, std::int64_t after, std::int64_t before,
                std::int64_t limit, bool ascending) {
    json list = json::array();
    bool more = false;
    auto lo = c.messages.upper_bound(after);
    auto hi = c.messages.lower_bound(before);
    if (ascending) {
        for (auto it = lo; it != hi; ++it) {
            if (static_cast<std::int64_t>(list.size()) == limit) {
                more = true;
                break;
            }
            list.push_back(render_message(st, c, it->second, viewer));
        }
    } else {
        for (auto it = hi; it != lo;) {
            --it;
            if (static_cast<std::int64_t>(list.size()) == limit) {
                more = true;
                break;
            }
            list.push_back(render_message(st, c, it->second, viewer));
        }
    }
    return ok(json{{"messages", list}, {"has_more", more}});
}

} // namespace

outcome send_message(state& st, const std::string& user_id, const std::string& team_id, const std::string& channel_id,
                     const json& p, std::int64_t now) {
    if (!p.is_object()) return bad_request("payload must be an object");
    if (!valid_id(channel_id)) return fail(400, "invalid_id", "channel_id must be an id");
    const membership* me = st.active_member(team_id, user_id);
    if (!me) return fail(403, "not_member", "not a member of this team");
    channel* c = st.find_channel(channel_id);
    if (!c || c->team_id != team_id || (c->kind == "direct" && !c->has_member(user_id))) return not_found("channel");
    if (!c->has_member(user_id)) return fail(403, "not_member", "not a member of this channel");
    if (c->is_archived) return fail(403, "read_only", "the channel is archived");
    if (c->kind == "direct")
        for (const auto& id : c->member_order)
            if (!st.active_member(team_id, id)) return fail(403, "read_only", "the other person left the team");

    reader r{p};
    auto content = r.text("content").value_or("");
    auto temp_id = r.text("temp_id");
    auto reply_to = r.text("reply_to_id");
    auto quote = r.boolean("quote").value_or(false);
    if (!r.bad.empty()) return bad_request(r.bad + " has the wrong type");
    if (temp_id && (temp_id->empty() || temp_id->size() > 128)) return bad_request("temp_id is not valid");
    auto units = utf16_length(content);
    if (!units) return bad_request("content is not valid UTF-8");
    if (*units > max_content_units) return fail(400, "too_large", "content is too long");

    if (temp_id) {
        auto seen = c->temp_ids.find(user_id + "\n" + *temp_id);
        if (seen != c->temp_ids.end()) {
            if (auto* m = c->find(seen->second)) {
                // A replayed send: answer the sender again, store nothing.
                json echo = render_message(st, *c, *m, user_id);
                echo["temp_id"] = *temp_id;
                outcome out = ok(echo);
                out.frames.push_back(outbound{team_id, {user_id}, frame("new_message", echo), {}});
                return out;
            }
        }
    }

    auto media = media_of(p);
    if (!media) return bad_request(media.error());
    auto mentions = mentions_of(st, team_id, p, *units);
    if (!mentions) return bad_request(mentions.error());
    const bool has_media = media->contains("file_url") || media->contains("voice_url") || media->contains("attachments");
    if (trim(content).empty() && !has_media) return bad_request("a message needs text or a file");

    message m;
    m.sender_id = user_id;
    m.content = content;
    m.created_at = now;
    m.media = std::move(*media);
    m.mentions = std::move(*mentions);
    std::string root_id;
    if (reply_to) {
        if (!valid_id(*reply_to)) return fail(400, "invalid_id", "reply_to_id must be an id");
        const message* target = c->find(*reply_to);
        if (!target) return not_found("replied message");
        m.reply_to_id = *reply_to;
        if (!quote) root_id = target->thread_root_id.empty() ? target->id : target->thread_root_id;
    }
    // Announcement channels take new posts only from their admins; anyone may reply in a thread.
    if (c->kind == "announcement" && root_id.empty() && !channel_admin(*c, user_id, *me))
        return forbidden("only admins post in this channel");
    m.thread_root_id = root_id;

    auto& stored = st.append(*c, std::move(m));
    if (stored.media.contains("attachments")) {
        std::int64_t pos = 0;
        for (auto& a : stored.media["attachments"]) {
            a["id"] = stored.id + "-" + std::to_string(pos);
            a["position"] = pos++;
        }
    }
    if (!root_id.empty()) {
        auto* root = c->find(root_id);
        root->reply_count += 1;
        root->last_reply_at = now;
    }
    if (temp_id) c->temp_ids[user_id + "\n" + *temp_id] = stored.id;
    auto& mine = c->members[user_id];
    mine.last_read_seq = std::max(mine.last_read_seq, stored.seq);

    json broadcast = render_message(st, *c, stored, "");
    if (temp_id) broadcast["temp_id"] = *temp_id;
    outcome out = ok(broadcast);
    out.frames.push_back(to_channel(st, *c, frame("new_message", std::move(broadcast))));
    return out;
}

outcome relay_activity(state& st, const std::string& user_id, const std::string& team_id, const json& p) {
    reader r{p};
    auto channel_id = r.text("channel_id");
    auto kind = r.text("kind");
    auto state_text = r.text("state");
    if (!channel_id || !valid_id(*channel_id)) return fail(400, "invalid_id", "channel_id must be an id");
    if (!kind || (*kind != "typing" && *kind != "voicing" && *kind != "sending")) return bad_request("kind is not valid");
    if (!state_text || (*state_text != "start" && *state_text != "stop")) return bad_request("state is not valid");
    channel* c = st.find_channel(*channel_id);
    if (!c || c->team_id != team_id || !c->has_member(user_id)) return not_found("channel");
    outcome out = no_content();
    json payload{{"channel_id", c->id},   {"user_id", user_id}, {"user_name", display_name_of(st, user_id)},
                 {"kind", *kind},        {"state", *state_text}, {"ttl_ms", 6000}};
    out.frames.push_back(outbound{team_id, st.audience(*c), frame("activity", std::move(payload)), user_id});
    return out;
}

outcome post_message(const api_request& req, state& st, const config&) {
    return send_message(st, req.user_id, req.param("t"), req.param("c"), req.body, req.now);
}

outcome get_messages(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, false);
    if (!path) return path.error();
    channel& ch = *path->c;
    auto before = query_int(req, "before_seq", INT64_MAX);
    auto after = query_int(req, "after_seq", 0);
    auto limit = query_int(req, "limit", 50);
    if (!before) return before.error();
    if (!after) return after.error();
    if (!limit) return limit.error();
    std::string order = req.query.contains("order") ? req.query.at("order") : "desc";
    if (order != "asc" && order != "desc") return bad_request("order must be asc or desc");
    return page_of(st, ch, req.user_id, *after, *before, clamp_limit(*limit, 200), order == "asc");
}

outcome get_message_context(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    auto limit = query_int(req, "limit", 25);
    if (!limit) return limit.error();
    const auto n = clamp_limit(*limit, 100);
    auto before = page_of(st, ch, req.user_id, 0, msg.seq, n, false).ans.body;
    auto after = page_of(st, ch, req.user_id, msg.seq, INT64_MAX, n, true).ans.body;
    json before_list = before["messages"];
    std::reverse(before_list.begin(), before_list.end());
    return ok(json{{"message", render_message(st, ch, msg, req.user_id)},
                   {"before", before_list},
                   {"after", after["messages"]},
                   {"has_more_before", before["has_more"]},
                   {"has_more_after", after["has_more"]}});
}

outcome get_message_thread(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    if (!msg.thread_root_id.empty()) return not_found("thread");
    auto before = query_int(req, "before_seq", INT64_MAX);
    auto limit = query_int(req, "limit", 50);
    if (!before) return before.error();
    if (!limit) return limit.error();
    const auto n = clamp_limit(*limit, 200);
    json replies = json::array();
    bool more = false;
    for (auto it = ch.messages.lower_bound(*before); it != ch.messages.begin();) {
        --it;
        if (it->second.thread_root_id != msg.id) continue;
        if (static_cast<std::int64_t>(replies.size()) == n) {
            more = true;
            break;
        }
        replies.push_back(render_message(st, ch, it->second, req.user_id));
    }
    return ok(json{{"root", render_message(st, ch, msg, req.user_id)}, {"replies", replies}, {"has_more", more}});
}

outcome post_message_read(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    if (!ch.has_member(req.user_id)) return fail(403, "not_member", "not a member of this channel");
    outcome out = no_content();
    auto& readers = msg.read_by;
    if (msg.sender_id != req.user_id && std::find(readers.begin(), readers.end(), req.user_id) == readers.end()) {
        readers.push_back(req.user_id);
        out.frames.push_back(to_channel(
            st, ch, frame("read_receipt", {{"channel_id", ch.id}, {"message_id", msg.id}, {"user_id", req.user_id}})));
    }
    return out;
}

outcome delete_message(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, true);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    message& msg = *path->m;
    if (!req.control) {
        if (tc.me->role != "owner") return forbidden("only the team owner deletes messages");
        if (req.now - msg.created_at > delete_window_ms) return forbidden("messages can be deleted for 5 minutes only");
    }
    const std::string id = msg.id;
    const std::string root = msg.thread_root_id;
    const bool was_pinned = std::find(ch.pins.begin(), ch.pins.end(), id) != ch.pins.end();
    if (root.empty()) {
        std::vector<std::int64_t> gone;
        for (const auto& [seq, x] : ch.messages)
            if (x.thread_root_id == id) gone.push_back(seq);
        for (auto seq : gone) st.erase(ch, seq);
    } else if (auto* r = ch.find(root)) {
        r->reply_count = std::max<std::int64_t>(0, r->reply_count - 1);
    }
    st.erase(ch, msg.seq);
    outcome out = no_content();
    json payload{{"channel_id", ch.id}, {"message_id", id}};
    if (!root.empty()) payload["thread_root_id"] = root;
    out.frames.push_back(to_channel(st, ch, frame("message_deleted", std::move(payload))));
    if (was_pinned) out.frames.push_back(to_channel(st, ch, frame("message_pinned", {{"channel_id", ch.id}, {"pinned", render_pins(ch)}})));
    return out;
}

static outcome set_reaction(const api_request& req, state& st, std::optional<std::string> emoji) {
    auto path = writable_message(req, st);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    auto& list = msg.reactions;
    auto mine = std::find_if(list.begin(), list.end(), [&](const reaction& r) { return r.user_id == req.user_id; });
    bool changed = false;
    if (emoji) {
        if (mine == list.end() || mine->emoji != *emoji) {
            if (mine != list.end()) list.erase(mine);
            list.push_back(reaction{req.user_id, *emoji, req.now});
            changed = true;
        }
    } else if (mine != list.end()) {
        list.erase(mine);
        changed = true;
    }
    outcome out = ok(json{{"reactions", render_reaction_groups(st, ch, msg, req.user_id, 3)}});
    if (changed) out.frames.push_back(to_channel(st, ch, reactions_frame(st, ch, msg, req.user_id, emoji)));
    return out;
}

outcome put_message_reaction(const api_request& req, state& st, const config&) {
    reader r{req.body};
    auto emoji = r.text("emoji");
    if (!emoji || !valid_emoji(*emoji)) return bad_request("emoji is not valid");
    return set_reaction(req, st, *emoji);
}

outcome delete_message_reaction(const api_request& req, state& st, const config&) {
    return set_reaction(req, st, std::nullopt);
}

outcome get_message_reactions(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    json groups = render_reaction_groups(st, ch, msg, req.user_id, SIZE_MAX);
    json out = json::array();
    for (auto& g : groups) out.push_back({{"emoji", g["emoji"]}, {"users", g["users"]}});
    return ok(json{{"reactions", out}});
}

static outcome set_message_pin(const api_request& req, state& st, bool pinned) {
    auto path = writable_message(req, st);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    if (!msg.thread_root_id.empty()) return bad_request("thread replies cannot be pinned");
    auto at = std::find(ch.pins.begin(), ch.pins.end(), msg.id);
    if (pinned == (at != ch.pins.end())) return no_content();
    if (pinned) {
        msg.pinned_at = req.now;
        msg.pinned_by = req.user_id;
        ch.pins.insert(ch.pins.begin(), msg.id);
    } else {
        msg.pinned_at.reset();
        msg.pinned_by.clear();
        ch.pins.erase(at);
    }
    outcome out = no_content();
    out.frames.push_back(to_channel(st, ch, frame("message_pinned", {{"channel_id", ch.id}, {"pinned", render_pins(ch)}})));
    return out;
}

outcome put_message_pin(const api_request& req, state& st, const config&) { return set_message_pin(req, st, true); }
outcome delete_message_pin(const api_request& req, state& st, const config&) { return set_message_pin(req, st, false); }

outcome get_channel_pins(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, false);
    if (!path) return path.error();
    channel& ch = *path->c;
    json list = json::array();
    for (const auto& id : ch.pins)
        if (auto* m = ch.find(id)) list.push_back(render_message(st, ch, *m, req.user_id));
    return ok(json{{"messages", list}});
}

outcome delete_channel_messages(const api_request& req, state& st, const config&) {
    auto path = require_path(req, st, false);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    if (tc.me->role != "owner") return forbidden("only the team owner clears a history");
    // The seq counter keeps running so read markers stay meaningful.
    ch.messages.clear();
    ch.seq_of.clear();
    ch.pins.clear();
    ch.temp_ids.clear();
    outcome out = no_content();
    out.frames.push_back(to_channel(st, ch, frame("history_cleared", {{"channel_id", ch.id}})));
    return out;
}

outcome feature_disabled(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return fail(503, "feature_disabled", "this feature is not available");
}

} // namespace svc::routes
