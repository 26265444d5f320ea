// Calls: one-to-one calls in direct conversations that ring until answered, group
// calls in channels that members join and leave, the frames that tell the parties,
// a call log message in the channel when a call ends, and the join tokens of the
// media server, signed with the key and secret from the settings.
#include <algorithm>
#include <functional>

#include "../auth.hpp"
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

constexpr std::int64_t ring_timeout_ms = 60'000; // unanswered: missed
// A join token is needed only to enter the room; short-lived, so that one handed to
// someone who has since been taken out of the call soon stops opening it.
constexpr std::int64_t media_token_ttl_s = 5 * 60;
// Calls one user may place within a minute; more answer 429.
constexpr std::size_t calls_per_minute = 10;
constexpr std::size_t max_group_participants = 16;
constexpr std::size_t max_device_id = 64;
// A device whose sockets have all been closed this long has left its call: the app quit
// or its network is gone. Long enough for a reconnect's back-off to bring it back.
constexpr std::int64_t socket_grace_ms = 30'000;

bool is_live(const call_record& c) { return c.state != "ended"; }
bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

json person(const state& st, const std::string& team_id, const std::string& user_id) {
    auto avatar = avatar_of(st, team_id, user_id);
    return json{{"id", user_id},
                {"display_name", display_name_of(st, user_id)},
                {"avatar_url", avatar ? json(*avatar) : json(nullptr)}};
}

json render_call(const state& st, const call_record& c) {
    json people = json::array();
    for (const auto& id : c.participants) people.push_back(person(st, c.team_id, id));
    json j{{"id", c.id},
           {"team_id", c.team_id},
           {"channel_id", c.channel_id},
           {"is_group", c.is_group},
           {"kind", c.kind},
           {"state", c.state},
           {"caller_id", c.caller_id},
           {"callee_id", c.callee_id.empty() ? json(nullptr) : json(c.callee_id)},
           {"caller", person(st, c.team_id, c.caller_id)},
           {"callee", c.callee_id.empty() ? json(nullptr) : person(st, c.team_id, c.callee_id)},
           {"participants", people},
           {"participant_ids", c.participants},
           {"outcome", c.outcome.empty() ? json(nullptr) : json(c.outcome)},
           {"duration_s", c.started_at > 0 && c.ended_at > 0 ? (c.ended_at - c.started_at) / 1000 : 0},
           {"created_at", iso_time(c.created_at)}};
    return j;
}

// Whether the user is busy with a live call: placing one that still rings, or in the
// room. Being rung is not being busy: a ring nobody answered keeps its callee free to
// call, answer or join elsewhere.
bool busy_in(const call_record& c, const std::string& user_id) {
    if (!is_live(c)) return false;
    if (c.state == "ringing") return c.caller_id == user_id;
    return contains(c.participants, user_id);
}

// The call that makes the user busy, in any team: a person is busy in one call at a time.
call_record* busy_call_of(state& st, const std::string& user_id, const call_record* besides = nullptr) {
    for (auto& [id, c] : st.calls)
        if (&c != besides && busy_in(c, user_id)) return &c;
    return nullptr;
}

// A person who is busy cannot take part in another call; the answer names the call
// that keeps them, so the client can show it or end it.
outcome already_in_call(const call_record& busy) {
    outcome out = fail(409, "already_in_call", "you are already in a call");
    out.ans.body["call_id"] = busy.id;
    out.ans.body["team_id"] = busy.team_id;
    return out;
}

// The user's live call in a team as the client shows it: the one they are busy with,
// else a ring waiting for their answer.
call_record* live_call_in(state& st, const std::string& team_id, const std::string& user_id) {
    if (auto* busy = busy_call_of(st, user_id); busy && busy->team_id == team_id) return busy;
    for (auto& [id, c] : st.calls)
        if (c.team_id == team_id && c.state == "ringing" && c.callee_id == user_id) return &c;
    return nullptr;
}

// Enters the user's device into the room of a live call.
void enter(call_record& c, const std::string& user_id, const std::string& session_id, const std::string& device,
           std::int64_t now) {
    if (!contains(c.participants, user_id)) c.participants.push_back(user_id);
    if (!contains(c.ever, user_id)) c.ever.push_back(user_id);
    c.present[user_id].try_emplace(session_id, now);
    c.devices[user_id] = device;
}

call_record* live_group_call(state& st, const std::string& channel_id) {
    for (auto& [id, c] : st.calls)
        if (c.channel_id == channel_id && c.is_group && is_live(c)) return &c;
    return nullptr;
}

