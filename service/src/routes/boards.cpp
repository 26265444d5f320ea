// Boards: so far only the (still empty) board-notification feed.
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

outcome get_board_notifications(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"items", json::array()}, {"has_more", false}, {"unread_count", 0}});
}

outcome board_notifications_count(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"unread_count", 0}});
}

} // namespace

std::span<const route> board_routes() {
    static const route table[] = {
        {"GET", "teams/:t/board-notifications", get_board_notifications},
        {"GET", "teams/:t/board-notifications/unread_count", board_notifications_count},
        {"POST", "teams/:t/board-notifications/read", board_notifications_count},
    };
    return table;
}

} // namespace svc::routes
