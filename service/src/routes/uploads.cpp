#include "uploads.hpp"

#include <algorithm>
#include <cctype>
#include <expected>
#include <map>

#include "../auth.hpp"
#include "../router.hpp"
#include "../util.hpp"

namespace svc::uploads {

namespace {

struct media_file {
  std::string name, mime_type, data;
};

struct session {
  std::string team_id, user_id, file_name, mime_type;
  std::size_t total = 0;
  std::map<std::size_t, std::string> chunks;
  std::vector<std::size_t>
      failed_once; // chunks the fault switch already failed
};

struct registry {
  std::map<std::string, media_file> files;
  std::map<std::string, session> sessions;
  std::size_t bytes = 0;
};

registry &reg() {
  static registry r;
  return r;
}

response json_answer(unsigned status, const json &body) {
  return response{
      status, "application/json", body.dump(), {{"Cache-Control", "no-store"}}};
}
response error(unsigned status, std::string code, std::string text) {
  return json_answer(
      status, json{{"error", std::move(text)}, {"code", std::move(code)}});
}
response no_content() {
  return response{204, "", "", {{"Cache-Control", "no-store"}}};
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

// A mime type of token characters on both sides of one "/", else the generic
// type.
std::string clean_mime(std::string_view m) {
  auto token = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
  };
  auto slash = m.find('/');
  bool ok =
      !m.empty() && m.size() <= 127 && slash != std::string_view::npos &&
      slash > 0 && slash + 1 < m.size() &&
      std::all_of(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(slash),
                  token) &&
      std::all_of(m.begin() + static_cast<std::ptrdiff_t>(slash) + 1, m.end(),
                  token);
  return ok ? lower(m) : "application/octet-stream";
}

// The last path part of a sender's file name, without control characters, at
// most 255 bytes.
std::string clean_name(std::string_view raw) {
  auto cut = raw.find_last_of("/\\");
  if (cut != std::string_view::npos)
    raw.remove_prefix(cut + 1);
  std::string out;
  for (char c : raw)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
      out.push_back(c);
  out = trim(out);
  if (out.size() > 255)
    out.resize(255);
  return out.empty() || out == "." || out == ".." ? "file" : out;
}

std::string origin_of(const request &req) {
  bool ok = !req.host.empty() && req.host.size() <= 255 &&
            std::all_of(req.host.begin(), req.host.end(), [](char c) {
              return std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                     c == '-' || c == ':' || c == '[' || c == ']';
            });
  return "http://" + (ok ? req.host : std::string("127.0.0.1"));
}

std::optional<response> make_room(std::size_t n) {
  if (reg().bytes + n > stored_bytes_max)
    return error(507, "too_large", "the stand-in's upload storage is full");
  return std::nullopt;
}

json store_file(const request &req, std::string name, std::string mime,
                std::string data) {
  auto id = auth::random_token(12);
  auto size = data.size();
  reg().bytes += size;
  auto url = origin_of(req) + "/media/" + id + "/" + url_encode(name);
  reg().files[id] = media_file{name, mime, std::move(data)};
  return json{
      {"url", url}, {"name", name}, {"size", size}, {"mime_type", mime}};
}

const part *find_part(const std::vector<part> &parts, std::string_view name) {
  for (const auto &p : parts)
    if (p.name == name)
      return &p;
  return nullptr;
}

// The header parameter `key` of a Content-Disposition or Content-Type value.
std::optional<std::string> header_param(std::string_view value,
                                        std::string_view key) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    auto semi = value.find(';', pos);
    auto item = trim(value.substr(pos, semi == std::string_view::npos
                                           ? std::string_view::npos
                                           : semi - pos));
    auto eq = item.find('=');
    if (eq != std::string::npos && lower(trim(item.substr(0, eq))) == key) {
      auto v = trim(item.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
      return v;
    }
    if (semi == std::string_view::npos)
      break;
    pos = semi + 1;
  }
  return std::nullopt;
}

struct caller {
  std::string user_id;
};

std::expected<caller, response> require_member(const request &req, service &svc,
                                               const std::string &team_id) {
  constexpr std::string_view prefix = "Bearer ";
  std::string_view token;
  if (req.authorization.starts_with(prefix))
    token = std::string_view(req.authorization).substr(prefix.size());
  if (svc.flt.unauthorized_once && !token.empty()) {
    svc.flt.unauthorized_once = false;
    return std::unexpected(error(401, "unauthorized", "access token expired"));
  }
  auto who = authenticate(token, svc.st, svc.cfg, req.now);
  if (!who)
    return std::unexpected(
        json_answer(who.error().ans.status, who.error().ans.body));
  if (!svc.st.active_member(team_id, who->user_id))
    return std::unexpected(
        error(403, "not_member", "not a member of this team"));
  return caller{who->user_id};
}

response multipart_upload(const request &req, const std::string &kind) {
  auto parts = parse_multipart(req.content_type, req.body);
  if (!parts)
    return error(400, "bad_request", "the body is not multipart/form-data");
  const part *file = find_part(*parts, "file");
  if (!file)
    return error(400, "bad_request", "the form has no file part");
  if (file->data.empty())
    return error(400, "bad_request", "the file is empty");
  if (file->data.size() > max_file_bytes)
    return error(413, "too_large", "the file is too large");
  const part *mime_field = find_part(*parts, "mime_type");
  auto mime = clean_mime(mime_field ? mime_field->data : file->content_type);
  if (kind == "avatar" && !mime.starts_with("image/"))
    return error(400, "bad_request", "an avatar must be an image");
  if (auto full = make_room(file->data.size()))
    return *full;
  std::string fallback = kind == "voice" ? "recording.opus" : "file";
  auto name = clean_name(file->filename.empty() ? fallback : file->filename);
  auto stored = store_file(req, name, mime, file->data);
  if (kind == "avatar")
    return json_answer(200, json{{"url", stored["url"]}});
  if (kind == "voice") {
    const part *d = find_part(*parts, "duration");
    double seconds = 0;
    if (d) {
      try {
        seconds = std::stod(d->data);
      } catch (...) {
        return error(400, "bad_request",
                     "duration must be a number of seconds");
      }
    }
    if (!(seconds >= 0))
      return error(400, "bad_request", "duration must be a number of seconds");
    return json_answer(200,
                       json{{"url", stored["url"]}, {"duration", seconds}});
  }
  return json_answer(200, stored);
}

response create_session(const request &req, const caller &who,
                        const std::string &team_id) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return error(400, "invalid_json", "the body is not a JSON object");
  auto text = [&](const char *k) {
    return body.contains(k) && body[k].is_string() ? body[k].get<std::string>()
                                                   : std::string();
  };
  if (!body.contains("total_size") || !body["total_size"].is_number_integer())
    return error(400, "bad_request", "total_size must be an integer");
  auto total = body["total_size"].get<std::int64_t>();
  if (total <= 0)
    return error(400, "bad_request", "total_size must be positive");
  if (static_cast<std::uint64_t>(total) > max_file_bytes)
    return error(413, "too_large", "the file is too large");
  if (auto full = make_room(static_cast<std::size_t>(total)))
    return *full;
  auto id = auth::random_token(12);
  reg().sessions[id] = session{team_id,
                               who.user_id,
                               clean_name(text("file_name")),
                               clean_mime(text("mime_type")),
                               static_cast<std::size_t>(total),
                               {},
                               {}};
  return json_answer(
      200, json{{"session_id", id}, {"chunk_size", session_chunk_bytes}});
}