outbound to_users(const call_record& c, std::vector<std::string> users, json frame) {
    return outbound{c.team_id, std::move(users), std::move(frame), {}};
}

// The live group call of a channel as its banner shows it (or its end).
void announce_group(state& st, outcome& out, const call_record& c) {
    auto* ch = st.find_channel(c.channel_id);
    if (!ch) return;
    json payload{{"channel_id", c.channel_id}, {"call", render_call(st, c)}};
    out.frames.push_back(to_channel(st, *ch, frame("call_updated", std::move(payload))));
}

// Ends the call: its parties hear it, the channel gets the call log message.
void end_call(state& st, outcome& out, call_record& c, std::string outcome_text, std::int64_t now) {
    c.state = "ended";
    c.outcome = std::move(outcome_text);
    c.ended_at = now;
    // The record of an ended call names everyone who took part in it.
    c.participants = c.ever;
    c.present.clear();
    const json rendered = render_call(st, c);
    std::vector<std::string> parties = c.ever;
    if (!c.callee_id.empty() && !contains(parties, c.callee_id)) parties.push_back(c.callee_id);
    if (!contains(parties, c.caller_id)) parties.push_back(c.caller_id);
    out.frames.push_back(to_users(c, parties,
                                  frame("call_ended", json{{"call_id", c.id},
                                                          {"outcome", c.outcome},
                                                          {"duration_s", rendered["duration_s"]}})));
    if (c.is_group) announce_group(st, out, c);
    auto* ch = st.find_channel(c.channel_id);
    if (!ch) return;
    message log;
    log.sender_id = c.caller_id;
    log.kind = "call";
    log.created_at = now;
    log.media = json{{"call", rendered}};
    auto& m = st.append(*ch, std::move(log));
    out.frames.push_back(to_channel(st, *ch, frame("new_message", render_message(st, *ch, m, ""))));
}

// Calls that rang too long are missed; checked by the service's timer and whenever the
// calls API is used.
void expire_rings(state& st, outcome& out, std::int64_t now) {
    for (auto& [id, c] : st.calls)
        if (c.state == "ringing" && now - c.created_at >= ring_timeout_ms) end_call(st, out, c, "missed", now);
}

