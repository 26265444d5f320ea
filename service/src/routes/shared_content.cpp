// What a conversation's members shared: its files (one entry per file, an album gives
// one per attachment) and its messages with a web link, newest first, paged backwards
// by message sequence number.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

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
    return page_query{*before, std::clamp<std::int64_t>(*limit, 1, max_page)};
}

// The messages older than the cursor, newest first.
template <class Fn> void newest_first(const channel& c, std::int64_t before, Fn&& visit) {
    auto end = before > 0 ? c.messages.lower_bound(before) : c.messages.end();
    for (auto it = std::make_reverse_iterator(end); it != c.messages.rend(); ++it)
        if (!visit(it->second)) return;
}

json file_entry(const state& st, const message& m, std::int64_t position, const json& f) {
    auto field = [&](const char* file_key, const char* item_key, json fallback) {
        const char* key = position < 0 ? file_key : item_key;
        return f.contains(key) ? f[key] : fallback;
    };
    json e{{"id", position < 0 ? m.id : f.value("id", m.id)},
           {"message_id", m.id},
           {"position", std::max<std::int64_t>(position, 0)},
           {"seq", m.seq},
           {"sender_id", m.sender_id},
           {"sender_name", display_name_of(st, m.sender_id)},
           {"file_name", field("file_name", "name", "")},
           {"file_size", field("file_size", "size", 0)},
           {"file_mime_type", field("file_mime_type", "mime_type", "")},
           {"file_url", field("file_url", "url", "")},
           {"created_at", iso_time(m.created_at)}};
    if (auto thumb = field("file_thumbnail_url", "thumbnail_url", nullptr); !thumb.is_null())
        e["file_thumbnail_url"] = thumb;
    return e;
}

// The entries of one message's files (none for text and voice messages).
json files_of(const state& st, const message& m) {
    json out = json::array();
    if (m.kind != "user") return out;
    if (m.media.contains("attachments")) {
        std::int64_t pos = 0;
        for (const auto& a : m.media["attachments"]) out.push_back(file_entry(st, m, pos++, a));
    } else if (m.media.contains("file_url")) {
        out.push_back(file_entry(st, m, -1, m.media));
    }
    return out;
}

outcome get_channel_files(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto page = read_page(req);
    if (!page) return page.error();
    json files = json::array();
    bool more = false;
    // Whole messages only: the next page starts below the last entry's sequence number,
    // so an album cut in two would lose its other files.
    newest_first(*path->c, page->before, [&](const message& m) {
        json entries = files_of(st, m);
        if (entries.empty()) return true;
        if (!files.empty() && static_cast<std::int64_t>(files.size() + entries.size()) > page->limit) {
            more = true;
            return false;
        }
        for (auto& e : entries) files.push_back(std::move(e));
        return true;
    });
    return ok(json{{"files", files}, {"has_more", more}});
}

outcome get_channel_links(const api_request& req, state& st, const config&) {
    auto path = require_channel(req, st, need::member);
    if (!path) return path.error();
    auto page = read_page(req);
    if (!page) return page.error();
    json links = json::array();
    bool more = false;
    newest_first(*path->c, page->before, [&](const message& m) {
        if (m.kind != "user" || m.link_url.empty()) return true;
        if (static_cast<std::int64_t>(links.size()) == page->limit) {
            more = true;
            return false;
        }
        json e{{"id", m.id},
               {"seq", m.seq},
               {"link_url", m.link_url},
               {"sender_name", display_name_of(st, m.sender_id)},
               {"created_at", iso_time(m.created_at)}};
        if (m.link_preview.is_object()) e["link_preview"] = m.link_preview;
        links.push_back(std::move(e));
        return true;
    });
    return ok(json{{"links", links}, {"has_more", more}});
}

} // namespace

std::span<const route> shared_content_routes() {
    static const route table[] = {
        {"GET", "teams/:t/channels/:c/files", get_channel_files},
        {"GET", "teams/:t/channels/:c/links", get_channel_links},
    };
    return table;
}

} // namespace svc::routes
