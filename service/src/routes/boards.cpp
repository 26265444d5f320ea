// Boards: the team's kanban boards, their members, columns, cards, card order,
// comments and activity. Only a board's members learn that it exists (others get
// 404); its creator alone renames or deletes it and manages its members; a comment is
// changed only by its author. Every change tells the board's members with
// "board_changed", membership changes with "board_membership_changed", comment
// changes with "board_card_comments_changed", and card activity lands in the feeds of
// the people who follow the card.
#include <algorithm>
#include <set>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Limits answered with 409: a full board or column. Texts are counted in code points
// of the trimmed text.
constexpr std::size_t board_columns_max = 50;
// Counts the active cards of one column; archived ones do not use up room, which is why restoring
// a card checks this limit again.
constexpr std::size_t column_cards_max = 200;
// Counts all boards of the team, including those the caller is not on and cannot see.
constexpr std::size_t team_boards_max = 200;
constexpr std::size_t card_comments_max = 500;
constexpr std::size_t name_max = 60;
constexpr std::size_t title_max = 200;
constexpr std::size_t notes_max = 4000;
constexpr std::size_t comment_max = 2000;
// The refusal text in card_files spells this number out, so the two have to change together.
constexpr std::size_t card_files_max = 10;
constexpr std::size_t assignees_max = 50;
// Bounds each list read by id_list; for assignees the lower assignees_max is checked afterwards.
constexpr std::size_t order_ids_max = 1000;
constexpr std::size_t search_hits_max = 20;
// In bytes, unlike the text limits above, which count code points.
constexpr std::size_t snippet_bytes = 280;

outcome limit_full(const char* what) { return fail(409, "conflict", what); }

// ---- finding things ------------------------------------------------------------------

struct board_ctx {
    // The pointer leads into st.boards, so it is good only until that board is erased. A board_ctx
    // returned by require_board has it set.
    team_ctx tc;
    board* b = nullptr;
};

// Whether the board is one of the team's and the user is on it: boards the caller is
// not on do not exist for them.
bool shared_with(const board& b, const std::string& team_id, const std::string& user) {
    return b.team_id == team_id && b.has_member(user);
}

// An unknown board, a board of another team and one the caller is not on all give the same 404, so
// the answer does not reveal that the board exists.
std::expected<board_ctx, outcome> require_board(const api_request& req, state& st) {
    auto tc = require_team(req, st);
    if (!tc) return std::unexpected(tc.error());
    auto it = st.boards.find(req.param("b"));
    if (it == st.boards.end() || !shared_with(it->second, tc->t->id, req.user_id)) return std::unexpected(not_found("board"));
    return board_ctx{*tc, &it->second};
}

