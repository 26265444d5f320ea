// Checks and field readers shared by the route handlers: who the caller is in the
// path's team and channel, what role they hold, and typed reads of the body.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "../api.hpp"
#include "../store.hpp"

namespace svc::routes {

outcome bad_request(std::string text);
outcome forbidden(std::string text);
outcome not_found(std::string what);
outcome not_channel_member();

inline bool is_team_admin(const membership& m) { return m.role == "owner" || m.role == "admin"; }
// True when the caller may act as an admin of the channel (channel admin or team admin).
bool channel_admin(const channel& c, const std::string& user_id, const membership& me);

struct team_ctx {
    team* t = nullptr;
    const membership* me = nullptr;
};

// The path's team (":t"), when the caller is an active member of it.
std::expected<team_ctx, outcome> require_team(const api_request& req, state& st);

// A link to a file this service stores for the team, exactly as its upload answered it.
// Other members' clients load whatever a message, avatar or card names, so nothing else
// is taken: a link elsewhere would make every reader's client fetch from that host.
bool own_media(const state& st, const std::string& team_id, const std::string& url);
// As require_team, and the caller is one of the team's owners or admins.
std::expected<team_ctx, outcome> require_team_admin(const api_request& req, state& st, const char* why);

// The path's team, channel (":c") and, for message routes, message (":m").
struct path_ctx {
    team_ctx tc;
    channel* c = nullptr;
    message* m = nullptr;
    channel_member* mine = nullptr; // the caller's membership of the channel, when there is one
};

// How far the caller must belong to the path's channel.
enum class need {
    visible,  // a team member who may know the channel exists (direct conversations: their two members)
    member,   // a member of the channel: reading its messages, members, pins and reactions
    writable, // a member, and the channel is not archived
};
std::expected<path_ctx, outcome> require_channel(const api_request& req, state& st, need n, bool with_message = false);

// Typed body readers: nullopt when missing; `bad` set when present with the wrong type.
struct reader {
    explicit reader(const json& b) : body(b) {}
    const json& body;
    std::string bad; // name of the first mistyped field
    std::optional<std::string> text(const char* key);
    std::optional<std::int64_t> integer(const char* key);
    std::optional<bool> boolean(const char* key);
    bool has(const char* key) const { return body.is_object() && body.contains(key) && !body[key].is_null(); }
    // The 400 answer naming the first mistyped field, when there was one.
    std::optional<outcome> mistyped() const;

private:
    // The field when present and of the type `is` checks; a mistyped one is noted in `bad`.
    template <class T> std::optional<T> typed(const char* key, bool (json::*is)() const noexcept);
};

// A query parameter as a non-negative integer; `fallback` when absent or empty.
std::expected<std::int64_t, outcome> query_int(const api_request& req, const char* key, std::int64_t fallback);
// A query parameter as text; empty when absent.
std::string query_text(const api_request& req, const char* key);

// Frames a channel's audience receives.
outbound to_channel(const state& st, const channel& c, json frame);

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
