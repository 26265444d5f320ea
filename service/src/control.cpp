/*
 * Serves the control endpoints that let a test steer the running service: reset it, set faults,
 * fetch authenticator codes, list reports, change sockets, broadcast frames and act as a user.
 * handle_control parses the body and picks the handler. An act call is checked by read_act, looked
 * up by name in actions(), and mostly sent on through dispatch_as as a REST request of that user,
 * so the ordinary handlers do the work. Handlers return an outcome holding the answer and the
 * frames to send; broadcast instead publishes at once through the hub. State, switches and hub are
 * shared through the service object.
 */
#include "control.hpp"

#include <functional>
#include <optional>

#include "auth.hpp"
#include "hub.hpp"
#include "json_text.hpp"
#include "routes/chat.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "util.hpp"

namespace svc {

// ---- fault switches ------------------------------------------------------------------

namespace {

// Ties a JSON key to a field of faults through a pointer to member. to_json and apply both walk
// these tables, so a new switch needs its field and one row here to be readable and settable.
struct flag_switch {
    const char* name;
    bool faults::*member;
};
struct count_switch {
    const char* name;
    std::int64_t faults::*member;
};

constexpr flag_switch flag_switches[] = {
    {"unauthorized_once", &faults::unauthorized_once},
    {"refuse_refresh", &faults::refuse_refresh},
    {"drop_pongs", &faults::drop_pongs},
    {"close_after_open", &faults::close_after_open},
    {"translation", &faults::translation},
};
constexpr count_switch count_switches[] = {
    {"delay_ms", &faults::delay_ms},
    {"history_delay_ms", &faults::history_delay_ms},
    {"drop_frames", &faults::drop_frames},
    {"fail_chunk", &faults::fail_chunk},
    {"translate_fail", &faults::translate_fail},
};
// An inclusive bound shared by all count switches: 600000 is accepted, 600001 refused.
constexpr std::int64_t max_count = 600'000;

} // namespace

json faults::to_json() const {
    json out = json::object();
    // The dot binds tighter than ->*, so this reads the field of *this that s.member points to.
    for (const auto& s : flag_switches) out[s.name] = this->*s.member;
    for (const auto& s : count_switches) out[s.name] = this->*s.member;
    return out;
}

// Sets the switches named in `j` and keeps the rest; an empty string means success. Changes are
// made on a copy that replaces *this at the end, so it is all or nothing: {"drop_pongs": true,
// "delay_ms": -1} returns an error and leaves drop_pongs as it was.
std::string faults::apply(const json& j) {
    if (!j.is_object()) return "the body must be an object";
    faults next = *this;
    for (const auto& [key, value] : j.items()) {
        // `key` is a std::string, so comparing it with the table's char pointer compares the text,
        // not addresses.
        auto flag = std::find_if(std::begin(flag_switches), std::end(flag_switches), [&](auto& s) { return key == s.name; });
        auto count = std::find_if(std::begin(count_switches), std::end(count_switches), [&](auto& s) { return key == s.name; });
        if (flag != std::end(flag_switches)) {
            if (!value.is_boolean()) return key + " must be a boolean";
            next.*flag->member = value.get<bool>();
        } else if (count != std::end(count_switches)) {
            // Rejects 5.0 too, since that is a float in JSON terms. An unsigned value from 2^63 up
            // turns negative when read as int64 and is caught by the test for less than zero.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > max_count)
                return key + " must be a non-negative integer";
            next.*count->member = value.get<std::int64_t>();
        } else {
            return "unknown switch " + key;
        }
    }
    *this = next;
    return {};
}

namespace {

// ---- reset and codes -----------------------------------------------------------------

outcome reset(service& svc, std::int64_t now) {
    // The new state is loaded in full before anything is replaced, so a seed that can't be read
    // gives a 500 and leaves the running state and the switches alone.
    auto fresh = load_seed_file(svc.seed_path, now);
    if (!fresh) return fail(500, "seed", fresh.error());
    svc.st = std::move(*fresh);
    svc.flt = faults{};
    outcome out = ok(json{{"ok", true}});
    // Only a request: this function closes nothing itself, and whoever handles the outcome acts on
    // the flag. The sockets were opened against the state just replaced.
    out.close_all_sockets = true;
    return out;
}

// Finds the user by phone and answers with a code that can still be used to sign in. A missing
// phone parameter is looked up as the empty string.
outcome totp_code(const raw_request& raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    auto phone = target.query.contains("phone") ? target.query.at("phone") : std::string();
    auto uid = svc.st.user_by_phone.find(phone);
    if (uid == svc.st.user_by_phone.end()) return fail(404, "not_found", "no user with this phone");
    user& u = svc.st.users.at(uid->second);
    // The code of an open enrolment is what the person's app would show once they scanned it.
    if (u.totp_secret.empty() && u.enrolment_open(now)) routes::enrolment_answer(u, svc.cfg);
    // Refuses just when there is neither a secret nor an open enrolment.
    if (u.totp_secret.empty() && !u.enrolment_open(now)) return fail(404, "not_found", "the user has no authenticator");
    // No code left is a conflict rather than a 404, because waiting helps: codes change with each
    // 30-second step.
    auto code = routes::unused_totp_code(u, now);
    if (!code) return fail(409, "conflict", "every code near now signed in already; ask again in 30 seconds");
    return ok(json{{"code", *code}});
}

// ---- acting as a user ----------------------------------------------------------------

// One "act" call: who acts, on what, and the request fields.
struct act_call {
    // References, not copies: an act_call is valid while the request body and the service are, so
    // it must not be kept past the call.
    const json& b;
    service& svc;
    std::int64_t now;
    std::string as, team_id, channel_id, message_id, user_id;

