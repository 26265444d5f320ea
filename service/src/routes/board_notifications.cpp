// The board-notification feed: each user's own items in a team, newest first, paged by
// (created_at, id); the unread count; marking items read by id, by card or all at once.
// A change of a feed is announced to its owner with "board_notifications_changed".
#include <algorithm>
#include <array>
#include <set>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// A request without a limit gets 30 items. A limit above page_max is accepted but cut, so
// limit=500 answers with at most 100 items, while a limit below 1 is refused.
constexpr std::int64_t page_default = 30;
constexpr std::int64_t page_max = 100;
// A longer list is refused as a whole, never cut, so the caller is not left with some of the ids
// silently unmarked.
constexpr std::size_t read_ids_max = 1000;

// add_board_notification drops an item whose kind is not listed here and only returns false, so a
// kind newly used by the board routes has to be added to this list too.
constexpr std::array<std::string_view, 7> kinds = {
    "board_card_assigned", "board_card_moved",     "board_card_edited",    "board_card_created",
    "board_card_deleted",  "board_card_commented", "board_card_mentioned",
};

// The frame names only the owner and carries no item: new items and read marks send the same one,
// and the client has to fetch the feed again to see what changed.
outbound changed_frame(const std::string& team_id, const std::string& user_id) {
    return outbound{team_id, {user_id}, json{{"type", "board_notifications_changed"}, {"payload", {{"user_id", user_id}}}}, {}};
}

json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// The actor is looked up at read time, so name, avatar and is_active are current, while board_name
// and card_title are the texts stored with the item. An item without an actor_id gets a null
// actor.
json render(const state& st, const board_notification& n) {
    json actor = nullptr;
    if (!n.actor_id.empty()) {
        auto avatar = avatar_of(st, n.team_id, n.actor_id);
        actor = json{{"id", n.actor_id},
                     {"display_name", display_name_of(st, n.actor_id)},
                     {"avatar_url", avatar ? json(*avatar) : json(nullptr)},
                     {"is_active", st.active_member(n.team_id, n.actor_id) != nullptr}};
    }
    return json{{"id", n.id},
                {"kind", n.kind},
                {"actor", actor},
                {"board_id", n.board_id},
                {"board_name", n.board_name},
                {"card_id", n.card_id},
                {"card_title", n.card_title},
                {"comment_id", text_or_null(n.comment_id)},
                {"snippet", text_or_null(n.snippet)},
                {"created_at", iso_time(n.created_at)},
                {"is_unread", n.unread}};
}

// The caller's items in the path's team, newest first; ties by id, also newest first.
struct feed_item {
    // Kept as the text that render sends, because the client returns that text as its cursor and
    // the two must compare equal.
    std::string created_at;
    // Points into st.board_notifications, so the list must not grow or shrink while feed items are
    // in use.
    board_notification* n;
};

// Scans the notifications of all teams and users, then sorts the matches. Ordering by the
// formatted time, not the raw number, keeps the sort in step with the cursor test in get_feed.
std::vector<feed_item> feed_of(state& st, const std::string& team_id, const std::string& user_id) {
    std::vector<feed_item> items;
    for (auto& n : st.board_notifications)
        if (n.team_id == team_id && n.user_id == user_id) items.push_back(feed_item{iso_time(n.created_at), &n});
    std::sort(items.begin(), items.end(), [](const feed_item& a, const feed_item& b) {
        return a.created_at != b.created_at ? a.created_at > b.created_at : a.n->id > b.n->id;
    });
    return items;
}

std::int64_t unread_count(const state& st, const std::string& team_id, const std::string& user_id) {
    return std::ranges::count_if(st.board_notifications, [&](const board_notification& n) {
        return n.team_id == team_id && n.user_id == user_id && n.unread;
    });
}

