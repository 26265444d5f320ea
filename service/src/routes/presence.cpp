// Who of the team is online, and when the others were last seen.
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

outcome get_presence(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json online = json::array();
    for (const auto& [uid, n] : st.online[tc->t->id])
        if (n > 0 && st.active_member(tc->t->id, uid)) online.push_back(uid);
    json seen = json::object();
    for (const auto& [uid, at] : st.last_seen[tc->t->id]) seen[uid] = iso_time(at);
    return ok(json{{"online", online}, {"last_seen", seen}});
}

} // namespace

std::span<const route> presence_routes() {
    static const route table[] = {
        {"GET", "teams/:t/presence", get_presence},
    };
    return table;
}

} // namespace svc::routes
