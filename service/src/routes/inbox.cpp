// The chat inbox feed: mentions of the user, reactions to the user's messages and
// replies in threads the user takes part in, newest first, paged by (event_at, cursor_id).
#include <algorithm>
#include <set>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Builds one page of a user's feed straight from the messages held in state; nothing is stored for
// the feed itself. The request is parsed into a feed_query, a channel_feed for each channel the
// user belongs to appends to one shared vector, and page_of sorts that vector and cuts the page.
// The item keeps event_at and cursor_id beside the JSON body because together they are both the
// sort key and the paging cursor. The page can be cut only after the last channel is read, since
// items of different channels interleave in time.
struct item {
    std::string event_at, cursor_id;
    json body;
};

struct feed_query {
    std::string kind; // empty or "all": every kind
    std::int64_t limit = 30;
    std::string before, before_id;
    bool wants(const char* k) const { return kind.empty() || kind == "all" || kind == k; }
};

std::expected<feed_query, outcome> read_query(const api_request& req) {
    feed_query q;
    q.kind = query_text(req, "kind");
    if (!q.kind.empty() && q.kind != "mention" && q.kind != "reaction" && q.kind != "thread_reply" && q.kind != "all")
        return std::unexpected(bad_request("kind must be mention, reaction or thread_reply"));
    if (req.query.contains("limit")) {
        auto l = parse_int(req.query.at("limit"));
        if (!l || *l < 1) return std::unexpected(bad_request("limit must be a positive integer"));
        // A large limit is lowered and not refused: 500 becomes 100, while 0 or a word gets the
        // error above.
        q.limit = std::min<std::int64_t>(*l, 100);
    }
    q.before = query_text(req, "before");
    q.before_id = query_text(req, "before_id");
    return q;
}

// Collects the feed items of one channel for the viewer.
class channel_feed {
public:
    // Fills my_threads_ in a full pass before collect runs, because the viewer may join a thread
    // after others have replied, and those earlier replies belong in the feed too. A reply by the
    // viewer adds its thread's root, and a top-level message adds its own id, so that answers to
    // it are found. The object keeps references to its arguments, so they must outlive it.
    channel_feed(const state& st, const channel& c, const channel_member& mine, const std::string& viewer,
                 const feed_query& q, std::vector<item>& out)
        : st_(st), c_(c), mine_(mine), me_(viewer), q_(q), out_(out) {
        for (const auto& [seq, m] : c.messages)
            if (m.sender_id == me_) my_threads_.insert(m.thread_root_id.empty() ? m.id : m.thread_root_id);
    }

    // The three tests are independent, so one message can give two items: a thread reply that also
    // mentions the viewer appears as "m-" and as "t-" plus its id. The prefixes keep their cursors
    // apart.
    void collect() {
        for (const auto& [seq, m] : c_.messages) {
            const bool unread = seq > mine_.last_read_seq;
            if (q_.wants("mention") && m.kind == "user" && m.sender_id != me_ && mentions_user(m, me_)) mention(m, unread);
            if (q_.wants("reaction") && m.sender_id == me_) reactions(m);
            if (q_.wants("thread_reply") && !m.thread_root_id.empty() && m.sender_id != me_ &&
                my_threads_.contains(m.thread_root_id))
                thread_reply(m, unread);
        }
    }

private:
    // The actor is whoever caused the event: for a reaction that is the person reacting, while
    // sender_name still names the message's author.
    json base(const message& m, const char* kind, std::string cursor, std::int64_t at, const std::string& actor) const {
        json j = preview_fields(m);
        j.update(json{{"message_id", m.id},
                      {"thread_root_id", m.thread_root_id.empty() ? json(nullptr) : json(m.thread_root_id)},
                      {"channel_id", c_.id},
                      {"is_direct", c_.kind == "direct"},
                      {"channel_name", c_.kind == "direct" ? display_name_of(st_, direct_peer(c_, me_)) : c_.name},
                      {"content", m.content},
                      {"sender_name", display_name_of(st_, m.sender_id)},
                      {"kind", kind},
                      {"cursor_id", std::move(cursor)},
                      {"event_at", iso_time(at)},
                      {"actor_id", actor},
                      {"actor_name", display_name_of(st_, actor)}});
        auto a = avatar_of(st_, c_.team_id, actor);
        j["actor_avatar_url"] = a ? json(*a) : json(nullptr);
        return j;
    }

    void push(json j) {
        // Both keys are copied out before j is moved into the item, as a moved-from body no longer
        // holds them.
        std::string at = j["event_at"], cursor = j["cursor_id"];
        out_.push_back(item{std::move(at), std::move(cursor), std::move(j)});
    }

    void mention(const message& m, bool unread) {
        json j = base(m, "mention", "m-" + m.id, m.created_at, m.sender_id);
        j["is_unread"] = unread;
        j["mentions"] = render_message(st_, c_, m, me_)["mentions"];
        push(std::move(j));
    }

    void reactions(const message& m) {
        for (const auto& r : m.reactions) {
            if (r.user_id == me_) continue;
            // One cursor per message and user is enough, since set_reaction keeps at most one
            // reaction of a user on a message.
            json j = base(m, "reaction", "r-" + m.id + "-" + r.user_id, r.at, r.user_id);
            // Judged by time and not by seq, because a new reaction can land on a message the
            // viewer read long ago.
            j["is_unread"] = r.at > mine_.read_at;
            j["emoji"] = r.emoji;
            push(std::move(j));
        }
    }

    void thread_reply(const message& m, bool unread) {
        json j = base(m, "thread_reply", "t-" + m.id, m.created_at, m.sender_id);
        j["is_unread"] = unread;
        push(std::move(j));
    }

    const state& st_;
    const channel& c_;
    const channel_member& mine_;
    const std::string& me_;
    const feed_query& q_;
    std::vector<item>& out_;
    std::set<std::string> my_threads_;
};

// Newest first; the page after the cursor.
json page_of(std::vector<item>& items, const feed_query& q) {
    std::sort(items.begin(), items.end(), [](const item& a, const item& b) {
        // The cursor id breaks ties, so items of the same instant keep one order from request to
        // request and the cursor can point between them.
        return a.event_at != b.event_at ? a.event_at > b.event_at : a.cursor_id > b.cursor_id;
    });
    json out = json::array();
    bool has_more = false;
    for (auto& it : items) {
        // Skips everything up to and including the cursor. With before_id "m-5", items at that
        // same instant called "r-9" and "m-5" are passed over and "m-3" is the first one kept.
        if (!q.before.empty() && (it.event_at > q.before || (it.event_at == q.before && it.cursor_id >= q.before_id)))
            continue;
        // Reached only when a further item exists beyond a full page, so has_more is exact and a
        // feed that ends on the limit reports false.
        if (static_cast<std::int64_t>(out.size()) == q.limit) {
            has_more = true;
            break;
        }
        out.push_back(std::move(it.body));
    }
    return json{{"items", out}, {"has_more", has_more}};
}

outcome get_mentions(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    auto q = read_query(req);
    if (!q) return q.error();
    std::vector<item> items;
    for (const auto& cid : tc->t->channel_order) {
        const auto& c = st.channels.at(cid);
        auto mine = c.members.find(req.user_id);
        if (mine != c.members.end()) channel_feed(st, c, mine->second, req.user_id, *q, items).collect();
    }
    return ok(page_of(items, *q));
}

} // namespace

std::span<const route> inbox_routes() {
    static const route table[] = {
        {"GET", "teams/:t/mentions", get_mentions},
    };
    return table;
}

} // namespace svc::routes
