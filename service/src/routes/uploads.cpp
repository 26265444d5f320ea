// File uploads and the media files they make: multipart uploads of files, voice notes
// and avatars, upload sessions that take a file in chunks, and the media path that
// serves uploaded files without authorization.
#include "uploads.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "../auth.hpp"
#include "../service.hpp"
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Whom a stored file is charged to, and when it arrived. store_file copies `now` into the file as
// its storing time, from which free_unreferenced_media measures the file's age.
struct upload_owner {
    std::string team_id, user_id;
    std::int64_t now = 0;
};

// A MIME type of token characters on both sides of one "/", else the generic type.
std::string clean_mime(std::string_view m) {
    // "/" is not a token character, so a second slash fails the check, as does an empty side.
    // "Image/PNG" becomes "image/png", while "text/html; charset=utf-8" falls back to the generic
    // type because of its ";" and space.
    auto token = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    };
    auto slash = m.find('/');
    bool ok = !m.empty() && m.size() <= 127 && slash != std::string_view::npos && slash > 0 && slash + 1 < m.size() &&
              std::all_of(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(slash), token) &&
              std::all_of(m.begin() + static_cast<std::ptrdiff_t>(slash) + 1, m.end(), token);
    // Lower case matters later: image_check and get_media compare the type with lower-case
    // prefixes.
    return ok ? ascii_lower(m) : "application/octet-stream";
}

// The last path part of a sender's file name, as UTF-8 without control characters, at
// most 255 bytes cut at a character boundary.
std::string clean_name(std::string_view raw) {
    // Both separators count on every platform, so "C:\docs\a.txt" and "docs/a.txt" both give
    // "a.txt". A name that ends in a separator leaves nothing and becomes "file" below.
    auto cut = raw.find_last_of("/\\");
    if (cut != std::string_view::npos) raw.remove_prefix(cut + 1);
    std::string out;
    for (char c : utf8_sanitize(raw))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
    // Trimmed before it is cut, so that surrounding blanks don't use up the 255 bytes.
    out = utf8_truncate(trim(out), 255);
    return out.empty() || out == "." || out == ".." ? "file" : out;
}

// What one user and one team keep: bytes of files and of the chunks open sessions
// received, and the user's open sessions.
struct usage {
    std::size_t user_bytes = 0, team_bytes = 0, user_sessions = 0;
};

// Counted afresh from all files and sessions on each call, so there are no per-user or per-team
// totals to keep in step. The user's sum runs over all teams and the team's over all its users;
// one file usually adds to both.
usage usage_of(const state& st, const std::string& team_id, const std::string& user_id) {
    usage u;
    for (const auto& [id, f] : st.media) {
        if (f.user_id == user_id) u.user_bytes += f.data.size();
        if (f.team_id == team_id) u.team_bytes += f.data.size();
    }
    for (const auto& [id, s] : st.uploads) {
        if (s.user_id == user_id) u.user_bytes += s.received, ++u.user_sessions;
        if (s.team_id == team_id) u.team_bytes += s.received;
    }
    return u;
}

// Gives nullopt when `n` more bytes fit, else the 507 answer to return. It reserves nothing: the
// caller must add the bytes to `stored_bytes` itself once it keeps them. A forced sweep may erase
// entries of `st.media`, so hold no reference into that map across this call.
std::optional<outcome> make_room(state& st, const std::string& team_id, const std::string& user_id, std::size_t n,
                                 std::int64_t now) {
    auto full = [&](const usage& u) {
        // A limit may be reached exactly: a user with 120 MiB kept can add 8 MiB to make 128 MiB,
        // but not one byte more.
        return st.stored_bytes + n > stored_bytes_max || u.user_bytes + n > user_bytes_max || u.team_bytes + n > team_bytes_max;
    };
    // The common case ends here, without the cost of a sweep over all messages and boards.
    if (!full(usage_of(st, team_id, user_id))) return std::nullopt;
    // Files nobody refers to any more may make the room.
    st.media_swept_at = 0;
    free_unreferenced_media(st, now);
    // Counted again, because the sweep lowers both the store's total and the sums of whoever owned
    // the freed files.
    if (!full(usage_of(st, team_id, user_id))) return std::nullopt;
    return fail(507, "too_large", "no room for this file: your or your team's upload space is full");
}

