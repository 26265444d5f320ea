// Messages of a channel: sending (REST, socket and control API), history paging,
// context, threads and read receipts; the socket's activity relay.
#include <algorithm>

#include "../util.hpp"
#include "chat.hpp"
#include "common.hpp"
#include "routes.hpp"
#include "uploads.hpp"

namespace svc::routes {

namespace {

// Takes a message from raw JSON to a stored entry and the frames that announce it, and reads
// channels back in pages. A send runs through fixed steps: open_channel_for checks the sender's
// right to post, read_send the plain fields, replayed catches a repeated send, compose builds the
// message, and only store changes the state, so a refused send leaves nothing behind. The steps
// lean on each other's checks; store, for one, takes for granted that the sender is a channel
// member and that the thread root exists. The read handlers share page_of, except the thread view,
// which filters as it walks.
bool short_text(const json& v, std::size_t max = 512) { return v.is_string() && v.get_ref<const std::string&>().size() <= max; }
// Accepts whole numbers only, so 3.0 fails. An unsigned value too large for an int64 turns
// negative in the conversion and is refused by the same test.
bool count(const json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; }

// Copies the file, album and voice fields of a send after checking each one's type; the
// files must be the team's own uploads.
std::expected<json, std::string> media_of(const json& p, const state& st, const std::string& team_id) {
    // The result is built up key by key from known names, so anything else in the payload is
    // dropped. A null counts as absent throughout. The contains test must come before p[k],
    // because reading a missing key of a const json object is undefined.
    json out = json::object();
    const auto own = [&](const json& v) { return v.is_string() && own_media(st, team_id, v.get_ref<const std::string&>()); };
    for (const char* k : {"file_url", "file_thumbnail_url", "voice_url"})
        if (p.contains(k) && !p[k].is_null()) {
            if (!own(p[k])) return std::unexpected(std::string(k) + " must be a file of this team");
            out[k] = p[k];
        }
    struct field {
        const char* key;
        // A plain function pointer takes only lambdas without captures, which is why the url
        // fields, whose check needs the state and the team, are handled apart from this table.
        bool (*ok)(const json&);
    };
    static const field fields[] = {
        {"file_name", [](const json& v) { return short_text(v); }},
        {"file_mime_type", [](const json& v) { return short_text(v, 255); }},
        {"file_blur_hash", [](const json& v) { return short_text(v, 256); }},
        {"file_size", count},
        {"file_width", count},
        {"file_height", count},
        {"voice_duration", [](const json& v) { return v.is_number() && v.get<double>() >= 0; }},
        {"voice_waveform",
         [](const json& v) {
             return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); });
         }},
    };
    for (const auto& f : fields) {
        if (!p.contains(f.key) || p[f.key].is_null()) continue;
        if (!f.ok(p[f.key])) return std::unexpected(std::string(f.key) + " is not valid");
        out[f.key] = p[f.key];
    }
    // A voice note is as long as a recording may be, and its levels lie between 0 and 1.
    if (out.contains("voice_duration")) out["voice_duration"] = std::min(out["voice_duration"].get<double>(), max_voice_seconds);
    if (out.contains("voice_waveform")) {
        json levels = json::array();
        for (const auto& x : out["voice_waveform"]) {
            // Extra levels are cut off and out-of-range ones pulled in, so a waveform is not
            // refused for either: 1.7 is stored as 1.0 and -0.2 as 0.0.
            if (levels.size() >= max_waveform_levels) break;
            levels.push_back(std::clamp(x.get<double>(), 0.0, 1.0));
        }
        out["voice_waveform"] = std::move(levels);
    }
    if (p.contains("attachments") && !p["attachments"].is_null()) {
        const auto& list = p["attachments"];
        if (!list.is_array() || list.size() > 10) return std::unexpected("attachments must be a list of at most 10 files");
        json items = json::array();
        for (const auto& a : list) {
            // A single bad attachment refuses the whole send, so a message is never stored with
            // part of its files.
            if (!a.is_object() || !a.contains("url") || !own(a["url"])) return std::unexpected("attachment url must be a file of this team");
            json item{{"url", a["url"]}};
            for (const char* k : {"name", "mime_type", "blur_hash"})
                if (a.contains(k) && !a[k].is_null()) {
                    if (!short_text(a[k])) return std::unexpected(std::string("attachment ") + k + " is not valid");
                    item[k] = a[k];
                }
            if (a.contains("thumbnail_url") && !a["thumbnail_url"].is_null()) {
                if (!own(a["thumbnail_url"])) return std::unexpected("attachment thumbnail_url must be a file of this team");
                item["thumbnail_url"] = a["thumbnail_url"];
            }
            for (const char* k : {"size", "width", "height"})
                if (a.contains(k) && !a[k].is_null()) {
                    if (!count(a[k])) return std::unexpected(std::string("attachment ") + k + " is not valid");
                    item[k] = a[k];
                }
            items.push_back(std::move(item));
        }
        // An empty list is left out, because compose takes the mere presence of "attachments" as
        // proof that the message has a file.
        if (!items.empty()) out["attachments"] = std::move(items);
    }
    return out;
}

