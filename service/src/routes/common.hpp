// Checks and field readers shared by the route handlers.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "../api.hpp"
#include "../store.hpp"

namespace svc::routes {

inline bool is_team_admin(const membership& m) { return m.role == "owner" || m.role == "admin"; }

struct team_ctx {
    team* t = nullptr;
    const membership* me = nullptr;
};

// The path's team, when the caller is an active member of it.
std::expected<team_ctx, outcome> require_team(const api_request& req, state& st);
// The path's channel inside that team.
std::expected<channel*, outcome> require_channel(const api_request& req, state& st, const team_ctx& tc);
// Channel and message of the path; the message must exist in the channel.
std::expected<message*, outcome> require_message(const api_request& req, channel& c);

// The path's team, channel and (for message routes) message, checked in that order.
struct path_ctx {
    team_ctx tc;
    channel* c = nullptr;
    message* m = nullptr;
};
std::expected<path_ctx, outcome> require_path(const api_request& req, state& st, bool with_message);

outcome bad_request(std::string text);
outcome forbidden(std::string text);
outcome not_found(std::string what);

// Typed body readers: nullopt when missing; `bad` set when present with the wrong type.
struct reader {
    explicit reader(const json& b) : body(b) {}
    const json& body;
    std::string bad; // name of the first mistyped field
    std::optional<std::string> text(const char* key);
    std::optional<std::int64_t> integer(const char* key);
    std::optional<bool> boolean(const char* key);
    bool has(const char* key) const { return body.is_object() && body.contains(key) && !body[key].is_null(); }
};

// Frames a channel's audience receives.
outbound to_channel(const state& st, const channel& c, json frame);

// True when the caller may act as an admin of the channel (channel admin or team admin).
bool channel_admin(const channel& c, const std::string& user_id, const membership& me);

// Message read by the team's channel endpoints and the socket frames.
outcome send_message(state& st, const std::string& user_id, const std::string& team_id, const std::string& channel_id,
                     const json& payload, std::int64_t now);
outcome relay_activity(state& st, const std::string& user_id, const std::string& team_id, const json& payload);

// The "channel_membership_changed" frame.
json membership_frame(const std::string& channel_id, const std::string& user_id, const char* action);
// Posts a membership notice (`kind` about `subject`, by `actor`) in the channel and queues its frame.
void add_system_message(state& st, channel& c, outcome& out, const std::string& actor, const char* kind,
                        const std::string& subject, std::int64_t now);
// Adds a user to the channel with nothing unread, posts the notice and tells the team.
void add_channel_member(state& st, channel& c, outcome& out, const std::string& actor, const std::string& user_id,
                        std::int64_t now);

// The frames that follow a change of a member (role, removal, avatar, name).
outbound member_update(const std::string& team_id, const std::string& user_id, const std::string& action, json extra);

} // namespace svc::routes
