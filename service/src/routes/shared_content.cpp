// What a conversation's members shared: its messages with a web link, newest first,
// paged backwards by message sequence number. (Its files are listed with the folders.)
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// The first value applies when the request names no limit; the second caps what a request may ask
// for.
constexpr std::int64_t default_page = 30, max_page = 100;

struct page_query {
    std::int64_t before = 0; // 0: from the newest
    std::int64_t limit = default_page;
};

std::expected<page_query, outcome> read_page(const api_request& req) {
    auto before = query_int(req, "before_seq", 0);
    if (!before) return std::unexpected(before.error());
    auto limit = query_int(req, "limit", default_page);
    if (!limit) return std::unexpected(limit.error());
    // An out-of-range limit is adjusted, not refused: 0 becomes 1 and 500 becomes 100. At least
    // one row per page keeps paging moving.
    return page_query{*before, std::clamp<std::int64_t>(*limit, 1, max_page)};
}

// The messages older than the cursor, newest first.
template <class Fn> void newest_first(const channel& c, std::int64_t before, Fn&& visit) {
    // The cursor is exclusive and need not name an existing message. With sequence numbers 1 to 5
    // and before = 4, lower_bound stops at 4 and the reverse walk visits 3, 2, 1. This relies on
    // `messages` being ordered by sequence number.
    auto end = before > 0 ? c.messages.lower_bound(before) : c.messages.end();
    for (auto it = std::make_reverse_iterator(end); it != c.messages.rend(); ++it)
        if (!visit(it->second)) return;
}

outcome get_channel_links(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto page = read_page(req);
    if (!page) return page.error();
    json links = json::array();
    bool more = false;
    newest_first(*path->c, page->before, [&](const message& m) {
        // Returning true moves on to the next older message, so skipped messages do not use up the
        // limit.
        if (m.kind != "user" || m.link_url.empty()) return true;
        // The limit is tested only when a further match turns up, so has_more is exact: with a
        // limit of 30, exactly 30 links give false and a 31st gives true. The next page is asked
        // for with the `seq` of the last link returned as before_seq.
        if (static_cast<std::int64_t>(links.size()) == page->limit) {
            more = true;
            return false;
        }
        json e{{"id", m.id},
               {"seq", m.seq},
               {"link_url", m.link_url},
               {"sender_name", display_name_of(st, m.sender_id)},
               {"created_at", iso_time(m.created_at)}};
        // The key is left out unless the stored preview is an object, so clients must cope with a
        // link that has none.
        if (m.link_preview.is_object()) e["link_preview"] = m.link_preview;
        links.push_back(std::move(e));
        return true;
    });
    return ok(json{{"links", links}, {"has_more", more}});
}

} // namespace

std::span<const route> shared_content_routes() {
    static const route table[] = {
        {"GET", "teams/:t/channels/:c/links", get_channel_links},
    };
    return table;
}

} // namespace svc::routes