// One mention of a send; its span must lie inside the text (UTF-16 units).
std::expected<mention, std::string> mention_of(const state& st, const std::string& team_id, const json& x,
                                               std::int64_t text_units) {
    if (!x.is_object() || !x.contains("kind") || !x["kind"].is_string()) return std::unexpected("mention kind is missing");
    mention m;
    m.kind = x["kind"].get<std::string>();
    if (m.kind != "user" && m.kind != "everyone" && m.kind != "card") return std::unexpected("mention kind is not valid");
    // Both offsets have to pass count before they are read as int64 below, so from here on neither
    // is negative.
    if (!x.contains("start_offset") || !count(x["start_offset"]) || !x.contains("length") || !count(x["length"]))
        return std::unexpected("mention offsets are not valid");
    m.start_offset = x["start_offset"].get<std::int64_t>();
    m.length = x["length"].get<std::int64_t>();
    // Compared without adding the two: both may be as large as an int64 holds.
    if (m.length < 1 || m.length > text_units || m.start_offset > text_units - m.length)
        return std::unexpected("mention lies outside the text");
    if (m.kind == "user") {
        if (!x.contains("user_id") || !x["user_id"].is_string() || !valid_id(x["user_id"].get<std::string>()))
            return std::unexpected("mention user_id is not valid");
        m.user_id = x["user_id"].get<std::string>();
        // Only active members of the team can be mentioned. For a card the id's form is checked,
        // but not whether such a card exists, and "everyone" carries no id at all.
        if (!st.active_member(team_id, m.user_id)) return std::unexpected("mentioned user is not a member");
    } else if (m.kind == "card") {
        if (!x.contains("card_id") || !x["card_id"].is_string() || !valid_id(x["card_id"].get<std::string>()))
            return std::unexpected("mention card_id is not valid");
        m.card_id = x["card_id"].get<std::string>();
    }
    return m;
}

std::expected<std::vector<mention>, std::string> mentions_of(const state& st, const std::string& team_id, const json& p,
                                                             std::int64_t text_units) {
    // No mentions, or null, gives an empty list. One bad mention fails the whole send.
    std::vector<mention> out;
    if (!p.contains("mentions") || p["mentions"].is_null()) return out;
    const auto& list = p["mentions"];
    if (!list.is_array() || list.size() > 100) return std::unexpected("mentions must be a list");
    for (const auto& x : list) {
        auto m = mention_of(st, team_id, x, text_units);
        if (!m) return std::unexpected(m.error());
        out.push_back(std::move(*m));
    }
    return out;
}

