// A channel's files and the folders its admins sort them into: file pages newest first
// (one entry per file, so an album gives one per attachment), the folder listing with
// counts, folder management and moving a message's files between folders.
#include <algorithm>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Both count file entries, not messages, and a page may run over them because an album is never
// split.
constexpr std::int64_t default_page = 30, max_page = 100;
// Compared with a count of code points, so accented or non-Latin letters do not use up more of it
// than their code points.
constexpr std::size_t folder_name_max = 100;

// A voice message also fails this test when it has a file_url, so recordings stay out of the
// listing and the counts. An album counts whatever its other fields are.
bool has_files(const message& m) {
    return m.media.contains("attachments") || (m.media.contains("file_url") && !m.media.contains("voice_url"));
}

// Call it only after has_files: a message without attachments is taken to hold one file, even if
// it has none.
std::size_t file_count(const message& m) {
    return m.media.contains("attachments") ? m.media["attachments"].size() : 1;
}

// The folder the message's files are in: empty when none (or the folder is gone).
std::string folder_of(const state& st, const std::string& message_id) {
    auto it = st.message_folder.find(message_id);
    if (it == st.message_folder.end() || !st.folders.contains(it->second)) return {};
    return it->second;
}

json text_or_null(const json& media, const char* key) { return media.contains(key) ? media[key] : json(nullptr); }

// Appends one entry per file, each a copy of the fields taken from the message. The message must
// have passed has_files, since file_url is read without a check when there are no attachments.
void add_entries(const state& st, const message& m, json& out) {
    const std::string folder = folder_of(st, m.id);
    json base{{"message_id", m.id},
              {"seq", m.seq},
              {"sender_id", m.sender_id},
              {"sender_name", display_name_of(st, m.sender_id)},
              {"created_at", iso_time(m.created_at)},
              {"folder_id", folder.empty() ? json(nullptr) : json(folder)}};
    if (!m.media.contains("attachments")) {
        json e = base;
        e["id"] = m.id;
        e["position"] = 0;
        e["file_name"] = m.media.value("file_name", "file");
        e["file_size"] = m.media.value("file_size", 0);
        e["file_mime_type"] = m.media.value("file_mime_type", "application/octet-stream");
        e["file_url"] = m.media["file_url"];
        e["file_thumbnail_url"] = text_or_null(m.media, "file_thumbnail_url");
        out.push_back(std::move(e));
        return;
    }
    for (const auto& a : m.media["attachments"]) {
        json e = base;
        // An attachment without an id of its own falls back to the message's id.
        e["id"] = a.value("id", m.id);
        e["position"] = a.value("position", 0);
        e["file_name"] = a.value("name", "file");
        e["file_size"] = a.value("size", 0);
        e["file_mime_type"] = a.value("mime_type", "application/octet-stream");
        e["file_url"] = a["url"];
        e["file_thumbnail_url"] = text_or_null(a, "thumbnail_url");
        out.push_back(std::move(e));
    }
}

// The folder record holds no count, so the caller supplies it.
json render_folder(const file_folder& f, std::size_t count) {
    return json{{"id", f.id},
                {"team_id", f.team_id},
                {"channel_id", f.channel_id},
                {"name", f.name},
                {"file_count", count},
                {"created_at", iso_time(f.created_at)},
                {"updated_at", iso_time(f.updated_at)}};
}

// Gives the trimmed name, or nullopt with `err` filled in; callers must return `err` in that case.
// A missing, null or blank name all end up as the empty string and get the same "required" answer.
std::optional<std::string> valid_folder_name(const json& body, outcome& err) {
    reader r{body};
    auto name = r.text("name");
    if (auto bad = r.mistyped()) {
        err = *bad;
        return std::nullopt;
    }
    const std::string n = name ? trim(*name) : std::string();
    auto len = code_points(n);
    if (!len) err = bad_request("folder name is not valid UTF-8");
    else if (*len == 0) err = bad_request("folder name is required");
    else if (*len > folder_name_max) err = bad_request("folder name is too long");
    else return n;
    return std::nullopt;
}

