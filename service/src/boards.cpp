/*
 * Turns a team's boards into the JSON the client reads, and fills the state with boards from the
 * seed. Rendering nests: a board renders its columns, a column its cards, a card its mentions and
 * assignees, and names, avatars and membership are looked up in the state at each call. Loading
 * builds one board at a time, members before columns because assignees and comment authors are
 * checked against them, and stores the board once it is complete. A card's comments and events
 * have renderers of their own; the card itself carries a comment count.
 */
#include "boards.hpp"

#include <algorithm>
#include <stdexcept>

#include "store.hpp"
#include "util.hpp"

namespace svc {

namespace {

// Both branches are wrapped in json so that the conditional has one type; the key stays in the
// answer with a null value when there is no time.
json time_or_null(const std::optional<std::int64_t>& t) { return t ? json(iso_time(*t)) : json(nullptr); }

// Each stored mention is copied and given the user's present name and team status, so a rename
// shows without touching stored text. A user who left stays in the list with is_active false,
// which keeps the offsets of the text meaningful.
json render_mentions(const state& st, const std::string& team_id, const json& list) {
    json out = json::array();
    for (const auto& m : list) {
        json x = m;
        const std::string uid = m.value("user_id", "");
        x["display_name"] = display_name_of(st, uid);
        x["is_active"] = st.active_member(team_id, uid) != nullptr;
        out.push_back(std::move(x));
    }
    return out;
}

// `position` is the index in the list the card was taken from, not a stored field, so moving a
// card needs no renumbering.
json render_card(const state& st, const board& b, const board_column& col, const board_card& k, std::size_t position) {
    json assignees = json::array();
    for (const auto& uid : k.assignees) {
        auto avatar = avatar_of(st, b.team_id, uid);
        assignees.push_back({{"user_id", uid},
                             {"display_name", display_name_of(st, uid)},
                             {"avatar_url", avatar ? json(*avatar) : json(nullptr)}});
    }
    json j{{"id", k.id},
           {"column_id", col.id},
           {"position", position},
           {"title", k.title},
           {"description", k.description ? json(*k.description) : json(nullptr)},
           {"description_mentions", render_mentions(st, b.team_id, k.description_mentions)},
           {"assignees", std::move(assignees)},
           {"attachments", k.attachments},
           {"comment_count", k.comments.size()}};
    // Unlike description, which is null when unset, `source` and `archived_at` are left out of the
    // object altogether when the card has none.
    if (!k.source.is_null()) j["source"] = k.source;
    if (k.archived_at) j["archived_at"] = iso_time(*k.archived_at);
    return j;
}

json render_column(const state& st, const board& b, const board_column& col) {
    json cards = json::array(), archived = json::array();
    for (std::size_t i = 0; i < col.cards.size(); ++i) cards.push_back(render_card(st, b, col, col.cards[i], i));
    // Archived cards are numbered from 0 in their own list: with 3 active and 2 archived cards the
    // positions are 0, 1, 2 and 0, 1.
    for (std::size_t i = 0; i < col.archived_cards.size(); ++i)
        archived.push_back(render_card(st, b, col, col.archived_cards[i], i));
    return json{{"id", col.id},
                {"name", col.name},
                {"cards", std::move(cards)},
                {"archived_cards", std::move(archived)},
                {"archived_at", time_or_null(col.archived_at)}};
}

std::string need_text(const json& j, const char* key) {
    // The contains test must come first, because operator[] on a const json requires the key to
    // exist. It is also false for a value that is not an object, so such an entry ends in the same
    // error.
    if (!j.contains(key) || !j[key].is_string()) throw std::runtime_error(std::string("seed: board entry without ") + key);
    return j[key].get<std::string>();
}

std::string need_board_id(const json& j, const char* key) {
    auto id = need_text(j, key);
    if (!valid_id(id)) throw std::runtime_error("seed: invalid board id " + id);
    return id;
}

} // namespace

bool board::has_member(const std::string& user_id) const {
    return std::find(member_order.begin(), member_order.end(), user_id) != member_order.end();
}

// An empty id gives null as well, which is how an event without a subject is rendered. Since
// inactive members are turned away at the top, is_active can be the constant true.
json render_person(const state& st, const std::string& team_id, const std::string& user_id) {
    if (user_id.empty() || !st.active_member(team_id, user_id)) return nullptr;
    auto avatar = avatar_of(st, team_id, user_id);
    return json{{"id", user_id},
                {"display_name", display_name_of(st, user_id)},
                {"avatar_url", avatar ? json(*avatar) : json(nullptr)},
                {"is_active", true}};
}

// Scans card by card, as there is no index from card to board. Boards of other teams are skipped,
// so a card id from another team gives the empty string, just like an unknown one.
std::string board_of_card(const state& st, const std::string& team_id, const std::string& card_id) {
    const auto holds = [&](const std::vector<board_card>& cards) {
        return std::ranges::any_of(cards, [&](const board_card& k) { return k.id == card_id; });
    };
    for (const auto& [id, b] : st.boards) {
        if (b.team_id != team_id) continue;
        // Looping over pointers to the two lists avoids copying the columns.
        for (const auto* columns : {&b.columns, &b.archived_columns})
            for (const auto& col : *columns)
                if (holds(col.cards) || holds(col.archived_cards)) return id;
    }
    return {};
}

json render_board(const state& st, const board& b) {
    json columns = json::array(), archived = json::array();
    for (const auto& c : b.columns) columns.push_back(render_column(st, b, c));
    for (const auto& c : b.archived_columns) archived.push_back(render_column(st, b, c));
    return json{{"id", b.id},
                {"team_id", b.team_id},
                {"name", b.name},
                {"created_by", b.created_by},
                {"updated_at", iso_time(b.updated_at)},
                {"columns", std::move(columns)},
                {"archived_columns", std::move(archived)}};
}

// The counts follow what is active: a column with 3 cards and 2 archived ones adds 3, and archived
// columns add nothing to either the column or the card count. `viewer` matters for starred_at
// alone, since each user has a star of their own.
json render_board_summary(const state& st, const board& b, const std::string& viewer) {
    std::size_t cards = 0;
    for (const auto& c : b.columns) cards += c.cards.size();
    const auto star = b.stars.find(viewer);
    // Ids in member_order can outlive team membership, so the count asks the state about each one
    // instead of using the list's size.
    const auto members = std::count_if(b.member_order.begin(), b.member_order.end(),
                                       [&](const std::string& id) { return st.active_member(b.team_id, id) != nullptr; });
    return json{{"id", b.id},
                {"team_id", b.team_id},
                {"name", b.name},
                {"created_by", b.created_by},
                {"updated_at", iso_time(b.updated_at)},
                {"starred_at", star == b.stars.end() ? json(nullptr) : json(iso_time(star->second))},
                {"member_count", members},
                {"column_count", b.columns.size()},
                {"card_count", cards}};
}

// The author becomes null once that user is no longer active in the team, while the mentions keep
// their entries.
json render_comment(const state& st, const board& b, const board_card& card, const card_comment& c) {
    return json{{"id", c.id},
                {"card_id", card.id},
                {"body", c.body},
                {"mentions", render_mentions(st, b.team_id, c.mentions)},
                {"author", render_person(st, b.team_id, c.author_id)},
                {"created_at", iso_time(c.created_at)},
                {"edited_at", time_or_null(c.edited_at)}};
}

json render_card_event(const state& st, const board& b, const card_event& e) {
    return json{{"id", e.id},
                {"kind", e.kind},
                {"actor", render_person(st, b.team_id, e.actor_id)},
                {"subject", render_person(st, b.team_id, e.subject_id)},
                {"from", e.from.empty() ? json(nullptr) : json(e.from)},
                {"to", e.to.empty() ? json(nullptr) : json(e.to)},
                {"created_at", iso_time(e.created_at)}};
}

// Seed boards: {id, team, name, created_by, members, starred_by, columns: [{id, name,
// cards: [{id, title, description?, assignees?, comments?: [{author, body}]}]}],
// archived_columns?}. Times are spread over the last days before `now`.
void load_board_seed(state& st, const json& boards, std::int64_t now) {
    // Boards enter the state one by one, so a throw on a later entry leaves the earlier ones in
    // `st`.
    if (!boards.is_array()) throw std::runtime_error("seed: boards must be a list");
    std::int64_t at = now - 5LL * 24 * 3600'000;
    // One clock runs through all boards, 7 minutes a call, so times rise strictly in reading
    // order. The first is 5 days less 7 minutes before `now`; 5 days are 7200 minutes, so 1028
    // calls stay before `now`.
    auto tick = [&] { return at += 7 * 60'000; };
    for (const auto& bj : boards) {
        board b;
        b.id = need_board_id(bj, "id");
        b.team_id = need_board_id(bj, "team");
        b.name = need_text(bj, "name");
        b.created_by = need_board_id(bj, "created_by");
        if (!st.active_member(b.team_id, b.created_by)) throw std::runtime_error("seed: board owner outside the team");
        b.member_order.push_back(b.created_by);
        for (const auto& m : bj.value("members", json::array())) {
            auto uid = m.get<std::string>();
            if (!st.active_member(b.team_id, uid)) throw std::runtime_error("seed: board member outside the team");
            // Drops repeats, including the creator listed again: creator a with members a, b, b
            // gives a, b.
            if (!b.has_member(uid)) b.member_order.push_back(uid);
        }
        for (const auto& s : bj.value("starred_by", json::array())) b.stars[s.get<std::string>()] = tick();
        auto read_columns = [&](const json& list, std::vector<board_column>& into, bool archived) {
            for (const auto& cj : list) {
                board_column col;
                col.id = need_board_id(cj, "id");
                col.name = need_text(cj, "name");
                // The column's archive time is taken before its cards are read. Its cards still go
                // to `cards` unless they carry their own archived flag.
                if (archived) col.archived_at = tick();
                for (const auto& kj : cj.value("cards", json::array())) {
                    board_card k;
                    k.id = need_board_id(kj, "id");
                    k.title = need_text(kj, "title");
                    k.created_by = kj.value("created_by", b.created_by);
                    if (kj.contains("description")) k.description = need_text(kj, "description");
                    for (const auto& a : kj.value("assignees", json::array())) {
                        auto uid = a.get<std::string>();
                        // Relies on member_order being complete by now, so members have to be read
                        // before any column.
                        if (!b.has_member(uid)) throw std::runtime_error("seed: assignee outside the board");
                        k.assignees.push_back(uid);
                    }
                    // Fields in braces are evaluated left to right and are positional: the three
                    // empty ones are subject, from and to. An unassigned card therefore has a
                    // single event here.
                    k.events.push_back(card_event{st.new_id("ev"), "created", k.created_by, {}, {}, {}, tick()});
                    for (const auto& uid : k.assignees)
                        k.events.push_back(card_event{st.new_id("ev"), "assigned", k.created_by, uid, {}, {}, tick()});
                    for (const auto& cm : kj.value("comments", json::array())) {
                        card_comment c;
                        c.id = st.new_id("cm");
                        c.author_id = need_board_id(cm, "author");
                        if (!b.has_member(c.author_id)) throw std::runtime_error("seed: comment author outside the board");
                        c.body = need_text(cm, "body");
                        c.created_at = tick();
                        k.comments.push_back(std::move(c));
                    }
                    if (kj.value("archived", false)) {
                        // The event reuses this time instead of ticking again, so the card and its
                        // log agree on when it was archived.
                        k.archived_at = tick();
                        k.events.push_back(card_event{st.new_id("ev"), "archived", k.created_by, {}, {}, {}, *k.archived_at});
                        col.archived_cards.push_back(std::move(k));
                    } else {
                        col.cards.push_back(std::move(k));
                    }
                }
                into.push_back(std::move(col));
            }
        };
        read_columns(bj.value("columns", json::array()), b.columns, false);
        read_columns(bj.value("archived_columns", json::array()), b.archived_columns, true);
        // Taken last, so it is later than every star, comment and event time of this board.
        b.updated_at = tick();
        // Checked before either container is changed, which keeps board_order free of repeats and
        // in step with the map.
        if (st.boards.contains(b.id)) throw std::runtime_error("seed: duplicate board " + b.id);
        st.board_order.push_back(b.id);
        st.boards.emplace(b.id, std::move(b));
    }
}

} // namespace svc
