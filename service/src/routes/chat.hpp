// The chat entry points that REST, the socket's frames and the control API share.
#pragma once

#include <cstddef>
#include <string>

#include "../api.hpp"
#include "../store.hpp"

namespace svc::routes {

// The longest message text taken, in UTF-16 code units; /config tells the client.
inline constexpr std::size_t max_content_units = 10000;

// Stores and broadcasts a message sent into `channel_id` (the "send_message" payload).
// A link in its text gets a preview: "loading" in the broadcast, then a `link_preview` frame.
outcome send_message(state& st, const config& cfg, const std::string& user_id, const std::string& team_id,
                     const std::string& channel_id, const json& payload, std::int64_t now);
// Relays a typing, voicing or sending indicator to the channel's other members.
outcome relay_activity(state& st, const std::string& user_id, const std::string& team_id, const json& payload);

} // namespace svc::routes