outcome get_feed(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto limit = query_int(req, "limit", page_default);
    if (!limit) return limit.error();
    if (*limit < 1) return bad_request("limit must be a positive integer");
    const std::string before = query_text(req, "before");
    const std::string before_id = query_text(req, "before_id");
    // An id only breaks a tie between items of the same time, so alone it marks no place in the
    // feed.
    if (!before_id.empty() && before.empty()) return bad_request("before_id needs before");

    json items = json::array();
    bool has_more = false;
    // With items (T2, bn9), (T2, bn5), (T1, bn7), before=T2 and before_id=bn9 continues at bn5.
    // With before=T2 alone both T2 items are skipped and the page starts at bn7.
    for (const auto& item : feed_of(st, tc->t->id, req.user_id)) {
        // The cursor is the last item the client holds: only what sorts after it.
        if (!before.empty() &&
            (item.created_at > before || (item.created_at == before && (before_id.empty() || item.n->id >= before_id))))
            continue;
        // Tested before adding, so has_more is set only when a further item really exists: exactly
        // 30 remaining items with limit 30 give false.
        if (static_cast<std::int64_t>(items.size()) == std::min(*limit, page_max)) {
            has_more = true;
            break;
        }
        items.push_back(render(st, *item.n));
    }
    return ok(json{{"items", items}, {"has_more", has_more}, {"unread_count", unread_count(st, tc->t->id, req.user_id)}});
}

outcome get_unread_count(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    return ok(json{{"unread_count", unread_count(st, tc->t->id, req.user_id)}});
}

// {ids} marks those items, {card_id} the items of that card, neither marks every item.
outcome post_read(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    if (!req.body.is_null() && !req.body.is_object()) return bad_request("body must be an object");
    reader r{req.body};
    auto card = r.text("card_id");
    if (auto bad = r.mistyped()) return *bad;
    // An absent list and an empty one differ: without ids the filter is off, while an empty set
    // matches nothing and marks nothing.
    std::optional<std::set<std::string>> ids;
    if (r.has("ids")) {
        const auto& list = req.body["ids"];
        if (!list.is_array() || list.size() > read_ids_max) return bad_request("ids must be a list of ids");
        ids.emplace();
        for (const auto& id : list) {
            if (!id.is_string() || !valid_id(id.get<std::string>())) return fail(400, "invalid_id", "invalid id");
            ids->insert(id.get<std::string>());
        }
    }
    if (card && !valid_id(*card)) return fail(400, "invalid_id", "card_id must be an id");

    bool changed = false;
    for (auto& n : st.board_notifications) {
        // Items already read are passed over, so repeating a request leaves changed false and
        // sends no frame.
        if (n.team_id != tc->t->id || n.user_id != req.user_id || !n.unread) continue;
        // With both ids and card_id given, an item must match both.
        if (ids && !ids->contains(n.id)) continue;
        if (card && n.card_id != *card) continue;
        n.unread = false;
        changed = true;
    }
    outcome out = ok(json{{"unread_count", unread_count(st, tc->t->id, req.user_id)}});
    // The user's other devices refresh their feed.
    if (changed) out.frames.push_back(changed_frame(tc->t->id, req.user_id));
    return out;
}

} // namespace

// Returns false, with neither state nor answer touched, when the receiver is not active in the
// team or the kind is unknown. Otherwise the item gets a new id and starts unread, whatever the
// caller had set.
bool add_board_notification(state& st, outcome& out, board_notification item, std::int64_t now) {
    if (!st.active_member(item.team_id, item.user_id)) return false;
    if (std::ranges::find(kinds, item.kind) == kinds.end()) return false;
    item.id = st.new_id("bn");
    // A time set by the caller is kept; zero means none was given.
    if (item.created_at == 0) item.created_at = now;
    item.unread = true;
    // Built before the item is moved into the list, since the move may empty its strings.
    out.frames.push_back(changed_frame(item.team_id, item.user_id));
    st.board_notifications.push_back(std::move(item));
    return true;
}

// The table is static because the returned span only refers to it.
std::span<const route> board_notification_routes() {
    static const route table[] = {
        {"GET", "teams/:t/board-notifications", get_feed},
        {"GET", "teams/:t/board-notifications/unread_count", get_unread_count},
        {"POST", "teams/:t/board-notifications/read", post_read},
    };
    return table;
}

} // namespace svc::routes