std::size_t chunk_count(const session &s) {
  return (s.total + session_chunk_bytes - 1) / session_chunk_bytes;
}

response put_chunk(const request &req, service &svc, session &s,
                   const std::string &index_text) {
  auto index = parse_int(index_text);
  if (!index || static_cast<std::size_t>(*index) >= chunk_count(s))
    return error(400, "bad_request", "no such chunk");
  auto i = static_cast<std::size_t>(*index);
  // The fault switch counts chunks from 1 (0 is off) and fails each session's
  // first try of that chunk.
  if (svc.flt.fail_chunk > 0 &&
      static_cast<std::size_t>(svc.flt.fail_chunk) == i + 1 &&
      std::find(s.failed_once.begin(), s.failed_once.end(), i) ==
          s.failed_once.end()) {
    s.failed_once.push_back(i);
    return error(503, "chunk_failed", "chunk failed (fault switch)");
  }
  auto expected =
      std::min(session_chunk_bytes, s.total - i * session_chunk_bytes);
  if (req.body.size() != expected)
    return error(400, "bad_request", "chunk has the wrong length");
  if (!s.chunks.contains(i))
    reg().bytes += req.body.size();
  s.chunks[i] = req.body;
  return no_content();
}

response complete_session(const request &req, const std::string &id) {
  auto &s = reg().sessions.at(id);
  if (s.chunks.size() != chunk_count(s))
    return error(409, "conflict", "chunks are missing");
  std::string data;
  data.reserve(s.total);
  for (auto &[i, bytes] : s.chunks)
    data += bytes;
  reg().bytes -= data.size();
  auto name = s.file_name.empty() ? std::string("file") : s.file_name;
  auto mime = s.mime_type;
  reg().sessions.erase(id);
  return json_answer(200, store_file(req, name, mime, std::move(data)));
}

void drop_session(const std::string &id) {
  auto &s = reg().sessions.at(id);
  for (auto &[i, bytes] : s.chunks)
    reg().bytes -= bytes.size();
  reg().sessions.erase(id);
}