// Page sizes are pulled into range and not refused: with a maximum of 200, a limit of 0 becomes 1
// and 500 becomes 200.
std::int64_t clamp_limit(std::int64_t v, std::int64_t max) { return std::clamp<std::int64_t>(v, 1, max); }

// The messages with after < seq < before, newest first or oldest first, at most `limit`.
json page_of(const state& st, const channel& c, const std::string& viewer, std::int64_t after, std::int64_t before,
             std::int64_t limit, bool ascending) {
    json list = json::array();
    bool more = false;
    // The gap fill may ask for an empty or reversed range; lo would then lie past hi.
    if (after >= before) return json{{"messages", list}, {"has_more", false}};
    // Both bounds are exclusive: for after 10 and before 14, lo is the first seq above 10 and hi
    // the first at or above 14, which leaves 11 to 13. Gaps left by deleted messages do no harm.
    auto lo = c.messages.upper_bound(after);
    auto hi = c.messages.lower_bound(before);
    auto take = [&](const message& m) {
        // Called for one message past a full page, it sets more and returns false through the
        // comma operator, which ends the loop. With a limit of 2 and three messages in range, the
        // third is not added but makes has_more true; with exactly two it stays false.
        if (static_cast<std::int64_t>(list.size()) == limit) return more = true, false;
        list.push_back(render_message(st, c, m, viewer));
        return true;
    };
    if (ascending) {
        for (auto it = lo; it != hi && take(it->second); ++it) {
        }
    } else {
        // Walks down from hi, which itself lies outside the range, so each step looks at the entry
        // before the iterator.
        for (auto it = hi; it != lo && take(std::prev(it)->second); --it) {
        }
    }
    return json{{"messages", list}, {"has_more", more}};
}

// ---- sending, in steps ---------------------------------------------------------------

// The channel a sender posts into, when they may post there at all.
std::expected<channel*, outcome> open_channel_for(state& st, const std::string& user_id, const std::string& team_id,
                                                   const std::string& channel_id) {
    if (!valid_id(channel_id)) return std::unexpected(fail(400, "invalid_id", "channel_id must be an id"));
    if (!st.active_member(team_id, user_id)) return std::unexpected(fail(403, "not_member", "not a member of this team"));
    channel* c = st.find_channel(channel_id);
    // A direct chat the user is not in is answered like a channel that does not exist, so the
    // reply does not give away that it is there. For other kinds of channel the next check says
    // plainly that membership is missing.
    if (!c || c->team_id != team_id || (c->kind == "direct" && !c->has_member(user_id)))
        return std::unexpected(not_found("channel"));
    if (!c->has_member(user_id)) return std::unexpected(not_channel_member());
    if (c->is_archived) return std::unexpected(fail(403, "read_only", "the channel is archived"));
    // A direct chat turns read-only as soon as one of its members is no longer active in the team,
    // though its history stays.
    if (c->kind == "direct")
        for (const auto& id : c->member_order)
            if (!st.active_member(team_id, id)) return std::unexpected(fail(403, "read_only", "the other person left the team"));
    return c;
}

// The plain fields of a send.
struct send_fields {
    std::string content;
    std::int64_t units = 0; // UTF-16 length of the content
    std::optional<std::string> temp_id, reply_to;
    bool quote = false;
};

std::expected<send_fields, outcome> read_send(const json& p) {
    reader r{p};
    send_fields f;
    // Missing content becomes an empty string and passes here, since a message may consist of
    // files alone; compose decides once it knows the media.
    f.content = r.text("content").value_or("");
    f.temp_id = r.text("temp_id");
    f.reply_to = r.text("reply_to_id");
    f.quote = r.boolean("quote").value_or(false);
    // The reader is asked once, after all four fields have been read, so a wrong type in one of
    // them is reported here and not mistaken for a missing field.
    if (auto bad = r.mistyped()) return std::unexpected(*bad);
    if (f.temp_id && (f.temp_id->empty() || f.temp_id->size() > 128)) return std::unexpected(bad_request("temp_id is not valid"));
    auto units = utf16_length(f.content);
    if (!units) return std::unexpected(bad_request("content is not valid UTF-8"));
    if (*units > max_content_units) return std::unexpected(fail(400, "too_large", "content is too long"));
    // The length is kept in UTF-16 units because mention offsets are measured in them. An emoji
    // outside the basic plane is 4 bytes of UTF-8 but 2 units here.
    f.units = static_cast<std::int64_t>(*units);
    return f;
}

