// From a parsed HTTP request to its answer, and from a socket's text frame to the frames
// it answers: the service's two dispatch points, free of sockets so that the tests and
// the fuzz target drive them directly. Neither lets an exception out: a failing handler
// becomes a 500 answer or an error frame, and the service keeps serving.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api.hpp"
#include "net.hpp"
#include "service.hpp"

namespace svc {

using http_request = http::request<http::string_body>;
using http_response = http::response<http::string_body>;

// The page origins allowed to call the service from a browser: the shell's page and
// local development servers.
bool allowed_origin(std::string_view origin);

struct peer_info {
    std::string address;
    bool loopback = false;
};

// Answers one HTTP request that is not a socket upgrade (CORS preflight, control API,
// REST), after applying its frames and kicks to the hub. `delay_ms` is how long the
// answer should wait (a fault switch).
http_response serve(http_request&& req, service& svc, const peer_info& peer, std::int64_t now, std::int64_t& delay_ms);

// The JSON or raw answer of an outcome as an HTTP response.
http_response to_response(const answer& a, unsigned version, bool keep_alive);

// Who a team socket belongs to.
struct socket_identity {
    std::string team_id, user_id, session_id;
};

// The identity of a socket upgrade ("/ws/team/<team>?token=..."), or its refusal.
std::expected<socket_identity, outcome> admit_socket(const http_request& req, service& svc, std::int64_t now);

// Handles one text frame of a team socket and gives the frames to answer on that socket
// (frames for others go through the hub).
std::vector<json> handle_frame(std::string_view text, service& svc, const socket_identity& who, std::int64_t now);

} // namespace svc