// Files the data under a new random id and returns its record. It doesn't touch `stored_bytes`:
// the bytes must be counted already, by keep for a multipart upload or chunk by chunk for a
// session.
json store_file(state& st, const config& cfg, const upload_owner& owner, std::string name, std::string mime, std::string data) {
    auto id = auth::random_token(12);
    // Read before `data` is moved into the store, as the moved-from string no longer tells the
    // size.
    auto size = data.size();
    // Under the team's path, so that clients can tell one team's files from another's.
    auto url = cfg.public_origin + "/teams/" + owner.team_id + "/media/" + id + "/" + url_encode(name);
    st.media[id] = media_file{name, mime, std::move(data), owner.team_id, owner.user_id, owner.now, url};
    return json{{"url", url}, {"name", name}, {"size", size}, {"mime_type", mime}};
}

// Gives back the bytes counted for the session's chunks, then erases it. This balances because
// post_upload_chunk raises `received` and `stored_bytes` by the same amount. References into the
// session are dead afterwards.
void drop_session(state& st, std::map<std::string, upload_session>::iterator it) {
    st.stored_bytes -= it->second.received;
    st.uploads.erase(it);
}

// Sessions that received no chunk for a while give their room back.
void expire_idle_sessions(state& st, std::int64_t now) {
    for (auto it = st.uploads.begin(); it != st.uploads.end();) {
        // Taken before drop_session may erase `it`; erasing one map entry leaves iterators to the
        // others valid.
        auto next = std::next(it);
        if (it->second.touched_at + session_idle_ms <= now) drop_session(st, it);
        it = next;
    }
}

// The path's team, for a member; old sessions and files nobody needs are swept on the way.
std::expected<team_ctx, outcome> upload_team(const api_request& req, state& st) {
    // Both sweeps come before the team check, so even a request that is refused frees room. The
    // media sweep limits itself to one run a minute, while the session sweep runs on each call.
    expire_idle_sessions(st, req.now);
    free_unreferenced_media(st, req.now);
    return require_team(req, st);
}