// The path's channel for a change of its folders: the caller must be one of its admins.
std::expected<path_ctx, outcome> require_folder_admin(const api_request& req, state& st, bool with_message = false) {
    // Being writable requires channel membership, so a team admin who has not joined the channel
    // is refused here before their role counts. Archived channels are refused as well.
    auto pc = require_channel(req, st, need::writable, with_message);
    if (pc && !channel_admin(*pc->c, req.user_id, *pc->tc.me)) return std::unexpected(forbidden("only channel admins manage folders"));
    return pc;
}

// A folder of another channel is treated as missing, which keeps ids from reaching across
// channels. The pointer leads into st.folders and must not be used once that folder is erased.
file_folder* folder_in(state& st, const channel& c, const std::string& id) {
    auto it = st.folders.find(id);
    return it == st.folders.end() || it->second.channel_id != c.id ? nullptr : &it->second;
}

outcome get_files(const api_request& req, state& st, const config&) {
    auto pc = require_channel(req, st, need::member);
    if (!pc) return pc.error();
    auto before = query_int(req, "before_seq", 0);
    if (!before) return before.error();
    auto limit = query_int(req, "limit", default_page);
    if (!limit) return limit.error();
    // Out-of-range limits are adjusted rather than refused: 0 becomes 1 and 500 becomes 100.
    const std::int64_t want = std::clamp<std::int64_t>(*limit, 1, max_page);
    const std::string folder = query_text(req, "folder_id");
    // Only the exact text "true" turns this on. Together with a folder_id it matches nothing,
    // since a message would have to be both in that folder and in none.
    const bool unorganized = query_text(req, "unorganized") == "true";
    if (!folder.empty() && !folder_in(st, *pc->c, folder)) return not_found("folder");

    json files = json::array();
    bool has_more = false;
    const auto& msgs = pc->c->messages;
    // Whole messages only, so that an album never straddles two pages (the cursor is a seq).
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
        const message& m = it->second;
        // The bound is exclusive, so a client can pass the lowest seq it has received; 0 or no
        // value starts from the newest message.
        if (*before > 0 && m.seq >= *before) continue;
        if (!has_files(m)) continue;
        const std::string in = folder_of(st, m.id);
        if (unorganized && !in.empty()) continue;
        if (!folder.empty() && in != folder) continue;
        // Tested after the filters, so has_more is set only when another matching message exists.
        // With a limit of 30 and 29 entries collected, an album of 5 is still added whole, giving
        // 34; the next match then ends the page.
        if (std::cmp_greater_equal(files.size(), want)) {
            has_more = true;
            break;
        }
        add_entries(st, m, files);
    }
    return ok(json{{"files", std::move(files)}, {"has_more", has_more}});
}

outcome get_folders(const api_request& req, state& st, const config&) {
    auto pc = require_channel(req, st, need::member);
    if (!pc) return pc.error();
    // Counts are worked out afresh from the channel's messages on each call, in files rather than
    // messages: an album of 4 adds 4 to its folder.
    std::map<std::string, std::size_t> counts;
    std::size_t unorganized = 0;
    for (const auto& [seq, m] : pc->c->messages) {
        if (!has_files(m)) continue;
        const std::string in = folder_of(st, m.id);
        (in.empty() ? unorganized : counts[in]) += file_count(m);
    }
    std::vector<const file_folder*> mine;
    for (const auto& [id, f] : st.folders)
        if (f.channel_id == pc->c->id) mine.push_back(&f);
    // Names sort without regard to ASCII case, and the id settles ties so that folders with equal
    // names keep a fixed order.
    std::ranges::sort(mine, [](const file_folder* a, const file_folder* b) {
        return std::pair{ascii_lower(a->name), a->id} < std::pair{ascii_lower(b->name), b->id};
    });
    json folders = json::array();
    // Indexing the map yields 0 for a folder no message is in, so empty folders are listed too.
    for (const auto* f : mine) folders.push_back(render_folder(*f, counts[f->id]));
    return ok(json{{"folders", std::move(folders)}, {"unorganized_count", unorganized}});
}