// The sender is part of the key, so two people in a channel may use the same temp_id without one
// getting the other's message back.
std::string temp_key(const std::string& user_id, const std::string& temp_id) { return user_id + "\n" + temp_id; }

// A send the service stored already (the client replayed its queue): the sender gets
// the stored message again and nothing new is stored.
std::optional<outcome> replayed(state& st, channel& c, const std::string& user_id, const send_fields& f) {
    if (!f.temp_id) return std::nullopt;
    auto seen = c.temp_ids.find(temp_key(user_id, *f.temp_id));
    if (seen == c.temp_ids.end()) return std::nullopt;
    auto* m = c.find(seen->second);
    // Stored once and deleted since: a late replay must not bring it back.
    if (!m) return fail(410, "deleted", "the message was deleted");
    json echo = render_message(st, c, *m, user_id);
    echo["temp_id"] = *f.temp_id;
    outcome out = ok(echo);
    // Only the sender is addressed, as the channel was told when the message was first stored. The
    // temp_id is put back in so that the client can match the echo to its pending entry.
    out.frames.push_back(outbound{c.team_id, {user_id}, frame("new_message", echo), {}});
    return out;
}

// The message to store: text, media, mentions, and the reply or thread it belongs to.
std::expected<message, outcome> compose(const state& st, const channel& c, const membership& me,
                                        const std::string& user_id, const json& p, const send_fields& f,
                                        std::int64_t now) {
    // Media and mentions are checked before any message is built. The mention check needs f.units
    // from read_send, so the two steps cannot be swapped.
    auto media = media_of(p, st, c.team_id);
    if (!media) return std::unexpected(bad_request(media.error()));
    auto mentions = mentions_of(st, c.team_id, p, f.units);
    if (!mentions) return std::unexpected(bad_request(mentions.error()));
    const bool has_media = media->contains("file_url") || media->contains("voice_url") || media->contains("attachments");
    // Text of nothing but blanks counts as no text. A file name or a size without a url does not
    // count as media either.
    if (trim(f.content).empty() && !has_media) return std::unexpected(bad_request("a message needs text or a file"));
    message m;
    m.sender_id = user_id;
    m.content = f.content;
    m.created_at = now;
    m.media = std::move(*media);
    m.mentions = std::move(*mentions);
    if (f.reply_to) {
        if (!valid_id(*f.reply_to)) return std::unexpected(fail(400, "invalid_id", "reply_to_id must be an id"));
        const message* target = c.find(*f.reply_to);
        if (!target) return std::unexpected(not_found("replied message"));
        m.reply_to_id = *f.reply_to;
        // Threads are one level deep. Replying to a root starts or continues its thread, and
        // replying to reply B in the thread of A gives root A, while reply_to_id still names B. A
        // quote gets no root, so it stays in the main history and, in an announcement channel,
        // counts as a new post.
        if (!f.quote) m.thread_root_id = target->thread_root_id.empty() ? target->id : target->thread_root_id;
    }
    // Announcement channels take new posts only from their admins; anyone may reply in a thread.
    if (c.kind == "announcement" && m.thread_root_id.empty() && !channel_admin(c, user_id, me))
        return std::unexpected(forbidden("only admins post in this channel"));
    return m;
}

// How long building a link preview takes: the frame with it follows the message.
constexpr std::int64_t link_preview_delay_ms = 150;