// One more call placed by the user now, unless they placed too many within the minute.
bool may_place_call(state& st, const std::string& user_id, std::int64_t now) {
    auto& times = st.calls_placed[user_id];
    std::erase_if(times, [&](std::int64_t t) { return t + 60'000 <= now; });
    if (times.size() >= calls_per_minute) return false;
    times.push_back(now);
    return true;
}


// The media server's join token: the room of the call, this user on this device.
json credentials(const state& st, const config& cfg, const call_record& c, const std::string& user_id,
                 const std::string& device_id, std::int64_t now) {
    const std::int64_t now_s = now / 1000;
    json claims{{"iss", cfg.media_key},
                {"sub", user_id + ":" + device_id},
                {"name", display_name_of(st, user_id)},
                {"nbf", now_s},
                {"exp", now_s + media_token_ttl_s},
                {"video",
                 {{"room", "call-" + c.id}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true}}}};
    return json{{"url", cfg.media_url}, {"token", auth::jwt_sign(claims, cfg.media_secret)}};
}

outcome joined(const state& st, const config& cfg, const call_record& c, const std::string& user_id,
               const std::string& device_id, std::int64_t now) {
    return ok(json{{"call", render_call(st, c)}, {"livekit", credentials(st, cfg, c, user_id, device_id, now)}});
}

std::expected<std::string, outcome> device_of(reader& r) {
    auto device = r.text("device_id");
    if (auto bad = r.mistyped()) return std::unexpected(*bad);
    if (!device || device->empty() || device->size() > max_device_id)
        return std::unexpected(bad_request("device_id is required"));
    return *device;
}

outcome unavailable() { return fail(503, "calls_unavailable", "calls are not configured on this service"); }

struct call_ctx {
    team_ctx tc;
    call_record* c = nullptr;
};

// The path's call (":id") in the path's team, when the caller may see it.
std::expected<call_ctx, outcome> require_call(const api_request& req, state& st) {
    auto tc = require_team(req, st);
    if (!tc) return std::unexpected(tc.error());
    auto it = st.calls.find(req.param("id"));
    if (it == st.calls.end() || it->second.team_id != tc->t->id) return std::unexpected(not_found("call"));
    auto& c = it->second;
    auto* ch = st.find_channel(c.channel_id);
    const bool party = c.caller_id == req.user_id || c.callee_id == req.user_id;
    if (!party && !(c.is_group && ch && ch->has_member(req.user_id))) return std::unexpected(not_found("call"));
    return call_ctx{*tc, &c};
}

outcome ended_already() { return fail(410, "call_ended", "that call has already ended"); }

outcome post_call(const api_request& req, state& st, const config& cfg) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    if (!calls_configured(cfg)) return unavailable();
    reader r{req.body};
    auto channel_id = r.text("channel_id");
    auto kind = r.text("kind");
    auto device = device_of(r);
    if (!device) return device.error();
    if (!channel_id || !valid_id(*channel_id)) return fail(400, "invalid_id", "channel_id must be an id");
    if (!kind || (*kind != "audio" && *kind != "video")) return bad_request("kind must be audio or video");
    auto* ch = st.find_channel(*channel_id);
    if (!ch || ch->team_id != tc->t->id || !ch->has_member(req.user_id)) return not_found("channel");
    if (ch->is_archived) return forbidden("the channel is archived");

    outcome out = ok(nullptr);
    expire_rings(st, out, req.now);
    auto finish = [&](outcome answer) {
        answer.frames.insert(answer.frames.begin(), out.frames.begin(), out.frames.end());
        return answer;
    };
    if (auto* busy = busy_call_of(st, req.user_id)) return finish(already_in_call(*busy));
    if (!may_place_call(st, req.user_id, req.now)) {
        outcome slow = fail(429, "too_many_calls", "too many calls; wait a minute");
        slow.ans.headers.emplace_back("Retry-After", "60");
        return finish(std::move(slow));
    }

    call_record c;
    c.id = st.new_id("call");
    c.team_id = tc->t->id;
    c.channel_id = ch->id;
    c.kind = *kind;
    c.caller_id = req.user_id;
    c.created_at = req.now;
    c.devices[req.user_id] = *device;

    if (ch->kind != "direct") {
        // A channel has one group call at a time: starting one while it runs joins it.
        if (auto* live = live_group_call(st, ch->id)) {
            if (live->participants.size() >= max_group_participants) return finish(fail(409, "call_full", "this call is full"));
            enter(*live, req.user_id, req.session_id, *device, req.now);
            announce_group(st, out, *live);
            return finish(joined(st, cfg, *live, req.user_id, *device, req.now));
        }
        c.is_group = true;
        c.state = "active";
        c.started_at = req.now;
        enter(c, req.user_id, req.session_id, *device, req.now);
        auto& stored = st.calls[c.id] = std::move(c);
        announce_group(st, out, stored);
        return finish(joined(st, cfg, stored, req.user_id, *device, req.now));
    }

    const std::string peer = direct_peer(*ch, req.user_id);
    if (peer.empty() || !st.active_member(tc->t->id, peer)) return finish(forbidden("nobody to call here"));
    const bool peer_busy = busy_call_of(st, peer) != nullptr;
    c.callee_id = peer;
    enter(c, req.user_id, req.session_id, *device, req.now);
    auto& stored = st.calls[c.id] = std::move(c);
    if (peer_busy) {
        // The callee is in another call: the call ends at once, without credentials.
        end_call(st, out, stored, "busy", req.now);
        return finish(ok(json{{"call", render_call(st, stored)}}));
    }
    out.frames.push_back(to_users(stored, {peer}, frame("call_incoming", json{{"call", render_call(st, stored)}})));
    return finish(joined(st, cfg, stored, req.user_id, *device, req.now));
}

// Runs a handler on the path's call after missed rings were ended; their frames go too.
template <typename Fn>
outcome on_call(const api_request& req, state& st, Fn&& fn) {
    outcome swept = ok(nullptr);
    expire_rings(st, swept, req.now);
    auto cc = require_call(req, st);
    outcome answer = cc ? fn(*cc) : cc.error();
    answer.frames.insert(answer.frames.begin(), swept.frames.begin(), swept.frames.end());
    return answer;
}

// Entering a live call from a device (answering, joining): the media server must be set.
template <typename Fn>
outcome entering_call(const api_request& req, state& st, const config& cfg, Fn&& fn) {
    if (!calls_configured(cfg)) return unavailable();
    reader r{req.body};
    auto device = device_of(r);
    if (!device) return device.error();
    return on_call(req, st, [&](call_ctx& cc) -> outcome {
        if (!is_live(*cc.c)) return ended_already();
        return fn(*cc.c, *device);
    });
}

