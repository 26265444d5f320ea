// REST dispatch: matches method and path against the one route table (the areas'
// tables of routes/routes.hpp), authenticates the bearer token, reads the body and
// calls the handler.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api.hpp"
#include "service.hpp"

namespace svc {

struct raw_request {
    std::string method;
    std::string target;
    std::string body;
    std::string authorization; // the Authorization header, as sent
    std::string content_type = {};
    std::string peer = {}; // the client's address
};

struct identity {
    std::string user_id, session_id;
};

// Checks an access token: form, signature, expiry, and that its session still exists.
std::expected<identity, outcome> authenticate(std::string_view token, const state& st, const config& cfg, std::int64_t now);

// The token of an "Authorization: Bearer <token>" header; empty otherwise.
std::string_view bearer_of(std::string_view authorization);

// What a request may bring, decided from its header before any of its body is read:
// the route's body limit, or a refusal when a route that takes large bodies is called
// without a valid token or from outside the path's team.
struct body_admission {
    std::size_t limit;
    std::optional<outcome> refusal;
    std::string user_id; // who sends a large body
};
body_admission admit_body(std::string_view method, std::string_view target, std::string_view authorization,
                          service& svc, std::int64_t now);

// Handles one REST request (not the control API, not the socket upgrade).
outcome handle_rest(raw_request req, service& svc, std::int64_t now);

// Runs a route as a given user without a token (the control API's "act" and the tests);
// `privileged` lifts the owner and time rules of deletion.
outcome dispatch_as(const std::string& method, const std::string& path, const json& body, const std::string& user_id,
                    service& svc, std::int64_t now, bool privileged);

} // namespace svc