    std::string channel_path() const { return "/teams/" + team_id + "/channels/" + channel_id; }
    std::string message_path() const { return channel_path() + "/messages/" + message_id; }
    std::string team_path() const { return "/teams/" + team_id; }
    // The single way from an action to the REST handlers, with `as` as the caller. `privileged`
    // stays false except for a forced delete_message and for delete_quietly.
    outcome route(const char* method, const std::string& path, json body, bool privileged = false) const {
        return dispatch_as(method, path, body, as, svc, now, privileged);
    }
    // An explicit null counts as absent, so {"emoji": null} takes the same path as no emoji.
    bool has(const char* key) const { return b.contains(key) && !b[key].is_null(); }
};

// A value of the wrong type gives the empty string, just like a missing one. Where that difference
// must be reported, the actions use routes::reader and its mistyped() instead.
std::string text(const json& b, const char* key) {
    return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : std::string();
}

// Reads and checks the acting user and the ids; the channel, when given, names the team.
std::expected<act_call, outcome> read_act(const json& b, service& svc, std::int64_t now) {
    if (!b.is_object()) return std::unexpected(fail(400, "bad_request", "the body must be an object"));
    // The order follows the fields of act_call: as, team, channel, message, user.
    act_call c{b, svc, now, text(b, "as"), text(b, "team_id"), text(b, "channel_id"), text(b, "message_id"), text(b, "user_id")};
    if (!valid_id(c.as) || !svc.st.find_user(c.as)) return std::unexpected(fail(404, "not_found", "no such user"));
    if (!c.channel_id.empty()) {
        auto* ch = valid_id(c.channel_id) ? svc.st.find_channel(c.channel_id) : nullptr;
        if (!ch) return std::unexpected(fail(404, "not_found", "no such channel"));
        // Overwrites a team_id sent along with the channel, so the two can't disagree in the paths
        // built later.
        c.team_id = ch->team_id;
    }
    // Ids are joined into request paths, so they are checked here once for all actions. Empty ones
    // pass, because which ids are needed depends on the action.
    for (const auto* id : {&c.team_id, &c.message_id, &c.user_id})
        if (!id->empty() && !valid_id(*id)) return std::unexpected(fail(400, "invalid_id", "invalid id"));
    return c;
}

// One action covers both directions: an emoji sets the reaction, none removes it.
outcome act_react(const act_call& c) {
    if (c.has("emoji")) return c.route("PUT", c.message_path() + "/reaction", json{{"emoji", c.b["emoji"]}});
    return c.route("DELETE", c.message_path() + "/reaction", nullptr);
}

outcome act_delete_message(const act_call& c) {
    // Without force the owner and 5-minute rules apply as for any caller.
    routes::reader r{c.b};
    auto force = r.boolean("force");
    if (auto bad = r.mistyped()) return *bad;
    return c.route("DELETE", c.message_path(), nullptr, force.value_or(false));
}

outcome act_set_avatar(const act_call& c) {
    if (c.has("avatar_url")) return c.route("PUT", c.team_path() + "/profile/avatar", json{{"avatar_url", c.b["avatar_url"]}});
    return c.route("DELETE", c.team_path() + "/profile/avatar", nullptr);
}

// Changes the user directly instead of going through a route. The name belongs to the user, not to
// a membership, so every team where they are active gets its own frame: two teams, two frames.
outcome act_rename(const act_call& c) {
    auto name = trim(text(c.b, "display_name"));
    // size() counts bytes, so a name in a multi-byte script reaches 200 with fewer characters. An
    // overlong name gets the same message as an empty one.
    if (name.empty() || name.size() > 200) return fail(400, "bad_request", "display_name is required");
    // Needs no null check, because read_act has already found this user.
    c.svc.st.find_user(c.as)->display_name = name;
    outcome out = ok(json{{"display_name", name}});
    for (const auto& tid : c.svc.st.team_order)
        if (c.svc.st.active_member(tid, c.as))
            out.frames.push_back(routes::member_update(tid, c.as, "renamed", json{{"display_name", name}}));
    return out;
}

outcome act_presence(const act_call& c) {
    if (c.team_id.empty() || !c.svc.st.find_team(c.team_id)) return fail(404, "not_found", "no such team");
    routes::reader r{c.b};
    auto online = r.boolean("online");
    if (auto bad = r.mistyped()) return *bad;
    // A missing `online` means leaving. Either call may give back nothing, and then no frame is
    // sent.
    auto change = online.value_or(false) ? presence_join(c.svc.st, c.team_id, c.as)
                                         : presence_leave(c.svc.st, c.team_id, c.as, c.now);
    outcome out = ok(json::object());
    if (change) out.frames.push_back(*change);
    return out;
}

// Creates a room as the acting user and adds the listed members, through the REST
// handlers, so that each new member's sockets hear of it.
outcome act_create_channel(const act_call& c) {
    json body{{"name", c.b.value("name", json(nullptr))}};
    for (const char* key : {"description", "kind"})
        if (c.has(key)) body[key] = c.b[key];
    // Name, description and kind are passed on as they came, a missing name as null, so the
    // channel handler decides what is acceptable.
    outcome out = c.route("POST", c.team_path() + "/channels", body);
    if (failed(out)) return out;
    const std::string channel_id = out.ans.body["channel"].value("id", "");
    const json members = c.b.value("member_ids", json::array());
    if (!members.is_array()) return fail(400, "bad_request", "member_ids must be a list");
    for (const auto& id : members) {
        if (!id.is_string()) return fail(400, "invalid_id", "member_ids must be ids");
        outcome added = c.route("POST", c.team_path() + "/channels/" + channel_id + "/members", json{{"user_id", id}});
        // Collected before the failure test, so `out` holds the frames of the creation and of each
        // addition so far, the failed one included.
        out.frames.insert(out.frames.end(), added.frames.begin(), added.frames.end());
        if (failed(added)) {
            // Safe to overwrite, as the failed call's own frames were appended to `out` just
            // above. The channel and the members already added stay.
            added.frames = std::move(out.frames); // what was done still goes out
            return added;
        }
    }
    return out;
}

// An item in `user_id`'s board-notification feed, by the acting user.
outcome act_board_notify(const act_call& c) {
    routes::reader r{c.b};
    board_notification n;
    n.team_id = c.team_id;
    n.user_id = c.user_id;
    n.actor_id = c.as;
    n.kind = r.text("kind").value_or("");
    n.board_id = r.text("board_id").value_or("");
    n.board_name = r.text("board_name").value_or("");
    n.card_id = r.text("card_id").value_or("");
    n.card_title = r.text("card_title").value_or("");
    n.comment_id = r.text("comment_id").value_or("");
    n.snippet = r.text("snippet").value_or("");
    // Asked once after all the reads, so a wrong type in any of the fields ends the call before
    // its value is used.
    if (auto bad = r.mistyped()) return *bad;
    for (const auto* id : {&n.board_id, &n.card_id})
        if (!valid_id(*id)) return fail(400, "invalid_id", "board_id and card_id must be ids");
    // The comment is optional, so an empty id is let through; the board and card ids above get no
    // such exception.
    if (!n.comment_id.empty() && !valid_id(n.comment_id)) return fail(400, "invalid_id", "comment_id must be an id");
    if (n.board_name.size() > 200 || n.card_title.size() > 800 || n.snippet.size() > 2000)
        return fail(400, "bad_request", "a text is too long");
    // Checks the actor; a bad kind or a recipient outside the team is reported by
    // add_board_notification returning false.
    if (!c.svc.st.active_member(n.team_id, n.actor_id)) return fail(403, "forbidden", "the actor is not in the team");
    outcome out = ok(json::object());
    if (!routes::add_board_notification(c.svc.st, out, std::move(n), c.now))
        return fail(400, "bad_request", "unknown kind, or the user is not in the team");
    // `n` was moved away, so the id is read from the last stored item. This depends on
    // add_board_notification appending at the end.
    out.ans.body = json{{"id", c.svc.st.board_notifications.back().id}};
    return out;
}

// Calls as another user: the device defaults to "control" so a test needs not name one.
outcome act_call_start(const act_call& c) {
    // value() falls back only when the key is missing; an explicit null is handed on to the
    // handler as null.
    json body{{"channel_id", c.channel_id}, {"kind", c.b.value("kind", json("audio"))},
              {"device_id", c.b.value("device_id", json("control"))}};
    return c.route("POST", c.team_path() + "/calls", body);
}

// `op` becomes the last part of the path. It comes from the fixed names in actions(), while
// call_id comes from the body and is therefore checked first.
outcome act_on_call(const act_call& c, const char* op) {
    const std::string call_id = text(c.b, "call_id");
    if (!valid_id(call_id)) return fail(400, "invalid_id", "call_id must be an id");
    json body = json::object();
    // The string_view makes this a comparison of text; two char pointers would be compared by
    // address. Of the call operations here, accept and join are the ones that send a device.
    if (std::string_view(op) == "accept" || std::string_view(op) == "join")
        body["device_id"] = c.b.value("device_id", json("control"));
    if (c.has("reason")) body["reason"] = c.b["reason"];
    return c.route("POST", c.team_path() + "/calls/" + call_id + "/" + op, body);
}

// A board request as the acting user: `method` on /teams/{team_id}/boards + `path`,
// with `body`, through the same handler as REST (so its role checks and frames apply).
outcome act_board(const act_call& c) {
    const std::string method = text(c.b, "method");
    const std::string path = text(c.b, "path");
    if (method != "GET" && method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE")
        return fail(400, "bad_request", "method must be GET, POST, PUT, PATCH or DELETE");
    // `path` is appended straight after "boards", so "/b1" gives .../boards/b1 and an empty one
    // addresses the list, whereas "b1" would run into the word as "boardsb1".
    if (!path.empty() && path.front() != '/') return fail(400, "bad_request", "path must start with /");
    if (c.team_id.empty()) return fail(400, "bad_request", "team_id is required");
    return c.route(method.c_str(), c.team_path() + "/boards" + path, c.b.value("body", json(nullptr)));
}

using act_fn = std::function<outcome(const act_call&)>;

// The table is built on the first call and then shared. Actions whose request is a plain path and
// body are written in place; the ones that choose, check or combine requests have functions above.
const std::map<std::string, act_fn, std::less<>>& actions() {
    static const std::map<std::string, act_fn, std::less<>> table = {
        {"send_message", [](const act_call& c) { return routes::send_message(c.svc.st, c.svc.cfg, c.as, c.team_id, c.channel_id, c.b, c.now); }},
        {"activity", [](const act_call& c) { return routes::relay_activity(c.svc.st, c.as, c.team_id, c.b); }},
        {"react", act_react},
        {"delete_message", act_delete_message},
        // Deleted behind every client's back: no frame tells anyone.
        {"delete_quietly",
         [](const act_call& c) {
             // Runs as privileged, so the message goes whoever sent it and however old it is.
             outcome out = c.route("DELETE", c.message_path(), nullptr, true);
             out.frames.clear();
             return out;
         }},
        {"read", [](const act_call& c) { return c.route("POST", c.message_path() + "/read", nullptr); }},
        {"read_marker", [](const act_call& c) { return c.route("PUT", c.channel_path() + "/read", json{{"seq", c.b.value("seq", json(nullptr))}}); }},
        {"pin", [](const act_call& c) { return c.route("PUT", c.message_path() + "/pin", nullptr); }},
        {"unpin", [](const act_call& c) { return c.route("DELETE", c.message_path() + "/pin", nullptr); }},
        {"clear_history", [](const act_call& c) { return c.route("DELETE", c.channel_path() + "/messages", nullptr); }},
        {"set_role", [](const act_call& c) { return c.route("PATCH", c.team_path() + "/members/" + c.user_id, json{{"role", c.b.value("role", json(nullptr))}}); }},
        {"remove_member", [](const act_call& c) { return c.route("DELETE", c.team_path() + "/members/" + c.user_id, nullptr); }},
        {"set_avatar", act_set_avatar},
        {"add_channel_member", [](const act_call& c) { return c.route("POST", c.channel_path() + "/members", json{{"user_id", c.user_id}}); }},
        {"remove_channel_member", [](const act_call& c) { return c.route("DELETE", c.channel_path() + "/members/" + c.user_id, nullptr); }},
        {"rename", act_rename},
        {"presence", act_presence},
        {"create_channel", act_create_channel},
        {"board_notify", act_board_notify},
        {"call_start", act_call_start},
        {"call_accept", [](const act_call& c) { return act_on_call(c, "accept"); }},
        {"call_join", [](const act_call& c) { return act_on_call(c, "join"); }},
        {"call_leave", [](const act_call& c) { return act_on_call(c, "leave"); }},
        {"call_decline", [](const act_call& c) { return act_on_call(c, "decline"); }},
        {"call_cancel", [](const act_call& c) { return act_on_call(c, "cancel"); }},
        {"call_hangup", [](const act_call& c) { return act_on_call(c, "hangup"); }},
        {"board", act_board},
    };
    return table;
}

// The user and ids are checked before the action name, so a call with both wrong reports the user.
outcome run_act(const json& b, service& svc, std::int64_t now) {
    auto call = read_act(b, svc, now);
    if (!call) return call.error();
    const std::string action = text(b, "action");
    auto fn = actions().find(action);
    if (fn == actions().end()) return fail(400, "bad_request", "unknown action " + action);
    return fn->second(*call);
}

// The action's answer goes inside a 200 {ok, status, result}: a refusal is a result too.
outcome act(const json& b, service& svc, std::int64_t now) {
    outcome out = run_act(b, svc, now);
    json result = out.ans.body;
    // A 200 without a body is reported as 204: a handler that answers with null shows up as {ok:
    // true, status: 204, result: null}.
    const unsigned status = out.ans.status == 200 && result.is_null() ? 204 : out.ans.status;
    // The right side is evaluated before the assignment, so failed(out) still sees the handler's
    // own answer. Only the answer is replaced; the frames stay in `out` and are sent as usual.
    out.ans = answer{200, json{{"ok", !failed(out)}, {"status", status}, {"result", result}}, {}, {}, {}};
    return out;
}

// GET /_control/sockets lists the sockets; POST /_control/sockets/<n> changes one
// socket's `new_message` faults or closes it.
outcome control_sockets(const raw_request& raw, const split_target& target, const json& body, service& svc) {
    if (target.segments.size() == 2 && raw.method == "GET") return ok(json{{"sockets", svc.hub->list()}});
    if (target.segments.size() != 3 || raw.method != "POST") return fail(404, "not_found", "no such control endpoint");
    auto id = parse_int(target.segments[2]);
    if (!id) return fail(400, "bad_request", "the socket number must be a non-negative integer");
    auto changed = svc.hub->control_socket(static_cast<std::uint64_t>(*id), body);
    if (!changed) {
        // The error text tells two cases apart: empty means there is no socket with this number,
        // anything else explains what is wrong with the body.
        if (changed.error().empty()) return fail(404, "not_found", "no such socket");
        return fail(400, "bad_request", changed.error());
    }
    return ok(*changed);
}

outcome broadcast(const json& body, service& svc) {
    const std::string team_id = text(body, "team_id");
    if (!valid_id(team_id) || !svc.st.find_team(team_id)) return fail(404, "not_found", "no such team");
    if (!body.contains("frame") || !body["frame"].is_object() || !body["frame"].contains("type") ||
        !body["frame"]["type"].is_string())
        return fail(400, "bad_request", "frame must be an object with a type");
    // Published here rather than through the outcome, because the answer reports how many sockets
    // the hub counted. Beyond having a string type, the frame's content is not checked.
    auto n = svc.hub->publish(outbound{team_id, {}, body["frame"], {}});
    return ok(json{{"ok", true}, {"sockets", n}});
}

} // namespace

outcome handle_control(const raw_request& raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    // Left empty unless the path has exactly two segments, so a longer path matches none of the
    // names below and ends in the 404.
    const std::string what = target.segments.size() == 2 ? target.segments[1] : std::string();
    // An empty body stands for {}, so a POST to faults without one changes nothing and returns the
    // current switches. Parsing comes before routing, so broken JSON gives a 400 even on a GET.
    auto body = raw.body.empty() ? std::optional<json>(json::object()) : parse_json(raw.body);
    if (!body) return fail(400, "invalid_json", "the body is not JSON");
    // Handled ahead of the others because it also takes a third segment, the socket number, for
    // which `what` is empty.
    if (target.segments.size() >= 2 && target.segments[1] == "sockets") return control_sockets(raw, target, *body, svc);

    if (what == "reset" && raw.method == "POST") return reset(svc, now);
    if (what == "totp" && raw.method == "GET") return totp_code(raw, svc, now);
    if (what == "faults" && raw.method == "GET") return ok(svc.flt.to_json());
    if (what == "faults" && raw.method == "POST") {
        auto err = svc.flt.apply(*body);
        if (!err.empty()) return fail(400, "bad_request", err);
        return ok(svc.flt.to_json());
    }
    if (what == "broadcast" && raw.method == "POST") return broadcast(*body, svc);
    if (what == "act" && raw.method == "POST") return act(*body, svc, now);
    if (what == "reports" && raw.method == "GET") return ok(json{{"reports", svc.st.error_reports}});
    return fail(404, "not_found", "no such control endpoint");
}

} // namespace svc