outcome post_folder(const api_request& req, state& st, const config&) {
    auto pc = require_folder_admin(req, st);
    if (!pc) return pc.error();
    outcome err;
    auto name = valid_folder_name(req.body, err);
    if (!name) return err;
    file_folder f{st.new_id("f"), pc->tc.t->id, pc->c->id, *name, req.now, req.now};
    // Rendered before the move on the next line, which leaves `f` unfit for reading. A new folder
    // has no files, hence the 0.
    json body{{"folder", render_folder(f, 0)}};
    st.folders[f.id] = std::move(f);
    return ok(std::move(body));
}

outcome patch_folder(const api_request& req, state& st, const config&) {
    auto pc = require_folder_admin(req, st);
    if (!pc) return pc.error();
    auto* f = folder_in(st, *pc->c, req.param("f"));
    if (!f) return not_found("folder");
    outcome err;
    // The name is checked before the folder is touched, so a refused rename leaves both the name
    // and updated_at as they were.
    auto name = valid_folder_name(req.body, err);
    if (!name) return err;
    f->name = *name;
    f->updated_at = req.now;
    return ok(json{{"folder", render_folder(*f, 0)}});
}

outcome delete_folder(const api_request& req, state& st, const config&) {
    auto pc = require_folder_admin(req, st);
    if (!pc) return pc.error();
    auto* f = folder_in(st, *pc->c, req.param("f"));
    if (!f) return not_found("folder");
    // A copy is needed because erasing the folder leaves `f` dangling, and the id is still used to
    // clear the links.
    const std::string id = f->id;
    st.folders.erase(id);
    // Only the links go, not the messages or their files, which are listed as unorganized from
    // then on.
    std::erase_if(st.message_folder, [&](const auto& kv) { return kv.second == id; });
    return no_content();
}

// The link is keyed by message id, so an album moves as a whole and a single attachment cannot be
// filed apart from the rest.
outcome post_message_folder(const api_request& req, state& st, const config&) {
    auto pc = require_folder_admin(req, st, true);
    if (!pc) return pc.error();
    if (!has_files(*pc->m)) return bad_request("the message has no files");
    if (!req.body.is_object() || !req.body.contains("folder_id")) return bad_request("folder_id is required");
    const json& target = req.body["folder_id"];
    // An explicit null takes the message out of its folder, and does nothing if it was in none;
    // leaving the field out is an error, so a forgotten field never unfiles anything.
    if (target.is_null()) {
        st.message_folder.erase(pc->m->id);
        return no_content();
    }
    if (!target.is_string()) return bad_request("folder_id has the wrong type");
    if (!folder_in(st, *pc->c, target.get<std::string>())) return not_found("folder");
    // Assignment replaces an earlier link, so a message is in at most one folder.
    st.message_folder[pc->m->id] = target.get<std::string>();
    return no_content();
}

// The names after the colons must match what the handlers and the shared checks pass to req.param:
// t, c, m and f.
const route table[] = {
    {"GET", "teams/:t/channels/:c/files", get_files},
    {"GET", "teams/:t/channels/:c/folders", get_folders},
    {"POST", "teams/:t/channels/:c/folders", post_folder},
    {"PATCH", "teams/:t/channels/:c/folders/:f", patch_folder},
    {"DELETE", "teams/:t/channels/:c/folders/:f", delete_folder},
    {"POST", "teams/:t/channels/:c/messages/:m/folder", post_message_folder},
};

} // namespace

// The span refers to the table without copying it, which is sound because the table has static
// storage duration.
std::span<const route> file_routes() { return table; }

} // namespace svc::routes
