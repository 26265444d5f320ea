// REST dispatch: matches method and path against the route table, authenticates the
// bearer token, parses the JSON body and calls the handler.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "api.hpp"
#include "service.hpp"

namespace svc {

struct raw_request {
    std::string method;
    std::string target;
    std::string body;
    std::string authorization; // the Authorization header, as sent
};

struct identity {
    std::string user_id, session_id;
};

// Checks an access token: form, signature, expiry, and that its session still exists.
std::expected<identity, outcome> authenticate(std::string_view token, const state& st, const config& cfg, std::int64_t now);

// Handles one REST request (not the control API, not the socket upgrade).
outcome handle_rest(const raw_request& req, service& svc, std::int64_t now);

// Runs a route as a given user without a token (the control API's "act"); `privileged`
// lifts the owner and time rules of deletion.
outcome dispatch_as(const std::string& method, const std::string& path, const json& body, const std::string& user_id,
                    service& svc, std::int64_t now, bool privileged);

} // namespace svc