// The first part of that name wins. The pointer leads into `parts`, so it lasts as long as that
// vector is left unchanged.
const part* find_part(const std::vector<part>& parts, std::string_view name) {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// Reads a plain number of seconds, zero or more; nullopt for anything else.
std::optional<double> seconds_of(std::string_view text) {
    text = std::string_view(text).substr(0, 64);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses trailing text such as "12s". The finite check is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

// ---- multipart uploads ---------------------------------------------------------------

struct form_file {
    std::string name, mime, data;
};

// The form's file, checked before anything is stored.
std::expected<form_file, outcome> read_form_file(const std::vector<part>& parts, const char* fallback_name) {
    const part* file = find_part(parts, "file");
    if (!file) return std::unexpected(bad_request("the form has no file part"));
    if (file->data.empty()) return std::unexpected(bad_request("the file is empty"));
    if (file->data.size() > max_upload_bytes) return std::unexpected(fail(413, "too_large", "the file is too large"));
    // A "mime_type" field of the form goes before the file part's own Content-Type header. Either
    // way clean_mime has the last word.
    const part* mime_field = find_part(parts, "mime_type");
    return form_file{clean_name(file->filename.empty() ? fallback_name : file->filename),
                     clean_mime(mime_field ? mime_field->data : file->content_type), file->data};
}

std::expected<std::vector<part>, outcome> form_of(const api_request& req) {
    auto parts = parse_multipart(req.content_type, req.raw_body);
    if (!parts) return std::unexpected(bad_request("the body is not multipart/form-data"));
    return std::move(*parts);
}

// The one place where a multipart upload takes room: check, count the bytes, then store. The size
// must be counted before `f.data` is moved away.
std::expected<json, outcome> keep(state& st, const config& cfg, const upload_owner& owner, form_file f) {
    if (auto full = make_room(st, owner.team_id, owner.user_id, f.data.size(), owner.now)) return std::unexpected(*full);
    st.stored_bytes += f.data.size();
    return store_file(st, cfg, owner, std::move(f.name), std::move(f.mime), std::move(f.data));
}

// What a kind of upload adds: its own checks of the form, run before anything is stored,
// giving the fields it adds to the answer.
using form_check = std::expected<json, outcome> (*)(const std::vector<part>& parts, const form_file& file);

// An empty object adds no fields when multipart_upload merges it into the answer.
std::expected<json, outcome> no_check(const std::vector<part>&, const form_file&) { return json::object(); }

// Works on the type that read_form_file already cleaned and lowered, so "IMAGE/PNG" passes and a
// missing or malformed type, now the generic one, is refused.
std::expected<json, outcome> image_check(const std::vector<part>&, const form_file& f) {
    if (!f.mime.starts_with("image/")) return std::unexpected(bad_request("an avatar must be an image"));
    return json::object();
}

std::expected<json, outcome> duration_check(const std::vector<part>& parts, const form_file&) {
    const part* d = find_part(parts, "duration");
    // A form without the field counts as 0 seconds; a field that is there but unreadable is an
    // error.
    auto seconds = d ? seconds_of(d->data) : std::optional<double>(0);
    if (!seconds) return std::unexpected(bad_request("duration must be a number of seconds"));
    // A longer duration is capped, not refused: "420" is answered as 300.
    return json{{"duration", std::min(*seconds, max_voice_seconds)}};
}

// A multipart upload: the form's file and the kind's checks, then the file is stored.
// The answer is the stored file's record, or only its URL, with the kind's fields.
outcome multipart_upload(const api_request& req, state& st, const config& cfg, const char* fallback_name,
                         form_check check, bool url_only) {
    auto tc = upload_team(req, st);
    if (!tc) return tc.error();
    auto parts = form_of(req);
    if (!parts) return parts.error();
    auto f = read_form_file(*parts, fallback_name);
    if (!f) return f.error();
    // Must run before keep, so that a form refused by its kind's check takes no room and leaves no
    // file behind.
    auto extra = check(*parts, *f);
    if (!extra) return extra.error();
    auto stored = keep(st, cfg, upload_owner{tc->t->id, req.user_id, req.now}, std::move(*f));
    if (!stored) return stored.error();
    json out = url_only ? json{{"url", (*stored)["url"]}} : *stored;
    // Merged last, so a field from the check would replace one of the same name in the record. For
    // a voice note the answer is the URL plus "duration".
    out.update(*extra);
    return ok(std::move(out));
}

outcome post_upload_file(const api_request& req, state& st, const config& cfg) {
    return multipart_upload(req, st, cfg, "file", no_check, false);
}
outcome post_upload_avatar(const api_request& req, state& st, const config& cfg) {
    return multipart_upload(req, st, cfg, "file", image_check, true);
}
outcome post_upload_voice(const api_request& req, state& st, const config& cfg) {
    return multipart_upload(req, st, cfg, "recording.opus", duration_check, true);
}

// ---- upload sessions -----------------------------------------------------------------

std::size_t chunk_count(const upload_session& s) { return (s.total + session_chunk_bytes - 1) / session_chunk_bytes; }

// Opens a session and tells the client the chunk size it must cut the file by. The number of
// chunks follows from the size: 2,500,000 bytes need three, two full ones of 1,048,576 and a last
// one of 402,848.
outcome post_upload_session(const api_request& req, state& st, const config&) {
    auto tc = upload_team(req, st);
    if (!tc) return tc.error();
    if (!req.body.is_object()) return fail(400, "invalid_json", "the body is not a JSON object");
    reader r{req.body};
    auto total = r.integer("total_size");
    // Name and type are optional: empty text becomes "file" in clean_name and the generic type in
    // clean_mime.
    auto file_name = r.text("file_name").value_or("");
    auto mime = r.text("mime_type").value_or("");
    if (!total) return bad_request("total_size must be an integer");
    if (*total <= 0) return bad_request("total_size must be positive");
    // The cast to unsigned is sound because zero and negative sizes were refused just above.
    if (static_cast<std::uint64_t>(*total) > max_upload_bytes) return fail(413, "too_large", "the file is too large");
    // Room is held for the bytes that arrive, chunk by chunk: a declared size takes
    // nothing from anyone. A file that could not fit now is refused at once all the same.
    const auto size = static_cast<std::size_t>(*total);
    // Counts the user's sessions in all teams. upload_team has already dropped the idle ones, so
    // an abandoned upload stops blocking new ones after ten minutes.
    if (usage_of(st, tc->t->id, req.user_id).user_sessions >= user_sessions_max)
        return fail(429, "too_many_uploads", "too many uploads at once; finish or cancel one first");
    // A check of the moment: several sessions may pass it for the same free room, and a later
    // chunk can still be answered with 507.
    if (auto full = make_room(st, tc->t->id, req.user_id, size, req.now)) return *full;
    auto id = auth::random_token(12);
    // Starts with no bytes received and the idle clock set to now, so the first chunk has the full
    // idle time to arrive.
    st.uploads[id] = upload_session{tc->t->id, req.user_id, clean_name(file_name), clean_mime(mime), size, 0, {}, {}, req.now};
    return ok(json{{"session_id", id}, {"chunk_size", session_chunk_bytes}});
}

// The path's session (":s"), when it is the caller's in this team. Only a chunk it
// takes keeps a session alive: asking about it, or sending what it refuses, does not.
std::expected<std::map<std::string, upload_session>::iterator, outcome> my_session(const api_request& req, state& st) {
    // Sweeps first and looks up second, so the iterator returned can't be one the sweep erased,
    // and a session that has just expired is already not found.
    auto tc = upload_team(req, st);
    if (!tc) return std::unexpected(tc.error());
    auto it = st.uploads.find(req.param("s"));
    // Someone else's session gets the same answer as one that doesn't exist, so the reply doesn't
    // reveal which ids are in use.
    if (it == st.uploads.end() || it->second.team_id != tc->t->id || it->second.user_id != req.user_id)
        return std::unexpected(not_found("upload session"));
    return it;
}

outcome delete_upload_session(const api_request& req, state& st, const config&) {
    auto it = my_session(req, st);
    if (!it) return it.error();
    drop_session(st, *it);
    return no_content();
}

// Takes one chunk, in any order and as often as the client sends it. All refusals come before the
// session's chunks and byte counts change, so a client can simply retry.
outcome post_upload_chunk(const api_request& req, state& st, const config&) {
    auto it = my_session(req, st);
    if (!it) return it.error();
    auto& s = (*it)->second;
    auto index = parse_int(req.param("i"));
    // A negative index turns into a huge unsigned number and fails the same comparison as one past
    // the end.
    if (!index || static_cast<std::size_t>(*index) >= chunk_count(s)) return bad_request("no such chunk");
    auto i = static_cast<std::size_t>(*index);
    // The fault switch counts chunks from 1 (0 is off) and fails each session's first try of that chunk.
    const std::int64_t failing = req.flt ? req.flt->fail_chunk : 0;
    // With the switch at 2, the chunk with index 1 fails once in each session. The index is noted
    // in `failed_once`, so the retry goes through.
    if (failing > 0 && static_cast<std::size_t>(failing) == i + 1 &&
        std::find(s.failed_once.begin(), s.failed_once.end(), i) == s.failed_once.end()) {
        s.failed_once.push_back(i);
        return fail(503, "chunk_failed", "chunk failed (fault switch)");
    }
    // Full size except for the last chunk, which holds the rest: of 2,500,000 bytes, index 2 must
    // bring 2,500,000 - 2,097,152 = 402,848. The index check above keeps this subtraction from
    // wrapping below zero.
    auto expected = std::min(session_chunk_bytes, s.total - i * session_chunk_bytes);
    if (req.raw_body.size() != expected) return bad_request("chunk has the wrong length");
    // A chunk sent again replaces the one held, which already has its room.
    auto held = s.chunks.find(i);
    // Decided before the assignment below, whose [] creates the entry and would make a new chunk
    // look like one already held. A resent chunk has the same required length, so it adds 0.
    const std::size_t added = held == s.chunks.end() ? expected : 0;
    // The sweep this may start erases media but no sessions, so `s` stays valid.
    if (auto full = make_room(st, s.team_id, s.user_id, added, req.now)) return *full;
    s.chunks[i] = req.raw_body;
    // These two sums must rise together: drop_session later subtracts `received` from
    // `stored_bytes`.
    s.received += added;
    st.stored_bytes += added;
    s.touched_at = req.now;
    return no_content();
}

outcome post_upload_complete(const api_request& req, state& st, const config& cfg) {
    auto it = my_session(req, st);
    if (!it) return it.error();
    auto& s = (*it)->second;
    // Comparing counts is enough: chunks are keyed by index and post_upload_chunk refuses indexes
    // out of range, so the right number means none is missing.
    if (s.chunks.size() != chunk_count(s)) return fail(409, "conflict", "chunks are missing");
    std::string data;
    data.reserve(s.total);
    // Relies on `chunks` being walked in index order. As each length was checked on arrival, the
    // result is exactly `total` bytes.
    for (auto& [i, bytes] : s.chunks) data += bytes;
    auto name = s.file_name.empty() ? std::string("file") : s.file_name;
    auto mime = s.mime_type;
    // Name, type and owner are copied out first, because `s` refers into the entry that is erased
    // next.
    const upload_owner owner{s.team_id, s.user_id, req.now};
    // The room the chunks held now holds the file.
    st.uploads.erase(*it);
    // Calls store_file directly: going through keep would count the bytes a second time and could
    // refuse a file whose room is already held.
    return ok(store_file(st, cfg, owner, std::move(name), std::move(mime), std::move(data)));
}

// ---- media ---------------------------------------------------------------------------

outcome get_media(const api_request& req, state& st, const config&) {
    // Found by id alone; the name at the end of the path is not compared.
    auto f = st.media.find(req.param("id"));
    if (f == st.media.end()) return not_found("file");
    // Applies to the paths with a team in them; the shorter "media/:id" paths carry no "t" and
    // skip it.
    if (req.params.contains("t") && req.param("t") != f->second.team_id) return not_found("file");
    const auto& m = f->second;
    outcome out = ok(nullptr);
    out.ans.content_type = m.mime_type;
    // HEAD gets the same type and headers, without the bytes.
    if (req.method != "HEAD") out.ans.raw = m.data;
    out.ans.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Anything that a browser might run or render as a page is offered as a download.
    bool inline_ok = m.mime_type.starts_with("image/") || m.mime_type.starts_with("video/") ||
                     m.mime_type.starts_with("audio/") || m.mime_type == "application/pdf";
    if (!inline_ok || m.mime_type == "image/svg+xml") out.ans.headers.emplace_back("Content-Disposition", "attachment");
    // Long caching fits because a new upload gets a new random id, and so a new URL, instead of
    // replacing the content of an old one.
    out.ans.headers.emplace_back("Cache-Control", "private, max-age=31536000, immutable");
    return out;
}

// The header parameter `key` of a Content-Disposition or Content-Type value.
std::optional<std::string> header_param(std::string_view value, std::string_view key) {
    // Walks the items between semicolons. In `form-data; name="file"; filename="a.png"` the first
    // item has no "=" and is passed over, and "filename" gives a.png. `key` must be given in lower
    // case, since item names are lowered before comparing.
    std::size_t pos = 0;
    while (pos < value.size()) {
        auto semi = value.find(';', pos);
        auto item = trim(value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
        auto eq = item.find('=');
        if (eq != std::string::npos && ascii_lower(trim(item.substr(0, eq))) == key) {
            auto v = trim(item.substr(eq + 1));
            // Quotes are removed only as a pair, and the length check keeps a lone quote from
            // counting as both ends.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    return std::nullopt;
}

// Adds the media ids that `text` links to ("/media/<id>/").
void add_media_ids(std::string_view text, std::set<std::string, std::less<>>& ids) {
    constexpr std::string_view mark = "/media/";
    for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at)) {
        // From "/teams/T/media/abc/x.png" this takes "abc". The search then goes on from there, so
        // one text can yield many ids.
        at += mark.size();
        auto end = text.find('/', at);
        // With no slash left there can be no further link either, so the whole scan ends.
        if (end == std::string_view::npos) return;
        ids.emplace(text.substr(at, end - at));
    }
}

} // namespace

// Collects the ids that messages, avatars and board cards link to, then erases old files outside
// that set. A new place where users can link to an upload must be scanned here too, or its files
// vanish after 15 minutes.
void free_unreferenced_media(state& st, std::int64_t now) {
    // Limits the full scan to one a minute. make_room sets `media_swept_at` to 0 to get past this.
    if (st.media.empty() || now - st.media_swept_at < media_sweep_every_ms) return;
    st.media_swept_at = now;
    std::set<std::string, std::less<>> used;
    for (const auto& [cid, c] : st.channels)
        for (const auto& [seq, m] : c.messages) {
            add_media_ids(m.content, used);
            // Searching the dumped JSON finds links in any field, without knowing its layout.
            if (!m.media.empty()) add_media_ids(m.media.dump(), used);
        }
    for (const auto& [tid, t] : st.teams)
        for (const auto& [uid, mem] : t.members)
            if (mem.avatar_url) add_media_ids(*mem.avatar_url, used);
    // Serves live and archived cards alike, in live and archived columns, so archiving a card
    // doesn't cost it its files.
    auto scan_card = [&](const board_card& k) {
        if (k.description) add_media_ids(*k.description, used);
        add_media_ids(k.attachments.dump(), used);
        for (const auto& c : k.comments) add_media_ids(c.body, used);
    };
    for (const auto& [bid, b] : st.boards)
        for (const auto* cols : {&b.columns, &b.archived_columns})
            for (const auto& col : *cols) {
                for (const auto& k : col.cards) scan_card(k);
                for (const auto& k : col.archived_cards) scan_card(k);
            }
    for (auto it = st.media.begin(); it != st.media.end();) {
        // The age test protects a file that was just uploaded and whose message or card isn't
        // saved yet.
        if (it->second.stored_at + unreferenced_media_ms <= now && !used.contains(it->first)) {
            // Must come before the erase, which destroys the data whose size is subtracted.
            st.stored_bytes -= it->second.data.size();
            it = st.media.erase(it);
        } else {
            ++it;
        }
    }
}

// Reads the body delimiter by delimiter; a missing boundary, blank line or closing delimiter makes
// the whole body nullopt, so callers never see half a form.
std::optional<std::vector<part>> parse_multipart(std::string_view content_type, std::string_view body) {
    if (!ascii_lower(content_type).starts_with("multipart/form-data")) return std::nullopt;
    auto boundary = header_param(content_type, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    const std::string delim = "--" + *boundary;
    // Whatever precedes the first delimiter is skipped.
    auto pos = body.find(delim);
    if (pos == std::string_view::npos) return std::nullopt;
    std::vector<part> parts;
    pos += delim.size();
    while (true) {
        // `pos` stands just behind a delimiter here: "--" ends the form, a line break starts
        // another part, and anything else is an error.
        if (body.substr(pos, 2) == "--") return parts; // the closing delimiter
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos) return std::nullopt;
        part p;
        auto head = body.substr(pos, head_end - pos);
        std::size_t line_start = 0;
        // Goes through the part's header lines. Those without a colon, and headers other than the
        // two below, are ignored.
        while (line_start <= head.size()) {
            auto eol = head.find("\r\n", line_start);
            auto line = head.substr(line_start, eol == std::string_view::npos ? std::string_view::npos : eol - line_start);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                auto key = ascii_lower(trim(line.substr(0, colon)));
                auto value = trim(line.substr(colon + 1));
                if (key == "content-disposition") {
                    p.name = header_param(value, "name").value_or("");
                    p.filename = header_param(value, "filename").value_or("");
                } else if (key == "content-type") {
                    p.content_type = value;
                }
            }
            if (eol == std::string_view::npos) break;
            line_start = eol + 2;
        }
        auto data_start = head_end + 4;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // data, while line breaks inside the file are kept.
        auto next = body.find("\r\n" + delim, data_start);
        if (next == std::string_view::npos) return std::nullopt;
        p.data = std::string(body.substr(data_start, next - data_start));
        parts.push_back(std::move(p));
        // Steps over the line break and the delimiter: with boundary "X", 2 + 3 characters, which
        // puts `pos` on the "--" of a closing "--X--".
        pos = next + 2 + delim.size();
    }
}

std::span<const route> upload_routes() {
    static const route table[] = {
        {"POST", "teams/:t/upload/file", post_upload_file, access::bearer, body_kind::raw, multipart_body_limit},
        {"POST", "teams/:t/upload/voice", post_upload_voice, access::bearer, body_kind::raw, multipart_body_limit},
        {"POST", "teams/:t/upload/avatar", post_upload_avatar, access::bearer, body_kind::raw, multipart_body_limit},
        {"POST", "teams/:t/upload/sessions", post_upload_session},
        {"DELETE", "teams/:t/upload/sessions/:s", delete_upload_session},
        {"POST", "teams/:t/upload/sessions/:s/complete", post_upload_complete},
        {"POST", "teams/:t/upload/sessions/:s/chunks/:i", post_upload_chunk, access::bearer, body_kind::raw,
         session_chunk_bytes},
        {"GET", "media/:id/*name", get_media, access::open},
        {"HEAD", "media/:id/*name", get_media, access::open},
        {"GET", "teams/:t/media/:id/*name", get_media, access::open},
        {"HEAD", "teams/:t/media/:id/*name", get_media, access::open},
    };
    // The span points into the table, which is static so that it outlives this call.
    return table;
}

} // namespace svc::routes
