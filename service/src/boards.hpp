// Kanban boards of a team: columns of cards, each card with notes, assignees, files,
// an optional source message, comments and an activity log. Members of a board see
// and change it; its creator owns it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace svc {

using json = nlohmann::json;

struct state;

struct card_comment {
    std::string id, author_id, body;
    json mentions = json::array(); // validated {kind "user", user_id, start_offset, length}
    std::int64_t created_at = 0;
    std::optional<std::int64_t> edited_at;
};

// One line of a card's activity. Kinds: created, renamed, notes_edited, assigned,
// unassigned, moved, files_added, files_removed, archived, restored.
struct card_event {
    std::string id, kind, actor_id, subject_id, from, to;
    std::int64_t created_at = 0;
};

struct board_card {
    std::string id, title, created_by;
    std::optional<std::string> description;
    json description_mentions = json::array();
    std::vector<std::string> assignees;
    json attachments = json::array();
    json source; // null: the card was not made from a message
    std::optional<std::int64_t> archived_at;
    std::vector<card_comment> comments;
    std::vector<card_event> events;
};

struct board_column {
    std::string id, name;
    std::vector<board_card> cards;          // active, in column order
    std::vector<board_card> archived_cards; // in the order they were archived
    std::optional<std::int64_t> archived_at;
};

struct board {
    std::string id, team_id, name, created_by;
    std::int64_t updated_at = 0;
    std::vector<std::string> member_order; // the creator first
    std::map<std::string, std::int64_t> stars; // user -> when they starred it
    std::vector<board_column> columns;          // active, in board order
    std::vector<board_column> archived_columns;

    bool has_member(const std::string& user_id) const;
};

// The board document and the list entry as the client reads them.
json render_board(const state& st, const board& b);
json render_board_summary(const state& st, const board& b, const std::string& viewer);
// {id, display_name, avatar_url, is_active} of a team member; null when the user is gone.
json render_person(const state& st, const std::string& team_id, const std::string& user_id);
json render_comment(const state& st, const board& b, const board_card& card, const card_comment& c);
json render_card_event(const state& st, const board& b, const card_event& e);

// The board of the team that holds the card (in an active or archived column); empty when none does.
std::string board_of_card(const state& st, const std::string& team_id, const std::string& card_id);

// Reads the seed's "boards" list into the state; throws std::runtime_error on a bad entry.
void load_board_seed(state& st, const json& boards, std::int64_t now);

} // namespace svc
