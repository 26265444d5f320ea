// The REST handlers. Each is a pure function of the request and the state; the router
// binds them to methods and paths.
#pragma once

#include <string>
#include <vector>

#include "../api.hpp"
#include "../store.hpp"

namespace svc::routes {

using handler = outcome (*)(const api_request&, state&, const config&);

#define SVC_ROUTE(name) outcome name(const api_request& req, state& st, const config& cfg)

// sign-in
SVC_ROUTE(auth_otp);
SVC_ROUTE(auth_verify);
SVC_ROUTE(auth_start);
SVC_ROUTE(auth_verify_totp);
SVC_ROUTE(auth_refresh);
SVC_ROUTE(auth_logout);

// teams, profile, members, presence, feeds
SVC_ROUTE(get_config);
SVC_ROUTE(get_teams);
SVC_ROUTE(get_profile);
SVC_ROUTE(put_profile_avatar);
SVC_ROUTE(delete_profile_avatar);
SVC_ROUTE(get_roster);
SVC_ROUTE(get_members);
SVC_ROUTE(post_member);
SVC_ROUTE(patch_member);
SVC_ROUTE(delete_member);
SVC_ROUTE(post_member_reset_totp);
SVC_ROUTE(get_presence);
SVC_ROUTE(get_mentions);
SVC_ROUTE(get_board_notifications);
SVC_ROUTE(board_notifications_count);

// channels and directs
SVC_ROUTE(get_channels);
SVC_ROUTE(post_channel);
SVC_ROUTE(patch_channel);
SVC_ROUTE(delete_channel);
SVC_ROUTE(put_channel_pin);
SVC_ROUTE(delete_channel_pin);
SVC_ROUTE(put_channel_hide);
SVC_ROUTE(delete_channel_hide);
SVC_ROUTE(put_pinned_order);
SVC_ROUTE(put_channel_read);
SVC_ROUTE(put_channel_notify);
SVC_ROUTE(get_channel_members);
SVC_ROUTE(post_channel_member);
SVC_ROUTE(patch_channel_member);
SVC_ROUTE(delete_channel_member);
SVC_ROUTE(get_dms);
SVC_ROUTE(post_dm);

// messages
SVC_ROUTE(get_messages);
SVC_ROUTE(post_message);
SVC_ROUTE(get_message_context);
SVC_ROUTE(get_message_thread);
SVC_ROUTE(post_message_read);
SVC_ROUTE(delete_message);
SVC_ROUTE(put_message_reaction);
SVC_ROUTE(delete_message_reaction);
SVC_ROUTE(get_message_reactions);
SVC_ROUTE(put_message_pin);
SVC_ROUTE(delete_message_pin);
SVC_ROUTE(get_channel_pins);
SVC_ROUTE(delete_channel_messages);
SVC_ROUTE(feature_disabled);

#undef SVC_ROUTE

// Enrolment helpers shared by sign-in and member management.
std::vector<std::string> new_enrolment(user& u, const config& cfg);
json enrolment_answer(const user& u, const std::vector<std::string>& codes);
// Gives the user a fresh authenticator secret and backup codes, effective at once.
json reset_authenticator(user& u, const config& cfg);

} // namespace svc::routes