outcome post_accept(const api_request& req, state& st, const config& cfg) {
    return entering_call(req, st, cfg, [&](call_record& c, const std::string& device) -> outcome {
        if (c.is_group || c.callee_id != req.user_id) return forbidden("only the called person answers");
        if (c.state != "ringing") return fail(409, "already_answered", "the call was answered already");
        if (auto* busy = busy_call_of(st, req.user_id, &c)) return already_in_call(*busy);
        c.state = "active";
        c.started_at = req.now;
        enter(c, req.user_id, req.session_id, device, req.now);
        outcome out = joined(st, cfg, c, req.user_id, device, req.now);
        // The caller learns it was answered; the callee's other devices stop ringing.
        out.frames.push_back(to_users(c, {c.caller_id, c.callee_id},
                                      frame("call_accepted", json{{"call_id", c.id}, {"device_id", device}})));
        return out;
    });
}

outcome post_join(const api_request& req, state& st, const config& cfg) {
    return entering_call(req, st, cfg, [&](call_record& c, const std::string& device) -> outcome {
        if (!c.is_group) return forbidden("only group calls are joined");
        if (!contains(c.participants, req.user_id)) {
            if (auto* busy = busy_call_of(st, req.user_id)) return already_in_call(*busy);
            if (c.participants.size() >= max_group_participants) return fail(409, "call_full", "this call is full");
        }
        enter(c, req.user_id, req.session_id, device, req.now);
        outcome out = joined(st, cfg, c, req.user_id, device, req.now);
        announce_group(st, out, c);
        return out;
    });
}

// Takes the user (all their devices) out of a group call; the last one out ends it.
void take_out(state& st, outcome& out, call_record& c, const std::string& user_id, std::int64_t now) {
    std::erase(c.participants, user_id);
    c.present.erase(user_id);
    if (c.participants.empty()) end_call(st, out, c, "completed", now);
    else announce_group(st, out, c);
}

// One device leaves a group call; the user stays in while another of theirs is there.
outcome leave_group(state& st, call_record& c, const std::string& user_id, const std::string& session_id,
                    std::int64_t now) {
    outcome out = no_content();
    auto mine = c.present.find(user_id);
    if (mine != c.present.end()) {
        mine->second.erase(session_id);
        if (!mine->second.empty()) return out;
    }
    take_out(st, out, c, user_id, now);
    return out;
}

// Ends the user's part in a one-to-one call with the outcome that fits.
void end_direct(state& st, outcome& out, call_record& c, const std::string& user_id, const std::string& reason,
                std::int64_t now) {
    if (c.state == "ringing") {
        const char* why = reason == "failed" ? "failed" : user_id == c.caller_id ? "cancelled" : "declined";
        end_call(st, out, c, why, now);
    } else {
        end_call(st, out, c, "completed", now);
    }
}

outcome end_direct(state& st, call_record& c, const std::string& user_id, const std::string& reason,
                   std::int64_t now) {
    outcome out = no_content();
    end_direct(st, out, c, user_id, reason, now);
    return out;
}

// A device that is gone (its session ended, or its sockets closed too long ago) leaves
// the live call it is in: a group call goes on without it while the user has another
// device there, a one-to-one call ends.
void drop_gone_devices(state& st, outcome& out, call_record& c, const std::function<bool(const std::string&, std::int64_t)>& gone,
                       std::int64_t now) {
    std::vector<std::string> left;
    for (auto& [user_id, sessions] : c.present) {
        const auto before = sessions.size();
        std::erase_if(sessions, [&](const auto& s) { return !s.first.empty() && gone(s.first, s.second); });
        if (sessions.empty() && before > 0) left.push_back(user_id);
    }
    for (const auto& user_id : left) {
        if (!is_live(c)) return;
        if (c.is_group) take_out(st, out, c, user_id, now);
        else end_direct(st, out, c, user_id, "", now);
    }
}

outcome post_leave(const api_request& req, state& st, const config&) {
    return on_call(req, st, [&](call_ctx& cc) -> outcome {
        auto& c = *cc.c;
        if (!is_live(c)) return no_content();
        if (c.is_group) return leave_group(st, c, req.user_id, req.session_id, req.now);
        return end_direct(st, c, req.user_id, "", req.now);
    });
}

outcome post_decline(const api_request& req, state& st, const config&) {
    return on_call(req, st, [&](call_ctx& cc) -> outcome {
        auto& c = *cc.c;
        if (!is_live(c)) return no_content();
        if (c.is_group || c.callee_id != req.user_id) return forbidden("only the called person declines");
        if (c.state != "ringing") return fail(409, "already_answered", "the call was answered already");
        outcome out = no_content();
        end_call(st, out, c, "declined", req.now);
        return out;
    });
}