// Stores the message, updates its thread and the sender's read marker, and tells the channel.
outcome store(state& st, const config& cfg, channel& c, message m, const std::string& user_id, const send_fields& f) {
    // Taken now because m is moved into the channel a few lines down and must not be read after
    // that.
    const std::string root_id = m.thread_root_id;
    const std::int64_t now = m.created_at;
    if (f.temp_id) m.temp_id = *f.temp_id;
    m.link_url = first_link(m.content);
    if (!m.link_url.empty()) m.link_preview = json{{"status", "loading"}, {"url", m.link_url}};
    // From here on work goes through this reference to the entry in the channel; changes to m
    // would no longer reach it.
    auto& stored = st.append(c, std::move(m));
    if (stored.media.contains("attachments")) {
        std::int64_t pos = 0;
        for (auto& a : stored.media["attachments"]) {
            // The ids build on the stored message's own id, so this has to wait for append. For a
            // message x1 with two files they are x1-0 at position 0 and x1-1 at position 1.
            a["id"] = stored.id + "-" + std::to_string(pos);
            a["position"] = pos++;
        }
    }
    if (!root_id.empty()) {
        // The pointer is used unchecked. The root id comes from a message that compose found in
        // this channel, and delete_message erases a root's replies together with it, so a reply
        // cannot be there without its root. A change that lets replies outlive their root has to
        // add a check here.
        auto* root = c.find(root_id);
        root->reply_count += 1;
        root->last_reply_at = now;
    }
    // This entry is what replayed looks up. It stays when the message is deleted alone, which is
    // how a late repeat is recognised and answered with 410.
    if (f.temp_id) c.temp_ids[temp_key(user_id, *f.temp_id)] = stored.id;
    // open_channel_for made sure the sender is a member; otherwise the brackets would quietly
    // create one. Sending counts as reading up to the new message, and the maximum keeps the
    // marker from moving back.
    auto& mine = c.members[user_id];
    mine.last_read_seq = std::max(mine.last_read_seq, stored.seq);

    // Rendered before the link preview is filled in below, so the new_message frame shows the
    // preview as loading and the later frame completes it. The same JSON goes to the whole
    // channel, hence the empty viewer.
    json broadcast = render_message(st, c, stored, "");
    if (f.temp_id) broadcast["temp_id"] = *f.temp_id;
    outcome out = ok(broadcast);
    out.frames.push_back(to_channel(st, c, frame("new_message", std::move(broadcast))));
    if (!stored.link_url.empty()) {
        // The finished preview is stored at once and only its frame is delayed. A client that
        // loads the history within those 150 ms already gets the finished one.
        stored.link_preview = link_preview_for(cfg, stored.link_url);
        auto later = to_channel(
            st, c, frame("link_preview", {{"channel_id", c.id}, {"url", stored.link_url}, {"preview", stored.link_preview}}));
        later.delay_ms = link_preview_delay_ms;
        out.frames.push_back(std::move(later));
    }
    return out;
}

} // namespace

outcome send_message(state& st, const config& cfg, const std::string& user_id, const std::string& team_id,
                     const std::string& channel_id, const json& p, std::int64_t now) {
    if (!p.is_object()) return bad_request("payload must be an object");
    auto c = open_channel_for(st, user_id, team_id, channel_id);
    if (!c) return c.error();
    auto f = read_send(p);
    if (!f) return f.error();
    // The check for a repeat comes before compose, so a resend succeeds even if it would no longer
    // validate, for instance because a mentioned person has since left the team. It comes after
    // open_channel_for, so a sender who may no longer post is refused all the same.
    if (auto again = replayed(st, **c, user_id, *f)) return *again;
    // The dereference relies on open_channel_for, which has already refused anyone who is not an
    // active member.
    auto m = compose(st, **c, *st.active_member(team_id, user_id), user_id, p, *f, now);
    if (!m) return m.error();
    return store(st, cfg, **c, std::move(*m), user_id, *f);
}

