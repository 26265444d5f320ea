// The REST routes. Each area file (auth, teams, members, presence, inbox, boards,
// channels, shared_content, messages, message_actions, uploads, calls) defines its handlers, pure functions of
// the request and the state, and lists them in its table; the router joins the tables
// into one (router.cpp, `areas`).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../api.hpp"
#include "../store.hpp"

namespace svc::routes {

using handler = outcome (*)(const api_request&, state&, const config&);

// Who may call a route: anyone, or a caller with a valid access token (the router
// answers 401 before the handler runs otherwise).
enum class access { open, bearer };
// How the body reaches the handler: parsed into `body`, or as sent in `raw_body`.
enum class body_kind { json, raw };

// The body limit of every route that does not name its own.
constexpr std::size_t default_body_limit = 256 * 1024;

// One endpoint. Pattern segments are literals, ":x" for an id bound as parameter x
// (refused with 400 invalid_id unless it is [A-Za-z0-9_-]{1,64}) or "*x" for any text.
// Routes with a body limit above the default are authenticated, and their team checked,
// before their body is read.
struct route {
    std::string_view method;
    std::string_view pattern;
    handler fn;
    access who = access::bearer;
    body_kind body = body_kind::json;
    std::size_t body_limit = default_body_limit;
};

std::span<const route> auth_routes();
std::span<const route> team_routes();
std::span<const route> member_routes();
std::span<const route> presence_routes();
std::span<const route> inbox_routes();
std::span<const route> board_routes();
std::span<const route> board_notification_routes();
std::span<const route> channel_routes();
std::span<const route> message_routes();
std::span<const route> message_action_routes();
std::span<const route> upload_routes();
std::span<const route> file_routes();
std::span<const route> call_routes();
std::span<const route> translation_routes();
std::span<const route> page_routes();
std::span<const route> shared_content_routes();
std::span<const route> report_routes();

// Whether translation and transcription are on (the --translation flag or the control switch).
bool translation_enabled(const api_request& req, const config& cfg);
// Whether calls can be placed: a media server's URL, key and secret are set.
bool calls_configured(const config& cfg);

// The link a message's text previews: its first http(s) link, or empty.
std::string first_link(std::string_view text);
// The preview of a link: built from a page this service serves itself ("ready"); any
// other link is never fetched and its preview is "failed".
json link_preview_for(const config& cfg, const std::string& url);

// Adds an item to a user's board-notification feed (it gets its id and, when it has
// none, the time `now`) and tells that user's sockets that the feed changed. Refused
// (false) when the user is not an active member of the item's team or the kind is unknown.
bool add_board_notification(state& st, outcome& out, board_notification item, std::int64_t now);

// Ends the calls that rang unanswered too long ("missed", `call_ended` to both sides), and
// takes out of their calls the devices whose session ended or whose sockets closed a
// while ago (a call with nobody left ends).
outcome sweep_calls(state& st, std::int64_t now);
// Takes the user out of the live calls of a channel (or of every channel of a team) they
// no longer belong to; a one-to-one call of theirs ends.
void leave_calls_of_channel(state& st, outcome& out, const std::string& channel_id, const std::string& user_id,
                            std::int64_t now);
void leave_calls_of_team(state& st, outcome& out, const std::string& team_id, const std::string& user_id,
                         std::int64_t now);
// Takes the device of an ended session out of its call.
void leave_calls_of_session(state& st, outcome& out, const std::string& session_id, std::int64_t now);
// Ends the live calls of a channel that is going away (call it once the channel is gone,
// so that no log message is written into it).
void end_calls_of_channel(state& st, outcome& out, const std::string& channel_id, std::int64_t now);

// How long an enrolment opened by an admin stays open.
constexpr std::int64_t enrolment_lifetime_ms = 24 * 3600'000;
// Opens an enrolment for the user: their authenticator and backup codes stop working, and
// the answer {user_id, display_name, provisioning_url, backup_codes} is what the admin hands over.
json open_enrolment(user& u, const config& cfg, std::int64_t now);
// The answer of the user's open enrolment; its secret is made on first use.
json enrolment_answer(user& u, const config& cfg);
// A code of the user's authenticator (the enrolled secret, else the open enrolment's) that
// signs in at `now`: the current step's, else the next or the previous step's when the
// current one signed in already; nullopt without an authenticator or without such a step.
std::optional<std::string> unused_totp_code(const user& u, std::int64_t now);

} // namespace svc::routes