// Returns null when the id is not in this list. The pointer leads into the vector, so adding,
// removing or sorting columns makes it stale.
board_column* find_column(std::vector<board_column>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const board_column& c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// Where a card is: its column, the list holding it (active or archived cards), its index.
struct card_ref {
    // The column is set even for an archived card, since archived cards stay with their column and
    // are restored into it.
    board_column* col = nullptr;
    std::vector<board_card>* list = nullptr;
    std::size_t index = 0;
    bool column_archived = false;
    // Looks the card up by index on each call. Once a card has been erased from the list, the same
    // ref may name its neighbour or lie past the end.
    board_card& card() const { return (*list)[index]; }
    // Speaks of the card only: a card in the active list of an archived column still counts as
    // active here. Code that needs a card visible on the board has to test column_archived as
    // well.
    bool active() const { return list == &col->cards; }
};

// Searches active columns before archived ones and, within a column, active cards before archived
// ones. The result holds pointers and an index, so it has to be looked up again after cards or
// columns move.
std::optional<card_ref> find_card(board& b, const std::string& card_id) {
    for (auto* cols : {&b.columns, &b.archived_columns})
        for (auto& col : *cols)
            for (auto* list : {&col.cards, &col.archived_cards})
                for (std::size_t i = 0; i < list->size(); ++i)
                    if ((*list)[i].id == card_id) return card_ref{&col, list, i, cols == &b.archived_columns};
    return std::nullopt;
}

// The path's board (as require_board) and card (":k"), active or archived.
struct card_ctx {
    board& b;
    card_ref ref;
};

// The board is checked first, so a caller who is not on it gets the board's 404 and learns nothing
// about the card.
std::expected<card_ctx, outcome> require_card(const api_request& req, state& st) {
    auto bc = require_board(req, st);
    if (!bc) return std::unexpected(bc.error());
    auto ref = find_card(*bc->b, req.param("k"));
    if (!ref) return std::unexpected(not_found("card"));
    return card_ctx{*bc->b, *ref};
}

// ---- who may call a route -------------------------------------------------------------
// The route table wraps each handler in its check: the handler runs only once the
// check passed, and gets the board (and card) it found.

using board_handler = outcome (*)(const api_request&, state&, board&);
using card_handler = outcome (*)(const api_request&, state&, board&, card_ref&);

// A refusal text as a template argument.
template <std::size_t N> struct refusal {
    // N includes the closing zero of the literal, so text can be used as an ordinary C string. The
    // member is public because a class used as a template argument may have no private data.
    char text[N];
    constexpr refusal(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Any member of the board.
template <board_handler Fn> outcome for_members(const api_request& req, state& st, const config&) {
    auto bc = require_board(req, st);
    if (!bc) return bc.error();
    return Fn(req, st, *bc->b);
}

// The board's owner (its creator); other members are refused with `Why`.
template <board_handler Fn, refusal Why> outcome for_owner(const api_request& req, state& st, const config&) {
    auto bc = require_board(req, st);
    if (!bc) return bc.error();
    if (bc->b->created_by != req.user_id) return forbidden(Why.text);
    return Fn(req, st, *bc->b);
}

// Any member of the board, about the path's card.
template <card_handler Fn> outcome on_card(const api_request& req, state& st, const config&) {
    auto cc = require_card(req, st);
    if (!cc) return cc.error();
    return Fn(req, st, cc->b, cc->ref);
}

// ---- reading the body ----------------------------------------------------------------

// The trimmed text of `key`, between 1 (or 0 when `optional_empty`) and `max` code points.
std::expected<std::string, outcome> bounded_text(reader& r, const char* key, std::size_t max, bool required = true) {
    auto v = r.text(key);
    if (auto bad = r.mistyped()) return std::unexpected(*bad);
    if (!v) {
        if (required) return std::unexpected(bad_request(std::string(key) + " is required"));
        return std::string();
    }
    std::string t = trim(*v);
    auto n = code_points(t);
    if (!n) return std::unexpected(bad_request(std::string(key) + " is not valid UTF-8"));
    // A text of blanks only is empty after trimming and is refused as if it were missing.
    if (required && *n == 0) return std::unexpected(bad_request(std::string(key) + " is required"));
    if (*n > max) return std::unexpected(bad_request(std::string(key) + " is too long"));
    return t;
}

// Mentions of board members inside `text`: {kind "user", user_id, start_offset, length}.
std::expected<json, outcome> board_mentions(const json& list, const board& b, const state& st, const std::string& text) {
    json out = json::array();
    // A missing list reaches this point as null and means no mentions.
    if (list.is_null()) return out;
    if (!list.is_array() || list.size() > 100) return std::unexpected(bad_request("mentions must be a list"));
    // Offsets are counted in UTF-16 units of the text as stored. In "hi @Ann", which has 7, start
    // 3 with length 4 ends exactly at 7 and passes, while start 4 with length 4 is refused. If the
    // length cannot be computed it counts as 0, which leaves no room for a mention.
    const auto units = static_cast<std::int64_t>(utf16_length(text).value_or(0));
    for (const auto& m : list) {
        if (!m.is_object() || m.value("kind", json()) != "user") return std::unexpected(bad_request("mentions name users"));
        const json& uid = m.contains("user_id") ? m["user_id"] : json();
        const json& start = m.contains("start_offset") ? m["start_offset"] : json();
        const json& len = m.contains("length") ? m["length"] : json();
        if (!uid.is_string() || !valid_id(uid.get<std::string>()) || !start.is_number_integer() || !len.is_number_integer())
            return std::unexpected(bad_request("mention fields have the wrong type"));
        const auto s = start.get<std::int64_t>(), l = len.get<std::int64_t>();
        if (s < 0 || l < 1 || s + l > units) return std::unexpected(bad_request("mention lies outside the text"));
        const auto user = uid.get<std::string>();
        // Being on the board is not enough: a member who is no longer active in the team cannot be
        // mentioned.
        if (!b.has_member(user) || !st.active_member(b.team_id, user))
            return std::unexpected(bad_request("mentioned user is not on the board"));
        // Built afresh from the checked fields, so anything else the client put into a mention is
        // dropped.
        out.push_back({{"kind", "user"}, {"user_id", user}, {"start_offset", s}, {"length", l}});
    }
    return out;
}

// Turns the client's list into the one stored on the card. The first bad entry refuses the whole
// list, so a card never gets half of it. Each stored file has the same set of keys, with null for
// an optional one that was not sent, and unknown keys are left out.
std::expected<json, outcome> card_files(const json& list, const state& st, const std::string& team_id) {
    if (!list.is_array()) return std::unexpected(bad_request("attachments must be a list"));
    if (list.size() > card_files_max) return std::unexpected(bad_request("a card holds at most 10 files"));
    json out = json::array();
    for (const auto& a : list) {
        if (!a.is_object()) return std::unexpected(bad_request("attachments must be objects"));
        // Gives an empty string for a missing key as well as for a wrong type. The contains test
        // must come first, because reading a missing key of a const json object is undefined.
        auto text_of = [&](const char* k) { return a.contains(k) && a[k].is_string() ? a[k].get<std::string>() : std::string(); };
        const std::string url = text_of("url"), name = text_of("name"), mime = text_of("mime_type");
        if (!valid_link(url) || name.empty() || name.size() > 255 || mime.size() > 255 || !a.contains("size") ||
            !a["size"].is_number_integer() || a["size"].get<std::int64_t>() < 0)
            return std::unexpected(bad_request("an attachment needs url, name, size and mime_type"));
        // A well-formed link is not enough; the file also has to pass own_media for this board's
        // team, and so does the thumbnail below.
        if (!own_media(st, team_id, url)) return std::unexpected(bad_request("an attachment must be a file of this team"));
        json file{{"url", url}, {"name", utf8_sanitize(name)}, {"size", a["size"]}, {"mime_type", utf8_sanitize(mime)}};
        // value() supplies null for a missing key, so a missing thumbnail and an explicit null are
        // treated alike.
        const json thumb = a.value("thumbnail_url", json());
        if (!thumb.is_null() && (!thumb.is_string() || !own_media(st, team_id, thumb.get<std::string>())))
            return std::unexpected(bad_request("thumbnail_url must be a file of this team"));
        file["thumbnail_url"] = thumb;
        for (const char* k : {"width", "height"}) {
            const json v = a.value(k, json());
            if (!v.is_null() && (!v.is_number_integer() || v.get<std::int64_t>() < 0))
                return std::unexpected(bad_request(std::string(k) + " must be a number"));
            file[k] = v;
        }
        const json hash = a.value("blur_hash", json());
        if (!hash.is_null() && (!hash.is_string() || hash.get<std::string>().size() > 200))
            return std::unexpected(bad_request("blur_hash must be short text"));
        file["blur_hash"] = hash;
        out.push_back(std::move(file));
    }
    return out;
}

// A list of distinct ids under `key`.
std::expected<std::vector<std::string>, outcome> id_list(const json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_array())
        return std::unexpected(bad_request(std::string(key) + " must be a list of ids"));
    const auto& list = body[key];
    if (list.size() > order_ids_max) return std::unexpected(bad_request(std::string(key) + " is too long"));
    std::vector<std::string> ids;
    // Serves only to find repeats; the vector holds the order.
    std::set<std::string> seen;
    for (const auto& v : list) {
        if (!v.is_string() || !valid_id(v.get<std::string>())) return std::unexpected(fail(400, "invalid_id", "invalid id"));
        if (!seen.insert(v.get<std::string>()).second) return std::unexpected(bad_request("an id is listed twice"));
        ids.push_back(v.get<std::string>());
    }
    return ids;
}

// ---- telling people ------------------------------------------------------------------

std::vector<std::string> audience(const state& st, const board& b) {
    std::vector<std::string> out;
    for (const auto& id : b.member_order)
        if (st.active_member(b.team_id, id)) out.push_back(id);
    return out;
}

// Only queues the frame on the outcome. Frames keep the order in which they were queued, so a
// handler's sequence of calls is the sequence its receivers are meant to see.
void tell(outcome& out, const std::string& team_id, std::vector<std::string> users, json f) {
    // An empty user list would reach the whole team.
    if (!users.empty()) out.frames.push_back(outbound{team_id, std::move(users), std::move(f), {}});
}

// The board changed: its time moves on and its members get the new document, which
// is returned for the caller's answer.
json changed(state& st, outcome& out, board& b, std::int64_t now) {
    b.updated_at = now;
    json doc = render_board(st, b);
    tell(out, b.team_id, audience(st, b), frame("board_changed", {{"board_id", b.id}, {"board", doc}}));
    return doc;
}

// Expects member_order to be up to date already. Somebody just removed is therefore no longer in
// the audience and has to be passed in `extra`; a user found in both is told once.
void membership_changed(const state& st, outcome& out, const board& b, const std::string& user_id, const char* action,
                        std::vector<std::string> extra = {}) {
    auto users = audience(st, b);
    for (auto& u : extra)
        if (std::find(users.begin(), users.end(), u) == users.end()) users.push_back(std::move(u));
    tell(out, b.team_id, std::move(users),
         frame("board_membership_changed", {{"board_id", b.id}, {"user_id", user_id}, {"action", action}}));
}

// Appends to the card's history, oldest first. `subject` is the user that an assignment concerns,
// `from` and `to` hold the old and new title or column name, and the file events put their count
// into `to`. The card need not be in a column yet.
void add_event(state& st, board_card& k, const char* kind, const std::string& actor, std::int64_t now,
               std::string subject = {}, std::string from = {}, std::string to = {}) {
    k.events.push_back(card_event{st.new_id("ev"), kind, actor, std::move(subject), std::move(from), std::move(to), now});
}

// The people who follow a card: who made it, who is assigned, who commented.
std::vector<std::string> followers(const board_card& k) {
    std::vector<std::string> out;
    auto add = [&](const std::string& id) {
        if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    add(k.created_by);
    for (const auto& a : k.assignees) add(a);
    for (const auto& c : k.comments) add(c.author_id);
    return out;
}

// `kind` has to be one of those accepted by add_board_notification. An empty comment_id or snippet
// is shown as null in the feed.
struct notice {
    const char* kind;
    std::string comment_id, snippet;
};

// A feed item for each listed board member other than the actor.
void notify(state& st, outcome& out, const board& b, const board_card& k, const std::string& actor,
            const std::vector<std::string>& users, const notice& n, std::int64_t now) {
    for (const auto& u : users) {
        // Covers the follower and mention lists, which may contain the actor or people who have
        // left the board.
        if (u == actor || !b.has_member(u)) continue;
        board_notification item;
        item.team_id = b.team_id;
        item.user_id = u;
        item.kind = n.kind;
        item.actor_id = actor;
        item.board_id = b.id;
        // The board's name and the card's title are copied into the item, so it stays readable
        // after the card or board is deleted, and keeps the old name after a rename.
        item.board_name = b.name;
        item.card_id = k.id;
        item.card_title = k.title;
        item.comment_id = n.comment_id;
        item.snippet = utf8_truncate(n.snippet, snippet_bytes);
        // The result is not used: for a member who is not active in the team the call adds
        // nothing, and the rest of the list goes on.
        add_board_notification(st, out, std::move(item), now);
    }
}

// Someone mentioned twice in one text is listed once and so gets one feed item.
std::vector<std::string> mentioned_users(const json& mentions) {
    std::vector<std::string> out;
    for (const auto& m : mentions) {
        auto id = m.value("user_id", "");
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

// The answer for reads and for requests that changed nothing: no frame is queued and updated_at
// stays as it is.
outcome board_answer(const state& st, const board& b) { return ok(json{{"board", render_board(st, b)}}); }

// The board changed: the caller gets the new document, the members are told.
outcome changed_answer(state& st, board& b, std::int64_t now) {
    outcome out = ok(nullptr);
    out.ans.body = json{{"board", changed(st, out, b, now)}};
    return out;
}

// ---- boards --------------------------------------------------------------------------

outcome list_boards(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    json list = json::array();
    for (const auto& id : st.board_order) {
        // board_order and boards must hold the same ids, since at() throws for an id without a
        // board. create_board and delete_board update both.
        const auto& b = st.boards.at(id);
        if (shared_with(b, tc->t->id, req.user_id)) list.push_back(render_board_summary(st, b, req.user_id));
    }
    return ok(json{{"boards", std::move(list)}});
}

// Looks only at active cards in active columns of boards the caller is on. Hits come in board,
// column and card order with no ranking, and an empty query matches every title.
outcome search_cards(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    const std::string q = ascii_lower(trim(query_text(req, "q")));
    json hits = json::array();
    for (const auto& id : st.board_order) {
        const auto& b = st.boards.at(id);
        if (!shared_with(b, tc->t->id, req.user_id)) continue;
        for (const auto& col : b.columns)
            for (const auto& k : col.cards) {
                // Ends all the loops at once when 20 hits are collected, so cards further down are
                // not looked at even if they would match better.
                if (hits.size() == search_hits_max) return ok(json{{"cards", std::move(hits)}});
                if (ascii_lower(k.title).find(q) == std::string::npos) continue;
                hits.push_back({{"id", k.id}, {"title", k.title}, {"board_name", b.name}, {"column_name", col.name}});
            }
    }
    return ok(json{{"cards", std::move(hits)}});
}

outcome create_board(const api_request& req, state& st, const config&) {
    auto tc = require_team(req, st);
    if (!tc) return tc.error();
    reader r{req.body};
    auto name = bounded_text(r, "name", name_max);
    if (!name) return name.error();
    // Counted over all boards on each call. At 199 boards one more can be made; at 200 the request
    // is refused.
    const auto count = std::count_if(st.boards.begin(), st.boards.end(), [&](const auto& e) { return e.second.team_id == tc->t->id; });
    if (static_cast<std::size_t>(count) >= team_boards_max) return limit_full("the team has too many boards");
    board b;
    b.id = st.new_id("b");
    b.team_id = tc->t->id;
    b.name = *name;
    b.created_by = req.user_id;
    b.updated_at = req.now;
    b.member_order.push_back(req.user_id);
    // The id is recorded here because the next statement moves the board away; from then on only
    // `made` may be used.
    st.board_order.push_back(b.id);
    auto& made = st.boards.emplace(b.id, std::move(b)).first->second;
    outcome out = board_answer(st, made);
    // The creator's other devices list it too.
    membership_changed(st, out, made, req.user_id, "added");
    return out;
}

outcome get_board(const api_request&, state& st, board& b) {
    return board_answer(st, b);
}

// Feed items written earlier keep the old name, since they hold a copy of it.
outcome rename_board(const api_request& req, state& st, board& b) {
    reader r{req.body};
    auto name = bounded_text(r, "name", name_max);
    if (!name) return name.error();
    b.name = *name;
    return changed_answer(st, b, req.now);
}

outcome delete_board(const api_request&, state& st, board& b) {
    // Copied because b refers to the entry erased below, and the id is still needed to take the
    // board out of board_order.
    const std::string id = b.id;
    outcome out = no_content();
    // Has to come before the erase, while the member list can still be read. The null board tells
    // clients to drop it. Feed items about its cards are left in place.
    tell(out, b.team_id, audience(st, b), frame("board_changed", {{"board_id", id}, {"board", nullptr}}));
    st.boards.erase(id);
    std::erase(st.board_order, id);
    return out;
}

// Serves both PUT and DELETE. A star belongs to one user, so it queues no frame and does not move
// the board's updated_at.
outcome set_star(const api_request& req, state&, board& b) {
    if (req.method == "PUT") {
        // try_emplace leaves an existing star alone: starring at 10:00 and again at 11:00 answers
        // 10:00 both times.
        auto [it, added] = b.stars.try_emplace(req.user_id, req.now);
        return ok(json{{"starred_at", iso_time(it->second)}});
    }
    b.stars.erase(req.user_id);
    return ok(json{{"starred_at", nullptr}});
}

// ---- members -------------------------------------------------------------------------

json members_of(const state& st, const board& b) {
    json list = json::array();
    for (const auto& id : audience(st, b)) {
        auto avatar = avatar_of(st, b.team_id, id);
        list.push_back({{"user_id", id}, {"display_name", display_name_of(st, id)}, {"avatar_url", avatar ? json(*avatar) : json(nullptr)}});
    }
    return list;
}

outcome get_members(const api_request&, state& st, board& b) {
    return ok(json{{"members", members_of(st, b)}});
}

outcome add_member(const api_request& req, state& st, board& b) {
    reader r{req.body};
    auto user = r.text("user_id");
    if (auto bad = r.mistyped()) return *bad;
    if (!user || !valid_id(*user)) return fail(400, "invalid_id", "user_id must be an id");
    // A person joins the team first and the board second; this is also what lets audience reach
    // them.
    if (!st.active_member(b.team_id, *user)) return bad_request("that person is not in the team");
    outcome out = ok(nullptr);
    // Adding somebody who is already on the board tells no one and still answers with the list, so
    // a repeated request does no harm.
    if (!b.has_member(*user)) {
        b.member_order.push_back(*user);
        membership_changed(st, out, b, *user, "added");
    }
    out.ans.body = json{{"members", members_of(st, b)}};
    return out;
}

outcome remove_member(const api_request& req, state& st, board& b) {
    const std::string& user = req.param("u");
    // The owner must stay a member: every route of the board goes through require_board, so
    // without this nobody could rename the board, delete it or manage its members.
    if (user == b.created_by) return bad_request("the owner cannot leave the board");
    if (!b.has_member(user)) return not_found("board member");
    std::erase(b.member_order, user);
    // The star goes too, so somebody added again later starts without one. Their cards, comments
    // and assignments are not touched here.
    b.stars.erase(user);
    outcome out = no_content();
    // The removed user is passed separately because audience no longer contains them.
    membership_changed(st, out, b, user, "removed", {user});
    // The board is no longer shared with them.
    tell(out, b.team_id, {user}, frame("board_changed", {{"board_id", b.id}, {"board", nullptr}}));
    return out;
}

// ---- columns -------------------------------------------------------------------------

outcome add_column(const api_request& req, state& st, board& b) {
    reader r{req.body};
    auto name = bounded_text(r, "name", name_max);
    if (!name) return name.error();
    auto position = r.integer("position");
    if (auto bad = r.mistyped()) return *bad;
    if (b.columns.size() >= board_columns_max) return limit_full("the board holds as many columns as it can");
    board_column col;
    col.id = st.new_id("col");
    col.name = *name;
    // A position outside the list is pulled to the nearest end. With 3 columns, 9 becomes 3, -2
    // becomes 0, and no position at all appends at 3.
    const auto at = std::clamp<std::int64_t>(position.value_or(static_cast<std::int64_t>(b.columns.size())), 0,
                                             static_cast<std::int64_t>(b.columns.size()));
    b.columns.insert(b.columns.begin() + at, std::move(col));
    return changed_answer(st, b, req.now);
}

// Does one thing per request: when a name is given, the column is renamed and `archived` is
// ignored. Renaming works on archived columns too, and neither path touches the cards inside.
outcome patch_column(const api_request& req, state& st, board& b) {
    reader r{req.body};
    auto archived = r.boolean("archived");
    if (auto bad = r.mistyped()) return *bad;
    const std::string& id = req.param("c");
    if (r.has("name")) {
        auto name = bounded_text(r, "name", name_max);
        if (!name) return name.error();
        auto* col = find_column(b.columns, id);
        if (!col) col = find_column(b.archived_columns, id);
        if (!col) return not_found("column");
        col->name = *name;
    } else if (archived) {
        auto& from = *archived ? b.columns : b.archived_columns;
        auto& to = *archived ? b.archived_columns : b.columns;
        auto it = std::find_if(from.begin(), from.end(), [&](const board_column& c) { return c.id == id; });
        // Already in the wanted state: the current board is answered and nobody is told. Only a
        // column in neither list gives a 404.
        if (it == from.end()) return find_column(to, id) ? board_answer(st, b) : not_found("column");
        // Only active columns count, so archiving always fits, while restoring on a board with 50
        // active columns is refused.
        if (!*archived && b.columns.size() >= board_columns_max)
            return limit_full("the board holds as many columns as it can");
        // Moved out before the erase, which shifts the later columns and makes `it` stale.
        board_column col = std::move(*it);
        from.erase(it);
        col.archived_at = *archived ? std::optional<std::int64_t>(req.now) : std::nullopt;
        // The column goes to the end of the other list; its former position is not remembered, so
        // archiving and restoring it makes it the last one.
        to.push_back(std::move(col));
    } else {
        return bad_request("name or archived is required");
    }
    return changed_answer(st, b, req.now);
}

outcome delete_column(const api_request& req, state& st, board& b) {
    const std::string& id = req.param("c");
    // An id can sit in either list, so both are cleared and the counts added. The column's cards,
    // active and archived, go with it, and no feed items are written for them.
    const auto removed = std::erase_if(b.columns, [&](const board_column& c) { return c.id == id; }) +
                         std::erase_if(b.archived_columns, [&](const board_column& c) { return c.id == id; });
    if (removed == 0) return not_found("column");
    outcome out = no_content();
    changed(st, out, b, req.now);
    return out;
}

// The index must be valid in col.cards. The card leaves its list, so references and indexes into
// that list are stale afterwards; callers must not use an earlier card reference again.
void archive_card_at(state& st, board_column& col, std::size_t index, const std::string& actor, std::int64_t now) {
    board_card k = std::move(col.cards[index]);
    col.cards.erase(col.cards.begin() + static_cast<std::ptrdiff_t>(index));
    k.archived_at = now;
    add_event(st, k, "archived", actor, now);
    col.archived_cards.push_back(std::move(k));
}

// Archived columns are not searched and give a 404. The board frame goes out once after the loop,
// not per card, and followers get no feed items.
outcome archive_column_cards(const api_request& req, state& st, board& b) {
    auto* col = find_column(b.columns, req.param("c"));
    if (!col) return not_found("column");
    while (!col->cards.empty()) archive_card_at(st, *col, 0, req.user_id, req.now);
    outcome out = no_content();
    changed(st, out, b, req.now);
    return out;
}

outcome order_columns(const api_request& req, state& st, board& b) {
    auto ids = id_list(req.body, "column_ids");
    if (!ids) return ids.error();
    // Listed columns first in that order; unknown ids (a column removed meanwhile) are
    // skipped and unlisted ones (added meanwhile) keep their order after them.
    auto rank = [&](const board_column& c) {
        auto it = std::find(ids->begin(), ids->end(), c.id);
        return it == ids->end() ? ids->size() : static_cast<std::size_t>(it - ids->begin());
    };
    // Taken before the sort, to find out afterwards whether anything moved.
    std::vector<std::string> before;
    for (const auto& c : b.columns) before.push_back(c.id);
    std::stable_sort(b.columns.begin(), b.columns.end(), [&](const auto& x, const auto& y) { return rank(x) < rank(y); });
    outcome out = no_content();
    const bool same = std::equal(before.begin(), before.end(), b.columns.begin(), b.columns.end(),
                                 [](const std::string& id, const board_column& c) { return id == c.id; });
    // Sending the current order again leaves updated_at alone and queues no frame.
    if (!same) changed(st, out, b, req.now);
    return out;
}

// ---- cards ---------------------------------------------------------------------------

// The message a card is made from: in one of the team's channels the caller belongs to.
std::expected<json, outcome> card_source(state& st, const std::string& team_id, const std::string& user,
                                         const std::string& message_id) {
    auto* t = st.find_team(team_id);
    for (const auto& cid : t->channel_order) {
        auto* c = st.find_channel(cid);
        if (!c || !c->has_member(user)) continue;
        const message* m = c->find(message_id);
        if (!m) continue;
        json src = preview_fields(*m);
        src["channel_id"] = c->id;
        src["message_id"] = m->id;
        src["thread_root_id"] = m->thread_root_id.empty() ? json(nullptr) : json(m->thread_root_id);
        src["sender_name"] = display_name_of(st, m->sender_id);
        // Sender name and content are copied into the card as they are at this moment.
        src["content"] = m->content;
        return src;
    }
    return std::unexpected(not_found("message"));
}

// All input is checked and the column's room tested before the card gets an id, so a refused
// request leaves the board as it was. Only active columns take new cards.
outcome add_card(const api_request& req, state& st, board& b) {
    auto* col = find_column(b.columns, req.param("c"));
    if (!col) return not_found("column");
    reader r{req.body};
    auto title = bounded_text(r, "title", title_max);
    if (!title) return title.error();
    auto notes = bounded_text(r, "description", notes_max, false);
    if (!notes) return notes.error();
    auto message_id = r.text("message_id");
    if (auto bad = r.mistyped()) return *bad;
    board_card k;
    if (r.has("attachments")) {
        auto files = card_files(req.body["attachments"], st, b.team_id);
        if (!files) return files.error();
        k.attachments = std::move(*files);
    }
    if (message_id) {
        if (!valid_id(*message_id)) return fail(400, "invalid_id", "message_id must be an id");
        auto src = card_source(st, b.team_id, req.user_id, *message_id);
        if (!src) return src.error();
        k.source = std::move(*src);
    }
    if (col->cards.size() >= column_cards_max) return limit_full("the column holds as many cards as it can");
    k.id = st.new_id("k");
    k.title = *title;
    if (!notes->empty()) k.description = *notes;
    k.created_by = req.user_id;
    add_event(st, k, "created", req.user_id, req.now);
    // The number of files is stored as text in the event's `to` field.
    if (!k.attachments.empty()) add_event(st, k, "files_added", req.user_id, req.now, {}, {}, std::to_string(k.attachments.size()));
    // k is empty after this move, so the code below reads the card through back().
    col->cards.push_back(std::move(k));
    outcome out = ok(nullptr);
    // The owner hears of cards others put on the board.
    notify(st, out, b, col->cards.back(), req.user_id, {b.created_by}, notice{"board_card_created", {}, {}}, req.now);
    out.ans.body = json{{"board", changed(st, out, b, req.now)}};
    return out;
}

// Each field of the body is optional, and one that is absent leaves its part of the card alone.
// The board frame is queued at the end even if no value differs from before.
outcome patch_card(const api_request& req, state& st, board& b, card_ref& ref) {
    if (!req.body.is_object()) return bad_request("the body must be an object");
    reader r{req.body};
    const std::string& me = req.user_id;

    // Read and check everything before changing anything.
    std::optional<std::string> title, notes;
    if (r.has("title")) {
        auto t = bounded_text(r, "title", title_max);
        if (!t) return t.error();
        title = *t;
    }
    // Tested on the body itself, because null has a meaning here: a null or empty description
    // clears the notes, while a missing one keeps them.
    const bool notes_given = req.body.contains("description");
    if (notes_given && !req.body["description"].is_null()) {
        auto n = bounded_text(r, "description", notes_max, false);
        if (!n) return n.error();
        notes = *n;
    }
    json note_mentions = json::array();
    if (notes_given) {
        // Checked against the new text, so a request that clears the notes cannot carry mentions:
        // any of them would lie outside an empty text.
        auto m = board_mentions(req.body.value("description_mentions", json()), b, st, notes.value_or(""));
        if (!m) return m.error();
        note_mentions = std::move(*m);
    }
    std::optional<std::vector<std::string>> assignees;
    if (r.has("assignee_ids")) {
        auto ids = id_list(req.body, "assignee_ids");
        if (!ids) return ids.error();
        if (ids->size() > assignees_max) return bad_request("too many assignees");
        // The whole list is checked, not only the new names, so people kept from before must still
        // be on the board and active in the team.
        for (const auto& id : *ids)
            if (!b.has_member(id) || !st.active_member(b.team_id, id)) return bad_request("an assignee is not on the board");
        assignees = std::move(*ids);
    }
    std::optional<json> files;
    if (r.has("attachments")) {
        auto f = card_files(req.body["attachments"], st, b.team_id);
        if (!f) return f.error();
        files = std::move(*f);
    }
    auto archived = r.boolean("archived");
    if (auto bad = r.mistyped()) return *bad;
    // Tested here although the card is restored last, because a refusal after the edits below
    // would leave the card half changed. It cannot return into an archived column, where it would
    // not be seen.
    if (archived && !*archived && !ref.active()) {
        if (ref.column_archived) return bad_request("the card's column is archived");
        if (ref.col->cards.size() >= column_cards_max) return limit_full("the column holds as many cards as it can");
    }

    outcome out = ok(nullptr);
    board_card& k = ref.card();
    // Taken before the assignees change, so somebody assigned by this request hears of the
    // assignment and not also of the edit, while somebody taken off by it still hears of the edit.
    const auto follow = followers(k);
    bool edited = false;
    if (title && *title != k.title) {
        add_event(st, k, "renamed", me, req.now, {}, k.title, *title);
        k.title = *title;
        edited = true;
    }
    if (notes_given) {
        // Those already mentioned in the old notes are not told again: going from mentions of A to
        // A and B writes an item for B only.
        const auto before = mentioned_users(k.description_mentions);
        // Empty notes are stored as no notes, so clearing notes that were never set is not an
        // edit.
        const std::optional<std::string> next = notes && !notes->empty() ? notes : std::nullopt;
        if (next != k.description) {
            add_event(st, k, "notes_edited", me, req.now);
            edited = true;
        }
        k.description = next;
        k.description_mentions = note_mentions;
        std::vector<std::string> fresh;
        for (const auto& u : mentioned_users(note_mentions))
            if (std::find(before.begin(), before.end(), u) == before.end()) fresh.push_back(u);
        notify(st, out, b, k, me, fresh, notice{"board_card_mentioned", {}, k.description.value_or("")}, req.now);
    }
    // The request carries the full new list. With A and B assigned, sending B and C records C as
    // assigned and A as unassigned, and only C gets a feed item.
    if (assignees) {
        std::vector<std::string> added;
        for (const auto& u : *assignees)
            if (std::find(k.assignees.begin(), k.assignees.end(), u) == k.assignees.end()) {
                add_event(st, k, "assigned", me, req.now, u);
                added.push_back(u);
            }
        for (const auto& u : k.assignees)
            if (std::find(assignees->begin(), assignees->end(), u) == assignees->end())
                add_event(st, k, "unassigned", me, req.now, u);
        k.assignees = std::move(*assignees);
        notify(st, out, b, k, me, added, notice{"board_card_assigned", {}, {}}, req.now);
    }
    if (files) {
        // Files are told apart by url, so a changed name or order of the same urls is stored
        // without an event or a notice. Sets make a url that is listed twice count once.
        std::set<std::string> old_urls, new_urls;
        for (const auto& f : k.attachments) old_urls.insert(f["url"].get<std::string>());
        for (const auto& f : *files) new_urls.insert(f["url"].get<std::string>());
        std::size_t added = 0, removed = 0;
        for (const auto& u : new_urls) added += !old_urls.contains(u);
        for (const auto& u : old_urls) removed += !new_urls.contains(u);
        if (added) add_event(st, k, "files_added", me, req.now, {}, {}, std::to_string(added));
        if (removed) add_event(st, k, "files_removed", me, req.now, {}, {}, std::to_string(removed));
        edited = edited || added || removed;
        // Replaces the whole list; the counts above had to be taken while the old one was still
        // there.
        k.attachments = std::move(*files);
    }
    // One item per follower, however many of title, notes and files changed. Changes of assignees
    // alone do not count as an edit.
    if (edited) notify(st, out, b, k, me, follow, notice{"board_card_edited", {}, {}}, req.now);
    // Moving between the lists comes last because it invalidates k and ref. A card already in the
    // wanted state is left where it is.
    if (archived && *archived && ref.active()) {
        archive_card_at(st, *ref.col, ref.index, me, req.now);
    } else if (archived && !*archived && !ref.active()) {
        board_card back = std::move(k);
        ref.list->erase(ref.list->begin() + static_cast<std::ptrdiff_t>(ref.index));
        back.archived_at.reset();
        add_event(st, back, "restored", me, req.now);
        // A restored card goes to the end of its column, not to its former place.
        ref.col->cards.push_back(std::move(back));
    }
    out.ans.body = json{{"board", changed(st, out, b, req.now)}};
    return out;
}

outcome delete_card(const api_request& req, state& st, board& b, card_ref& ref) {
    outcome out = no_content();
    // Before the erase, since both the followers and the copied title are read from the card.
    notify(st, out, b, ref.card(), req.user_id, followers(ref.card()), notice{"board_card_deleted", {}, {}}, req.now);
    ref.list->erase(ref.list->begin() + static_cast<std::ptrdiff_t>(ref.index));
    changed(st, out, b, req.now);
    return out;
}

// The column's cards become the listed ones in that order (cards listed from other
// columns move here), followed by its unlisted cards. Ids of cards that are gone or
// archived are skipped, so two people moving at once both land on a valid order.
outcome order_cards(const api_request& req, state& st, board& b) {
    reader r{req.body};
    auto column_id = r.text("column_id");
    if (auto bad = r.mistyped()) return *bad;
    if (!column_id || !valid_id(*column_id)) return fail(400, "invalid_id", "column_id must be an id");
    auto ids = id_list(req.body, "card_ids");
    if (!ids) return ids.error();
    // Only an active column can receive cards.
    auto* target = find_column(b.columns, *column_id);
    if (!target) return not_found("column");

    // The first pass only counts, so a refusal comes before any card has moved. A target of 198
    // cards with 3 arriving would reach 201 and is refused.
    std::size_t arriving = 0;
    for (const auto& id : *ids) {
        auto ref = find_card(b, id);
        if (ref && ref->active() && !ref->column_archived && ref->col != target) ++arriving;
    }
    // With nothing arriving the limit does not matter, so a full column can still be reordered.
    if (arriving && target->cards.size() + arriving > column_cards_max)
        return limit_full("the column holds as many cards as it can");

    outcome out = no_content();
    std::vector<board_card> listed;
    for (const auto& id : *ids) {
        // Looked up again for each id, because every card taken out shifts the indexes behind it.
        auto ref = find_card(b, id);
        if (!ref || !ref->active() || ref->column_archived) continue;
        board_card k = std::move(ref->card());
        ref->list->erase(ref->list->begin() + static_cast<std::ptrdiff_t>(ref->index));
        // Reordering within a column leaves no event and no notice. The column pointers stay valid
        // here because only cards move, not columns.
        if (ref->col != target) {
            add_event(st, k, "moved", req.user_id, req.now, {}, ref->col->name, target->name);
            notify(st, out, b, k, req.user_id, followers(k), notice{"board_card_moved", {}, target->name}, req.now);
        }
        listed.push_back(std::move(k));
    }
    std::vector<std::string> before;
    for (const auto& k : target->cards) before.push_back(k.id);
    std::vector<board_card> rest = std::move(target->cards);
    target->cards = std::move(listed);
    for (auto& k : rest) target->cards.push_back(std::move(k));
    // Re-sending the order a column already has changes nothing and tells no one.
    const bool same = arriving == 0 && std::equal(before.begin(), before.end(), target->cards.begin(), target->cards.end(),
                                                  [](const std::string& id, const board_card& k) { return id == k.id; });
    if (!same) changed(st, out, b, req.now);
    return out;
}

// ---- comments ------------------------------------------------------------------------

outcome get_comments(const api_request&, state& st, board& b, card_ref& ref) {
    const board_card& k = ref.card();
    json comments = json::array(), events = json::array();
    for (const auto& c : k.comments) comments.push_back(render_comment(st, b, k, c));
    for (const auto& e : k.events) events.push_back(render_card_event(st, b, e));
    return ok(json{{"comments", std::move(comments)}, {"events", std::move(events)}});
}

// Queues two frames: the first tells clients which card's comments to fetch again, the second
// brings the new board document.
void comments_changed(state& st, outcome& out, board& b, const board_card& k, std::int64_t now) {
    tell(out, b.team_id, audience(st, b), frame("board_card_comments_changed", {{"board_id", b.id}, {"card_id", k.id}}));
    changed(st, out, b, now); // the card's comment count
}

// Shared by adding and editing, so both follow the same rules. Mentions are checked against the
// trimmed body: for " @Ann" the stored text has 4 units, so start 0 with length 4 fits and start 1
// with length 4 does not.
std::expected<std::pair<std::string, json>, outcome> comment_body(const api_request& req, const board& b, const state& st) {
    if (!req.body.is_object()) return std::unexpected(bad_request("the body must be an object"));
    reader r{req.body};
    auto body = bounded_text(r, "body", comment_max);
    if (!body) return std::unexpected(body.error());
    auto mentions = board_mentions(req.body.value("mentions", json()), b, st, *body);
    if (!mentions) return std::unexpected(mentions.error());
    return std::pair{*body, std::move(*mentions)};
}

outcome add_comment(const api_request& req, state& st, board& b, card_ref& ref) {
    auto input = comment_body(req, b, st);
    if (!input) return input.error();
    board_card& k = ref.card();
    if (k.comments.size() >= card_comments_max) return limit_full("the card holds as many comments as it can");
    const auto follow = followers(k);
    card_comment c;
    c.id = st.new_id("cm");
    c.author_id = req.user_id;
    c.body = input->first;
    c.mentions = std::move(input->second);
    c.created_at = req.now;
    // Copied, not moved, because c is still needed for the answer and the notices.
    k.comments.push_back(c);
    outcome out = ok(render_comment(st, b, k, c));
    // A mention says more than a comment: the mentioned hear only of the mention.
    const auto mentioned = mentioned_users(c.mentions);
    notify(st, out, b, k, req.user_id, mentioned, notice{"board_card_mentioned", c.id, c.body}, req.now);
    std::vector<std::string> others;
    for (const auto& u : follow)
        if (std::find(mentioned.begin(), mentioned.end(), u) == mentioned.end()) others.push_back(u);
    // Followers are matched against everyone mentioned, so nobody gets two items for one comment.
    // The author, if a follower, is left out by notify.
    notify(st, out, b, k, req.user_id, others, notice{"board_card_commented", c.id, c.body}, req.now);
    comments_changed(st, out, b, k, req.now);
    return out;
}

// The author test has no exception for the board's owner. The returned pointer leads into
// k.comments and is stale once a comment is added or removed.
std::expected<card_comment*, outcome> own_comment(const api_request& req, board_card& k) {
    auto it = std::find_if(k.comments.begin(), k.comments.end(), [&](const card_comment& c) { return c.id == req.param("m"); });
    if (it == k.comments.end()) return std::unexpected(not_found("comment"));
    if (it->author_id != req.user_id) return std::unexpected(forbidden("only its author may change a comment"));
    return &*it;
}

// Ownership is settled before the body is read, so others get the 403 whatever they send. An edit
// writes no feed items, not even for newly added mentions.
outcome edit_comment(const api_request& req, state& st, board& b, card_ref& ref) {
    board_card& k = ref.card();
    auto c = own_comment(req, k);
    if (!c) return c.error();
    auto input = comment_body(req, b, st);
    if (!input) return input.error();
    (*c)->body = input->first;
    (*c)->mentions = std::move(input->second);
    (*c)->edited_at = req.now;
    outcome out = ok(render_comment(st, b, k, **c));
    comments_changed(st, out, b, k, req.now);
    return out;
}

outcome delete_comment(const api_request& req, state& st, board& b, card_ref& ref) {
    board_card& k = ref.card();
    auto c = own_comment(req, k);
    if (!c) return c.error();
    // Copied because erase_if shifts comments over the one c points to, which would change the id
    // while it is being compared.
    const std::string id = (*c)->id;
    std::erase_if(k.comments, [&](const card_comment& x) { return x.id == id; });
    outcome out = no_content();
    comments_changed(st, out, b, k, req.now);
    return out;
}

} // namespace

// Every route with a ":b" goes through one of the wrappers, which is where access is checked; the
// three without it check the team themselves. The table is static because the returned span only
// refers to it.
std::span<const route> board_routes() {
    // Literal segments come before parameters in the same place ("cards" is no board id).
    static const route table[] = {
        {"GET", "teams/:t/boards", list_boards},
        {"POST", "teams/:t/boards", create_board},
        {"GET", "teams/:t/boards/cards", search_cards},
        {"GET", "teams/:t/boards/:b", for_members<get_board>},
        {"PATCH", "teams/:t/boards/:b", for_owner<rename_board, "only the board's owner may rename it">},
        {"DELETE", "teams/:t/boards/:b", for_owner<delete_board, "only the board's owner may delete it">},
        {"PUT", "teams/:t/boards/:b/star", for_members<set_star>},
        {"DELETE", "teams/:t/boards/:b/star", for_members<set_star>},
        {"GET", "teams/:t/boards/:b/members", for_members<get_members>},
        {"POST", "teams/:t/boards/:b/members", for_owner<add_member, "only the board's owner may add members">},
        {"DELETE", "teams/:t/boards/:b/members/:u", for_owner<remove_member, "only the board's owner may remove members">},
        {"POST", "teams/:t/boards/:b/columns", for_members<add_column>},
        {"PUT", "teams/:t/boards/:b/columns/order", for_members<order_columns>},
        {"PATCH", "teams/:t/boards/:b/columns/:c", for_members<patch_column>},
        {"DELETE", "teams/:t/boards/:b/columns/:c", for_members<delete_column>},
        {"POST", "teams/:t/boards/:b/columns/:c/cards", for_members<add_card>},
        {"POST", "teams/:t/boards/:b/columns/:c/cards/archive", for_members<archive_column_cards>},
        {"PUT", "teams/:t/boards/:b/cards/order", for_members<order_cards>},
        {"PATCH", "teams/:t/boards/:b/cards/:k", on_card<patch_card>},
        {"DELETE", "teams/:t/boards/:b/cards/:k", on_card<delete_card>},
        {"GET", "teams/:t/boards/:b/cards/:k/comments", on_card<get_comments>},
        {"POST", "teams/:t/boards/:b/cards/:k/comments", on_card<add_comment>},
        {"PATCH", "teams/:t/boards/:b/cards/:k/comments/:m", on_card<edit_comment>},
        {"DELETE", "teams/:t/boards/:b/cards/:k/comments/:m", on_card<delete_comment>},
    };
    return table;
}

} // namespace svc::routes