outcome post_cancel(const api_request& req, state& st, const config&) {
    return on_call(req, st, [&](call_ctx& cc) -> outcome {
        auto& c = *cc.c;
        if (!is_live(c)) return no_content();
        if (c.is_group) return leave_group(st, c, req.user_id, req.session_id, req.now);
        if (c.caller_id != req.user_id) return forbidden("only the caller cancels");
        return end_direct(st, c, req.user_id, "", req.now);
    });
}

outcome post_hangup(const api_request& req, state& st, const config&) {
    reader r{req.body};
    auto reason = r.text("reason");
    if (auto bad = r.mistyped()) return *bad;
    return on_call(req, st, [&](call_ctx& cc) -> outcome {
        auto& c = *cc.c;
        if (!is_live(c)) return no_content();
        if (c.is_group) return leave_group(st, c, req.user_id, req.session_id, req.now);
        return end_direct(st, c, req.user_id, reason.value_or(""), req.now);
    });
}

outcome get_active(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    outcome out = ok(nullptr);
    expire_rings(st, out, req.now);
    auto* c = live_call_in(st, tc->t->id, req.user_id);
    out.ans.body = json{{"call", c ? render_call(st, *c) : json(nullptr)}};
    return out;
}

outcome get_live(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    const std::string channel_id = query_text(req, "channel_id");
    auto* ch = valid_id(channel_id) ? st.find_channel(channel_id) : nullptr;
    if (!ch || ch->team_id != tc->t->id || !ch->has_member(req.user_id)) return not_found("channel");
    auto* c = live_group_call(st, ch->id);
    return ok(json{{"call", c ? render_call(st, *c) : json(nullptr)}});
}

} // namespace

outcome sweep_calls(state& st, std::int64_t now) {
    outcome out = no_content();
    expire_rings(st, out, now);
    auto gone = [&](const std::string& session_id, std::int64_t joined_at) {
        if (!st.sessions.contains(session_id)) return true;
        if (st.session_sockets.contains(session_id)) return false;
        auto closed = st.session_gone_at.find(session_id);
        const std::int64_t since = std::max(joined_at, closed == st.session_gone_at.end() ? 0 : closed->second);
        return now - since >= socket_grace_ms;
    };
    for (auto& [id, c] : st.calls)
        if (is_live(c)) drop_gone_devices(st, out, c, gone, now);
    std::erase_if(st.session_gone_at, [&](const auto& e) { return now - e.second >= 2 * socket_grace_ms; });
    return out;
}

void leave_calls_of_session(state& st, outcome& out, const std::string& session_id, std::int64_t now) {
    if (session_id.empty()) return;
    for (auto& [id, c] : st.calls)
        if (is_live(c)) drop_gone_devices(st, out, c, [&](const std::string& s, std::int64_t) { return s == session_id; }, now);
}

void end_calls_of_channel(state& st, outcome& out, const std::string& channel_id, std::int64_t now) {
    for (auto& [id, c] : st.calls)
        if (c.channel_id == channel_id && is_live(c)) end_call(st, out, c, "completed", now);
}

void leave_calls_of_channel(state& st, outcome& out, const std::string& channel_id, const std::string& user_id,
                            std::int64_t now) {
    for (auto& [id, c] : st.calls) {
        if (c.channel_id != channel_id || !is_live(c)) continue;
        if (c.is_group) {
            if (contains(c.participants, user_id)) take_out(st, out, c, user_id, now);
        } else if (c.caller_id == user_id || c.callee_id == user_id) {
            end_call(st, out, c, c.state == "ringing" ? "cancelled" : "completed", now);
        }
    }
}

void leave_calls_of_team(state& st, outcome& out, const std::string& team_id, const std::string& user_id,
                         std::int64_t now) {
    for (const auto& [cid, ch] : st.channels)
        if (ch.team_id == team_id) leave_calls_of_channel(st, out, cid, user_id, now);
}

std::span<const route> call_routes() {
    static const route table[] = {
        {"POST", "teams/:t/calls", post_call},
        {"GET", "teams/:t/calls/active", get_active},
        {"GET", "teams/:t/calls/live", get_live},
        {"POST", "teams/:t/calls/:id/accept", post_accept},
        {"POST", "teams/:t/calls/:id/join", post_join},
        {"POST", "teams/:t/calls/:id/leave", post_leave},
        {"POST", "teams/:t/calls/:id/decline", post_decline},
        {"POST", "teams/:t/calls/:id/cancel", post_cancel},
        {"POST", "teams/:t/calls/:id/hangup", post_hangup},
    };
    return table;
}

bool calls_configured(const config& cfg) {
    return !cfg.media_url.empty() && !cfg.media_key.empty() && !cfg.media_secret.empty();
}

} // namespace svc::routes
