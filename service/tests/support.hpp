// Helpers for the service tests: a state built from the fixture seed, calls through the
// router, and a running service process for the loopback tests.
#pragma once

#include <memory>
#include <string>

#include "api.hpp"
#include "hub.hpp"
#include "router.hpp"
#include "service.hpp"

namespace svc::test {

std::unique_ptr<service> make_service();

// A socket that takes every frame and drops it: an app that is connected.
struct null_socket : socket_sink {
    void send(std::shared_ptr<const std::string>) override {}
    void close_after_flush() override {}
};

// A REST call as the user (no token involved).
outcome call(service& s, const std::string& method, const std::string& path, const json& body, const std::string& user,
             std::int64_t now = 0);

// A REST request as the HTTP layer hands it over, with an access token when one is given.
outcome rest(service& s, const std::string& method, const std::string& target, std::string body,
             const std::string& token, std::int64_t now, std::string content_type = {}, std::string peer = {});

// Signs the user in through the sign-in routes and returns the LoginResult.
json sign_in(service& s, const std::string& user_id, std::int64_t now);

// A code of the fixture user's authenticator that signs in at `now`.
std::string code_for(const service& s, const std::string& user_id, std::int64_t now);

// The URL of a file stored for the team, as its upload would answer it (messages, avatars
// and cards take only such links).
std::string stored_file(service& s, const std::string& team_id, const std::string& name, const std::string& user = "owner");

// The error code of an answer ("" when it has none).
std::string code_of(const outcome& o);

// One row of a table of calls: who calls what, and the status and error code it answers.
struct call_case {
    const char* name;
    const char* user;
    const char* method;
    const char* path;
    json body;
    unsigned status;
    const char* code;
};

// The outcome of the row's call on a fresh service.
outcome call(const call_case& c);

} // namespace svc::test
