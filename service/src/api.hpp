// What a handler gives back: an HTTP answer plus the frames the hub must push and the
// sockets it must close. Handlers never touch sockets themselves, so they stay pure
// functions of (request, state) and can be tested as tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace svc {

using json = nlohmann::json;

struct faults;

struct answer {
    unsigned status = 200;
    json body; // null: no content (204 when status is 200)
    // A raw answer (a media file) when `content_type` is set: `raw` is sent instead of `body`.
    std::string raw;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A frame for the sockets of one team; `users` empty means every socket of the team.
struct outbound {
    std::string team_id;
    std::vector<std::string> users;
    json frame;
    std::string except_user; // not sent to this user's sockets
    std::int64_t delay_ms = 0; // sent this much later (work the service finishes after answering)
};

// Sockets to close after their pending frames went out: those of a user in a team, or,
// when `session_id` is set, every socket opened with that session's tokens.
struct kick {
    std::string team_id;
    std::string user_id;
    std::string session_id;
};

struct outcome {
    answer ans;
    std::vector<outbound> frames;
    std::vector<kick> kicks;
    bool close_all_sockets = false;
};

inline outcome ok(json body) { return outcome{answer{200, std::move(body), {}, {}, {}}, {}, {}, false}; }
inline outcome no_content() { return outcome{answer{204, nullptr, {}, {}, {}}, {}, {}, false}; }
inline outcome fail(unsigned status, std::string code, std::string text) {
    return outcome{answer{status, json{{"error", std::move(text)}, {"code", std::move(code)}}, {}, {}, {}}, {}, {}, false};
}
inline bool failed(const outcome& o) { return o.ans.status >= 400; }

inline json frame(std::string type, json payload) { return json{{"type", std::move(type)}, {"payload", std::move(payload)}}; }

// A request as the handlers see it: already authenticated (user_id empty on public routes),
// path parameters bound and validated, body parsed (null when absent).
struct api_request {
    std::string method;
    std::vector<std::string> segments;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> params;
    json body;             // the parsed body of JSON routes
    std::string raw_body;  // the body of raw routes (uploads), as sent
    std::string content_type;
    std::string bearer;    // the access token presented, verified or not
    std::string user_id;
    std::string session_id;
    std::string peer;      // the client's address; empty for calls made by the control API
    std::int64_t now = 0;  // milliseconds since the epoch
    bool control = false;  // a privileged control-API call: lifts the owner and time rules of deletion
    faults* flt = nullptr; // the control API's switches, for handlers that honour one

    const std::string& param(const std::string& name) const { return params.at(name); }
};

} // namespace svc
