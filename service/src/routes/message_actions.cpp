// What members do to messages after sending them: reactions, pins, deletion, clearing a
// history. Translation and transcription are in translation.cpp.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Changes or lists what hangs on messages already stored. The handlers resolve their path through
// require_channel, which is told the right they need, and those that edit then change the channel
// in place and return an outcome whose frames tell its members. Setting and removing a reaction or
// a pin share one function each, which takes the wanted end state and sends no frame when that
// state already holds. Frames are built after the edit, because they render the channel as it then
// stands.
constexpr std::int64_t delete_window_ms = 5 * 60'000;

json reactions_frame(const state& st, const channel& c, const message& m, const std::string& actor,
                     const std::optional<std::string>& emoji) {
    // Rendered for no particular viewer, since one frame goes to the whole channel. The "reacted"
    // flag is dropped because it depends on who is looking.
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
    // The size limit counts bytes, and utf16_length yields nothing for text that is not valid
    // UTF-8.
    if (e.empty() || e.size() > 64 || !utf16_length(e)) return false;
    // Refuses spaces and control characters. The cast matters where char is signed: a UTF-8 lead
    // byte such as 0xF0 would be negative there, and so would count as below 0x20.
    return std::none_of(e.begin(), e.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
}

outcome delete_message(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    message& msg = *path->m;
    // Control requests skip both the owner check and the time window. For others a message exactly
    // 300000 ms old can still be deleted, and one a millisecond older cannot.
    if (!req.control) {
        if (tc.me->role != "owner") return forbidden("only the team owner deletes messages");
        if (req.now - msg.created_at > delete_window_ms) return forbidden("messages can be deleted for 5 minutes only");
    }
    // These three are read before anything is erased, because the frames below need them and msg
    // must not be used once its entry is gone.
    const std::string id = msg.id;
    const std::string root = msg.thread_root_id;
    const bool was_pinned = std::find(ch.pins.begin(), ch.pins.end(), id) != ch.pins.end();
    if (root.empty()) {
        // Deleting a root takes its whole thread along, so no reply is left pointing at a missing
        // root; store in messages.cpp relies on that when it looks up the root. The seqs are
        // gathered first, as erasing inside the loop would pull entries from under the iteration.
        std::vector<std::int64_t> gone;
        for (const auto& [seq, x] : ch.messages)
            if (x.thread_root_id == id) gone.push_back(seq);
        for (auto seq : gone) st.erase(ch, seq);
    } else if (auto* r = ch.find(root)) {
        // Deleting a reply leaves the thread standing and lowers the root's count by one, never
        // below zero.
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

// An emoji sets the user's reaction and nullopt withdraws it. A user has at most one reaction per
// message, so a different emoji replaces the old entry, moves to the end of the list and takes the
// current time. Repeating the same emoji, or withdrawing when there is none, changes nothing: the
// caller still gets the groups, but the channel gets no frame.
outcome set_reaction(const api_request& req, state& st, std::optional<std::string> emoji) {
    auto path = require_channel(req, st, need::writable, true);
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
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    // Asks for the groups with SIZE_MAX where the other calls pass 3, as this route is the full
    // list of who reacted.
    json groups = render_reaction_groups(st, ch, msg, req.user_id, SIZE_MAX);
    json out = json::array();
    for (auto& g : groups) out.push_back({{"emoji", g["emoji"]}, {"users", g["users"]}});
    return ok(json{{"reactions", out}});
}

outcome set_message_pin(const api_request& req, state& st, bool pinned) {
    auto path = require_channel(req, st, need::writable, true);
    if (!path) return path.error();
    channel& ch = *path->c;
    message& msg = *path->m;
    if (!msg.thread_root_id.empty()) return bad_request("thread replies cannot be pinned");
    auto at = std::find(ch.pins.begin(), ch.pins.end(), msg.id);
    // Both sides agree when the message is already as wanted: pinning a pinned one or unpinning an
    // unpinned one ends here, without a frame and with the original pinned_at and pinned_by kept.
    if (pinned == (at != ch.pins.end())) return no_content();
    if (pinned) {
        msg.pinned_at = req.now;
        msg.pinned_by = req.user_id;
        // The list runs from the latest pin to the oldest, so a new pin goes in front. The insert
        // invalidates the iterator at, which only the other branch uses.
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
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    channel& ch = *path->c;
    json list = json::array();
    for (const auto& id : ch.pins)
        if (auto* m = ch.find(id)) list.push_back(render_message(st, ch, *m, req.user_id));
    return ok(json{{"messages", list}});
}

outcome delete_channel_messages(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto& tc = path->tc;
    channel& ch = *path->c;
    // The time window of single deletions does not apply here, and neither does the exemption for
    // control requests.
    if (tc.me->role != "owner") return forbidden("only the team owner clears a history");
    // The seq counter keeps running so read markers stay meaningful.
    ch.messages.clear();
    // The lookup tables and the pins are emptied with the messages, so that no id in them outlives
    // its message.
    ch.seq_of.clear();
    ch.pins.clear();
    ch.temp_ids.clear();
    outcome out = no_content();
    out.frames.push_back(to_channel(st, ch, frame("history_cleared", {{"channel_id", ch.id}})));
    return out;
}

} // namespace

std::span<const route> message_action_routes() {
    static const route table[] = {
        {"DELETE", "teams/:t/channels/:c/messages", delete_channel_messages},
        {"GET", "teams/:t/channels/:c/pins", get_channel_pins},
        {"DELETE", "teams/:t/channels/:c/messages/:m", delete_message},
        {"PUT", "teams/:t/channels/:c/messages/:m/reaction", put_message_reaction},
        {"DELETE", "teams/:t/channels/:c/messages/:m/reaction", delete_message_reaction},
        {"GET", "teams/:t/channels/:c/messages/:m/reactions", get_message_reactions},
        {"PUT", "teams/:t/channels/:c/messages/:m/pin", put_message_pin},
        {"DELETE", "teams/:t/channels/:c/messages/:m/pin", delete_message_pin},
    };
    return table;
}

} // namespace svc::routes
