// The service's in-memory state: users, teams, channels with their messages, sessions,
// and presence counts. Only the I/O thread touches it. Ids are map keys only.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "boards.hpp"

namespace svc {

using json = nlohmann::json;

struct config {
    std::int64_t token_ttl_s = 900;
    std::string report_key; // the public key of this service's own error-reporting DSN; empty: reports refused
    bool debug_code = false;
    std::map<std::string, std::string> totp_secret_for; // phone -> base32 secret for enrolment
    // Numbers that enrol themselves through the sign-in's setup step (a development switch:
    // anyone who knows such a number may set up its authenticator).
    std::set<std::string> self_enrolment;
    std::string jwt_key;                                // random per process
    double frame_rate = 100;                            // frames per second per socket
    std::string public_origin = "http://127.0.0.1:8080"; // where clients reach this service; media URLs start with it
    // The media server calls connect to, and the key and secret its join tokens are
    // signed with. Settings only: calls answer 503 while any of them is empty.
    std::string media_url;
    std::string media_key;
    std::string media_secret;
    bool translation = false;                            // translation and transcription offered from the start
};

// An authenticator waiting to be set up: opened by an admin (adding the person or
// resetting their authenticator), who hands it over, or by the sign-in of a number open
// for self-enrolment; closed by the first good code, void after it expires. It lives in
// memory only and is never logged.
struct enrolment {
    std::string secret;                     // base32
    std::vector<std::string> backup_codes;  // shown again while the enrolment is open
    std::int64_t expires_at = 0;
};

struct user {
    std::string id, phone, display_name;
    bool deactivated = false;
    std::string totp_secret;                 // base32; empty while not enrolled
    std::vector<std::string> backup_hashes;  // SHA-256 of unused backup codes
    std::optional<svc::enrolment> enrolment; // the open enrolment, if any (see enrolment_open)
    std::vector<std::int64_t> used_totp_steps; // time steps whose code signed in already (each works once)

    bool enrolment_open(std::int64_t now) const { return enrolment && enrolment->expires_at > now; }
};

struct membership {
    std::string role = "member"; // owner | admin | member
    bool active = true;
    std::optional<std::string> avatar_url;
};

struct team {
    std::string id, name;
    std::vector<std::string> member_order;
    std::map<std::string, membership> members;
    std::vector<std::string> channel_order;
};

struct mention {
    std::string kind; // user | everyone | card
    std::string user_id, card_id;
    std::int64_t start_offset = 0, length = 0;
};

struct reaction {
    std::string user_id, emoji;
    std::int64_t at = 0;
};

struct message {
    std::string id, channel_id, sender_id;
    std::int64_t seq = 0;
    std::string content;
    std::int64_t created_at = 0;
    std::string kind = "user";
    std::string event_user_id;
    std::string reply_to_id;
    std::string thread_root_id;
    std::int64_t reply_count = 0;
    std::optional<std::int64_t> last_reply_at;
    std::vector<std::string> read_by;
    std::vector<reaction> reactions; // in the order they were given
    std::vector<mention> mentions;
    std::optional<std::int64_t> pinned_at;
    std::string pinned_by;
    json media = json::object(); // validated file, album and voice fields, copied as sent
    std::string link_url;        // the first web link of the text, previewed
    json link_preview;           // null until the preview was built
    std::string temp_id;         // the sender's temporary id; only the sender sees it again
};

struct channel_member {
    std::string role = "member"; // admin | member
    std::int64_t last_read_seq = 0;
    std::int64_t read_at = 0;
    std::optional<std::int64_t> pinned_at, hidden_at, pin_position;
    std::string notify_level = "all";
};

struct channel {
    std::string id, team_id, name, description, created_by;
    std::string kind = "standard"; // standard | announcement | direct
    std::int64_t created_at = 0;
    bool is_default = false, is_archived = false;
    std::vector<std::string> member_order;
    std::map<std::string, channel_member> members;
    std::int64_t last_seq = 0;
    std::map<std::int64_t, message> messages; // by seq; roots and thread replies share it
    std::unordered_map<std::string, std::int64_t> seq_of;
    std::vector<std::string> pins;               // message ids, display order (newest pin first)
    std::map<std::string, std::string> temp_ids; // sender id + "\n" + temp id -> message id