// Passes on that someone is typing, voicing or sending, and stores nothing: a client that misses
// the frame has no way to ask for it later. The channel must belong to the given team and have the
// user as a member, and either failure gives the same "not found".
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

namespace {

outcome post_message(const api_request& req, state& st, const config& cfg) {
    return send_message(st, cfg, req.user_id, req.param("t"), req.param("c"), req.body, req.now);
}

outcome get_messages(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    // The defaults leave the range open at both ends, so a plain request returns the newest 50
    // messages.
    auto before = query_int(req, "before_seq", INT64_MAX);
    auto after = query_int(req, "after_seq", 0);
    auto limit = query_int(req, "limit", 50);
    if (!before) return before.error();
    if (!after) return after.error();
    if (!limit) return limit.error();
    std::string order = req.query.contains("order") ? req.query.at("order") : "desc";
    if (order != "asc" && order != "desc") return bad_request("order must be asc or desc");
    return ok(page_of(st, *path->c, req.user_id, *after, *before, clamp_limit(*limit, 200), order == "asc"));
}

outcome get_message_context(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    auto limit = query_int(req, "limit", 25);
    if (!limit) return limit.error();
    const auto n = clamp_limit(*limit, 100);
    // Read newest first so that the page holds the n messages nearest to the one asked for;
    // reading upwards from 0 would give the oldest of the channel. Both ranges exclude the message
    // itself, which is sent separately.
    auto before = page_of(st, ch, req.user_id, 0, msg.seq, n, false);
    auto after = page_of(st, ch, req.user_id, msg.seq, INT64_MAX, n, true);
    json before_list = before["messages"];
    // Turned around so that before, message and after join into one list from oldest to newest.
    std::reverse(before_list.begin(), before_list.end());
    return ok(json{{"message", render_message(st, ch, msg, req.user_id)},
                   {"before", before_list},
                   {"after", after["messages"]},
                   {"has_more_before", before["has_more"]},
                   {"has_more_after", after["has_more"]}});
}

outcome get_message_thread(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    // Only a root has a thread view, so the id of a reply gives "not found". A root without
    // replies gives an empty list.
    if (!msg.thread_root_id.empty()) return not_found("thread");
    auto before = query_int(req, "before_seq", INT64_MAX);
    auto limit = query_int(req, "limit", 50);
    if (!before) return before.error();
    if (!limit) return limit.error();
    const auto n = clamp_limit(*limit, 200);
    json replies = json::array();
    bool more = false;
    // Walks back through the whole channel from the entry just below before_seq and keeps the
    // replies to this root, newest first. Replies are not indexed by thread, so a short thread is
    // searched down to the channel's first message; only a full page with one more reply behind it
    // ends the walk early.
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
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    outcome out = no_content();
    auto& readers = msg.read_by;
    // Each reader is listed once and the sender not at all, so a repeated call changes nothing and
    // sends no second receipt. The member's last_read_seq is not moved here.
    if (msg.sender_id != req.user_id && std::find(readers.begin(), readers.end(), req.user_id) == readers.end()) {
        readers.push_back(req.user_id);
        out.frames.push_back(to_channel(
            st, ch, frame("read_receipt", {{"channel_id", ch.id}, {"message_id", msg.id}, {"user_id", req.user_id}})));
    }
    return out;
}

} // namespace

std::span<const route> message_routes() {
    // The table is static because the returned span only points at it and would dangle if it were
    // a local array.
    static const route table[] = {
        {"GET", "teams/:t/channels/:c/messages", get_messages},
        {"POST", "teams/:t/channels/:c/messages", post_message},
        {"GET", "teams/:t/channels/:c/messages/:m/context", get_message_context},
        {"GET", "teams/:t/channels/:c/messages/:m/thread", get_message_thread},
        {"POST", "teams/:t/channels/:c/messages/:m/read", post_message_read},
    };
    return table;
}

} // namespace svc::routes