response serve_media(const request &req, const std::vector<std::string> &segs) {
  if (req.method != "GET" && req.method != "HEAD")
    return error(405, "bad_request", "method not allowed");
  if (segs.size() < 2 || !valid_id(segs[1]))
    return error(404, "not_found", "no such file");
  auto f = reg().files.find(segs[1]);
  if (f == reg().files.end())
    return error(404, "not_found", "no such file");
  const auto &m = f->second;
  response res{200,
               m.mime_type,
               req.method == "HEAD" ? std::string() : m.data,
               {{"X-Content-Type-Options", "nosniff"}}};
  // Anything that a browser might run or render as a page is offered as a
  // download.
  bool inline_ok =
      m.mime_type.starts_with("image/") || m.mime_type.starts_with("video/") ||
      m.mime_type.starts_with("audio/") || m.mime_type == "application/pdf";
  if (!inline_ok || m.mime_type == "image/svg+xml")
    res.headers.emplace_back("Content-Disposition", "attachment");
  res.headers.emplace_back("Cache-Control",
                           "private, max-age=31536000, immutable");
  return res;
}

} // namespace

bool is_upload_target(std::string_view target) {
  auto path = target.substr(0, target.find('?'));
  if (path.starts_with("/media/"))
    return true;
  if (!path.starts_with("/teams/"))
    return false;
  auto rest = path.substr(7);
  auto slash = rest.find('/');
  return slash != std::string_view::npos &&
         (rest.substr(slash) == "/upload" ||
          rest.substr(slash).starts_with("/upload/"));
}

response handle(const request &req, service &svc) {
  auto target = split_request_target(req.target);
  if (!target.ok)
    return error(400, "bad_request", "malformed request target");
  const auto &s = target.segments;
  if (!s.empty() && s[0] == "media")
    return serve_media(req, s);
  // teams/<t>/upload/<what>[/...]
  if (s.size() < 4 || !valid_id(s[1]))
    return error(404, "not_found", "no such endpoint");
  const std::string &team_id = s[1];
  auto who = require_member(req, svc, team_id);
  if (!who)
    return who.error();
  const std::string &what = s[3];
  if (s.size() == 4 && req.method == "POST" &&
      (what == "file" || what == "voice" || what == "avatar"))
    return multipart_upload(req, what);
  if (what != "sessions")
    return error(404, "not_found", "no such endpoint");
  if (s.size() == 4)
    return req.method == "POST"
               ? create_session(req, *who, team_id)
               : error(405, "bad_request", "method not allowed");
  auto found = reg().sessions.find(s[4]);
  if (!valid_id(s[4]) || found == reg().sessions.end() ||
      found->second.team_id != team_id || found->second.user_id != who->user_id)
    return error(404, "not_found", "no such upload session");
  if (s.size() == 5 && req.method == "DELETE") {
    drop_session(s[4]);
    return no_content();
  }
  if (s.size() == 6 && s[5] == "complete" && req.method == "POST")
    return complete_session(req, s[4]);
  if (s.size() == 7 && s[5] == "chunks" && req.method == "POST")
    return put_chunk(req, svc, found->second, s[6]);
  return error(404, "not_found", "no such endpoint");
}

request from_http(http::request<http::string_body> &&req, std::int64_t now) {
  return request{std::string(req.method_string()),
                 std::string(req.target()),
                 std::string(req[http::field::content_type]),
                 std::string(req[http::field::authorization]),
                 std::string(req[http::field::host]),
                 std::move(req.body()),
                 now};
}

http::response<http::string_body> to_http(response r, unsigned version,
                                          bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(r.status),
                                        version};
  if (!r.content_type.empty())
    res.set(http::field::content_type, r.content_type);
  for (auto &[k, v] : r.headers)
    res.set(k, v);
  res.body() = std::move(r.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

void reset() { reg() = registry{}; }

std::optional<std::vector<part>> parse_multipart(std::string_view content_type,
                                                 std::string_view body) {
  if (!lower(content_type).starts_with("multipart/form-data"))
    return std::nullopt;
  auto boundary = header_param(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200)
    return std::nullopt;
  const std::string delim = "--" + *boundary;
  auto pos = body.find(delim);
  if (pos == std::string_view::npos)
    return std::nullopt;
  std::vector<part> parts;
  pos += delim.size();
  while (true) {
    if (body.substr(pos, 2) == "--")
      return parts; // the closing delimiter
    if (body.substr(pos, 2) != "\r\n")
      return std::nullopt;
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos)
      return std::nullopt;
    part p;
    auto head = body.substr(pos, head_end - pos);
    std::size_t line_start = 0;
    while (line_start <= head.size()) {
      auto eol = head.find("\r\n", line_start);
      auto line = head.substr(line_start, eol == std::string_view::npos
                                              ? std::string_view::npos
                                              : eol - line_start);
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        auto key = lower(trim(line.substr(0, colon)));
        auto value = trim(line.substr(colon + 1));
        if (key == "content-disposition") {
          p.name = header_param(value, "name").value_or("");
          p.filename = header_param(value, "filename").value_or("");
        } else if (key == "content-type") {
          p.content_type = value;
        }
      }
      if (eol == std::string_view::npos)
        break;
      line_start = eol + 2;
    }
    auto data_start = head_end + 4;
    auto next = body.find("\r\n" + delim, data_start);
    if (next == std::string_view::npos)
      return std::nullopt;
    p.data = std::string(body.substr(data_start, next - data_start));
    parts.push_back(std::move(p));
    pos = next + 2 + delim.size();
  }
}

} // namespace svc::uploads