    message* find(std::string_view message_id);
    const message* find(std::string_view message_id) const;
    bool has_member(const std::string& user_id) const { return members.contains(user_id); }
};

struct session {
    std::string id, user_id, refresh_hash;
    json device; // {platform, user_agent} as the device sent them at sign-in
    std::int64_t created_at = 0;
    std::int64_t last_seen_at = 0; // the last request made with its tokens
};

struct pending_otp {
    std::string code_hash; // empty once used or dropped
    std::int64_t expires = 0;
    int wrong = 0; // wrong guesses; the code is dropped after a few
    int issued = 0; // codes given to the number since window_start
    std::int64_t window_start = 0;
};

// Failed sign-in attempts of one user or one client address.
struct throttle {
    int failures = 0;
    std::int64_t last_failure = 0;
    std::int64_t locked_until = 0;
};

// An uploaded file, served under /media/<id>/<name>.
struct media_file {
    std::string name, mime_type, data;
    std::string team_id, user_id; // whose quota it counts against
    std::int64_t stored_at = 0;
    std::string url;              // where it is served: what refers to it must name exactly this
};

// A file arriving in chunks. Its whole declared size is reserved when it is created.
struct upload_session {
    std::string team_id, user_id, file_name, mime_type;
    std::size_t total = 0;
    std::size_t received = 0;             // bytes of the chunks held: the room the session takes
    std::map<std::size_t, std::string> chunks;
    std::vector<std::size_t> failed_once; // chunks the fault switch already failed
    std::int64_t touched_at = 0;          // creation or last chunk taken; idle sessions expire
};

// An item of one user's board-notification feed: something happened to a card they
// follow. Kinds: board_card_assigned, _moved, _edited, _created, _deleted, _commented,
// _mentioned.
struct board_notification {
    std::string id, team_id, user_id; // user_id: whose feed it is in
    std::string kind, actor_id, board_id, board_name, card_id, card_title, comment_id, snippet;
    std::int64_t created_at = 0;
    bool unread = true;
};

// A one-to-one or group call. One-to-one calls ring ("ringing") until answered;
// "active" while people are in it; "ended" for good, with an outcome.
struct call_record {
    std::string id, team_id, channel_id, kind; // kind: audio | video
    bool is_group = false;
    std::string state = "ringing";
    std::string caller_id, callee_id;
    std::vector<std::string> participants;         // in the room now, in the order they came
    std::vector<std::string> ever;                 // everyone who was in it (they hear its end)
    std::map<std::string, std::string> devices;    // user -> the device that took part last
    // The sessions (devices) of each participant in the room, with the time each came
    // in: one device leaving keeps the user in while another of theirs is still there.
    // Requests made on behalf of a user (the control API) have no session: "".
    std::map<std::string, std::map<std::string, std::int64_t>> present;
    std::string outcome;
    std::int64_t created_at = 0, started_at = 0, ended_at = 0;
};

// A folder of a channel's files. A message's files are in at most one folder.
struct file_folder {
    std::string id, team_id, channel_id, name;
    std::int64_t created_at = 0, updated_at = 0;
};

struct state {
    std::map<std::string, user> users;
    std::map<std::string, std::string> user_by_phone;
    std::map<std::string, team> teams;
    std::vector<std::string> team_order;
    std::map<std::string, channel> channels;
    std::map<std::string, session> sessions;
    std::map<std::string, std::string> session_by_refresh; // refresh hash -> session id
    std::map<std::string, pending_otp> otps;                // phone -> pending one-time code
    std::map<std::string, throttle> sign_in_failures;       // "addr:<address>", "pair:<user>|<address>", "step:<user>"
    std::map<std::string, std::string> sign_in_ids;         // id /auth/start gave -> user id
    std::map<std::string, media_file> media;                // media id -> file
    std::map<std::string, upload_session> uploads;          // session id -> session
    std::size_t stored_bytes = 0;                           // media files plus chunks of open upload sessions
    std::int64_t media_swept_at = 0;                        // last look for files nothing refers to
    std::vector<board_notification> board_notifications;    // every feed, in the order the items came
    std::map<std::string, call_record> calls;               // call id -> call, ended ones kept
    std::map<std::string, std::vector<std::int64_t>> calls_placed; // user -> when they placed their recent calls
    std::vector<std::string> error_reports;                 // envelopes received, oldest first (capped)
    std::map<std::string, board> boards;                    // board id -> board
    std::vector<std::string> board_order;                   // boards in the order they were made
    std::map<std::string, file_folder> folders;             // folder id -> folder
    std::map<std::string, std::string> message_folder;      // message id -> the folder its files are in
    std::map<std::string, std::map<std::string, int>> online;               // team -> user -> sockets
    std::map<std::string, std::map<std::string, std::int64_t>> last_seen;  // team -> user -> ms
    // Open sockets of each session over all teams, and when the last one of a session
    // closed (a device whose app quit, or whose network is gone).
    std::map<std::string, int> session_sockets;
    std::map<std::string, std::int64_t> session_gone_at;
    std::string demo_phone;
    std::uint64_t next_id = 1;

    std::string new_id(std::string_view prefix);
    user* find_user(std::string_view id);
    const user* find_user(std::string_view id) const;
    team* find_team(std::string_view id);
    channel* find_channel(std::string_view id);
    // The membership when the user is an active member of the team.
    const membership* active_member(const std::string& team_id, const std::string& user_id) const;
    // First team (seed order) in which the user is active; empty when none.
    std::string default_team_of(const std::string& user_id) const;
    // Active team members who belong to the channel: the audience of its frames.
    std::vector<std::string> audience(const channel& c) const;
    // Appends a message, assigning the channel's next seq and an id.
    message& append(channel& c, message m);
    void erase(channel& c, std::int64_t seq);
};

// Rendering for a viewer (reaction `reacted`, channel role, read markers).
json render_message(const state& st, const channel& c, const message& m, const std::string& viewer);
json render_channel(const state& st, const channel& c, const std::string& viewer);
json render_team_member(const state& st, const team& t, const std::string& user_id);
json render_channel_members(const state& st, const channel& c);
json render_session_user(const state& st, const user& u);
json render_reaction_groups(const state& st, const channel& c, const message& m, const std::string& viewer,
                            std::size_t max_users);
json render_pins(const channel& c);
// The file, voice and album fields that stand for a message in previews (replies, the
// channel list's last message, the inbox).
json preview_fields(const message& m);
// The other person of a direct conversation; empty when there is none.
std::string direct_peer(const channel& c, const std::string& viewer);
std::string display_name_of(const state& st, const std::string& user_id);
std::optional<std::string> avatar_of(const state& st, const std::string& team_id, const std::string& user_id);

bool mentions_user(const message& m, const std::string& user_id);
std::int64_t unread_mentions(const channel& c, const std::string& user_id);

// Builds the state from a seed document; messages are generated from its compact
// description, deterministically, with times ending shortly before `now`.
std::expected<state, std::string> load_seed(const json& seed, std::int64_t now);
std::expected<state, std::string> load_seed_file(const std::string& path, std::int64_t now);

} // namespace svc
