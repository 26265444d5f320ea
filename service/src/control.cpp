#include "control.hpp"

#include "auth.hpp"
#include "hub.hpp"
#include "routes/common.hpp"
#include "routes/uploads.hpp"
#include "util.hpp"

namespace svc {

json faults::to_json() const {
    return json{{"unauthorized_once", unauthorized_once}, {"refuse_refresh", refuse_refresh},
                {"drop_pongs", drop_pongs},               {"close_after_open", close_after_open},
                {"delay_ms", delay_ms},                   {"drop_frames", drop_frames},
                {"fail_chunk", fail_chunk}};
}

std::string faults::apply(const json& j) {
    if (!j.is_object()) return "the body must be an object";
    faults next = *this;
    for (const auto& [key, value] : j.items()) {
        bool* flag = key == "unauthorized_once" ? &next.unauthorized_once
                     : key == "refuse_refresh"  ? &next.refuse_refresh
                     : key == "drop_pongs"      ? &next.drop_pongs
                     : key == "close_after_open" ? &next.close_after_open
                                                 : nullptr;
        std::int64_t* number = key == "delay_ms"      ? &next.delay_ms
                               : key == "drop_frames" ? &next.drop_frames
                               : key == "fail_chunk"  ? &next.fail_chunk
                                                      : nullptr;
        if (flag) {
            if (!value.is_boolean()) return key + " must be a boolean";
            *flag = value.get<bool>();
        } else if (number) {
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 600'000)
                return key + " must be a non-negative integer";
            *number = value.get<std::int64_t>();
        } else {
            return "unknown switch " + key;
        }
    }
    *this = next;
    return {};
}

namespace {

outcome reset(service& svc, std::int64_t now) {
    auto fresh = load_seed_file(svc.seed_path, now);
    if (!fresh) return fail(500, "seed", fresh.error());
    svc.st = std::move(*fresh);
    svc.flt = faults{};
    uploads::reset();
    outcome out = ok(json{{"ok", true}});
    out.close_all_sockets = true;
    return out;
}

outcome totp_code(const raw_request& raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    auto phone = target.query.contains("phone") ? target.query.at("phone") : std::string();
    auto uid = svc.st.user_by_phone.find(phone);
    if (uid == svc.st.user_by_phone.end()) return fail(404, "not_found", "no user with this phone");
    const user& u = svc.st.users.at(uid->second);
    const std::string& secret = u.totp_secret.empty() ? u.pending_secret : u.totp_secret;
    auto key = auth::base32_decode(secret);
    if (secret.empty() || !key) return fail(404, "not_found", "the user has no authenticator");
    return ok(json{{"code", auth::totp(*key, now / 1000)}});
}

std::string text(const json& b, const char* key) {
    return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : std::string();
}

outcome act(const json& b, service& svc, std::int64_t now) {
    if (!b.is_object()) return fail(400, "bad_request", "the body must be an object");
    const std::string as = text(b, "as"), action = text(b, "action");
    if (!valid_id(as) || !svc.st.find_user(as)) return fail(404, "not_found", "no such user");
    std::string channel_id = text(b, "channel_id"), team_id = text(b, "team_id");
    if (!channel_id.empty()) {
        auto* c = valid_id(channel_id) ? svc.st.find_channel(channel_id) : nullptr;
        if (!c) return fail(404, "not_found", "no such channel");
        team_id = c->team_id;
    }
    if (!team_id.empty() && !valid_id(team_id)) return fail(400, "invalid_id", "invalid team id");
    const std::string msg = text(b, "message_id"), uid = text(b, "user_id");
    if ((!msg.empty() && !valid_id(msg)) || (!uid.empty() && !valid_id(uid))) return fail(400, "invalid_id", "invalid id");
    const std::string channel_path = "/teams/" + team_id + "/channels/" + channel_id;
    const std::string message_path = channel_path + "/messages/" + msg;
    auto route = [&](const char* method, const std::string& path, json body) {
        return dispatch_as(method, path, body, as, svc, now, false);
    };

    if (action == "send_message") return routes::send_message(svc.st, as, team_id, channel_id, b, now);
    if (action == "activity") return routes::relay_activity(svc.st, as, team_id, b);
    if (action == "react") {
        if (b.contains("emoji") && !b["emoji"].is_null()) return route("PUT", message_path + "/reaction", json{{"emoji", b["emoji"]}});
        return route("DELETE", message_path + "/reaction", nullptr);
    }
    if (action == "delete_message") {
        // Without force the owner and 5-minute rules apply as for any caller.
        const bool force = b.contains("force") && b["force"].is_boolean() && b["force"].get<bool>();
        return dispatch_as("DELETE", message_path, nullptr, as, svc, now, force);
    }
    if (action == "read") return route("POST", message_path + "/read", nullptr);
    if (action == "read_marker") return route("PUT", channel_path + "/read", json{{"seq", b.value("seq", json(nullptr))}});
    if (action == "pin") return route("PUT", message_path + "/pin", nullptr);
    if (action == "unpin") return route("DELETE", message_path + "/pin", nullptr);
    if (action == "clear_history") return route("DELETE", channel_path + "/messages", nullptr);
    if (action == "set_role") return route("PATCH", "/teams/" + team_id + "/members/" + uid, json{{"role", b.value("role", json(nullptr))}});
    if (action == "remove_member") return route("DELETE", "/teams/" + team_id + "/members/" + uid, nullptr);
    if (action == "set_avatar") {
        if (b.contains("avatar_url") && !b["avatar_url"].is_null())
            return route("PUT", "/teams/" + team_id + "/profile/avatar", json{{"avatar_url", b["avatar_url"]}});
        return route("DELETE", "/teams/" + team_id + "/profile/avatar", nullptr);
    }
    if (action == "add_channel_member") return route("POST", channel_path + "/members", json{{"user_id", uid}});
    if (action == "remove_channel_member") return route("DELETE", channel_path + "/members/" + uid, nullptr);
    if (action == "rename") {
        auto name = trim(text(b, "display_name"));
        if (name.empty() || name.size() > 200) return fail(400, "bad_request", "display_name is required");
        svc.st.find_user(as)->display_name = name;
        outcome out = ok(json{{"display_name", name}});
        for (const auto& tid : svc.st.team_order)
            if (svc.st.active_member(tid, as))
                out.frames.push_back(routes::member_update(tid, as, "renamed", json{{"display_name", name}}));
        return out;
    }
    if (action == "presence") {
        if (team_id.empty() || !svc.st.find_team(team_id)) return fail(404, "not_found", "no such team");
        auto change = b.value("online", false) ? presence_join(svc.st, team_id, as) : presence_leave(svc.st, team_id, as, now);
        outcome out = ok(json::object());
        if (change) out.frames.push_back(*change);
        return out;
    }
    return fail(400, "bad_request", "unknown action " + action);
}

} // namespace

outcome handle_control(const raw_request& raw, service& svc, std::int64_t now) {
    auto target = split_request_target(raw.target);
    const std::string what = target.segments.size() == 2 ? target.segments[1] : std::string();
    json body = raw.body.empty() ? json::object() : json::parse(raw.body, nullptr, false);
    if (body.is_discarded()) return fail(400, "invalid_json", "the body is not JSON");

    if (what == "reset" && raw.method == "POST") return reset(svc, now);
    if (what == "totp" && raw.method == "GET") return totp_code(raw, svc, now);
    if (what == "faults" && raw.method == "GET") return ok(svc.flt.to_json());
    if (what == "faults" && raw.method == "POST") {
        auto err = svc.flt.apply(body);
        if (!err.empty()) return fail(400, "bad_request", err);
        return ok(svc.flt.to_json());
    }
    if (what == "broadcast" && raw.method == "POST") {
        const std::string team_id = text(body, "team_id");
        if (!valid_id(team_id) || !svc.st.find_team(team_id)) return fail(404, "not_found", "no such team");
        if (!body.contains("frame") || !body["frame"].is_object() || !body["frame"].contains("type") ||
            !body["frame"]["type"].is_string())
            return fail(400, "bad_request", "frame must be an object with a type");
        auto n = svc.hub->publish(outbound{team_id, {}, body["frame"], {}});
        return ok(json{{"ok", true}, {"sockets", n}});
    }
    if (what == "act" && raw.method == "POST") {
        auto out = act(body, svc, now);
        json result = out.ans.body;
        out.ans = answer{200, json{{"ok", !failed(out)}, {"status", out.ans.status == 200 && result.is_null() ? 204 : out.ans.status}, {"result", result}}};
        return out;
    }
    return fail(404, "not_found", "no such control endpoint");
}

} // namespace svc
