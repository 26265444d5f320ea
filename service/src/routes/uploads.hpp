// File uploads and the media files they make: multipart uploads of files, voice
// notes and avatars, upload sessions that take a file in chunks, and the media
// path that serves uploaded files without authorization. Requests here carry
// raw or multipart bodies and media answers carry raw bytes, so these routes
// sit beside the JSON router.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../net.hpp"
#include "../service.hpp"

namespace svc::uploads {

// The largest file (GET /config's max_upload_size_bytes).
constexpr std::size_t max_file_bytes = 26214400;
// Bytes per chunk that upload sessions ask for.
constexpr std::size_t session_chunk_bytes = 1024 * 1024;
// Room for the largest file inside a multipart body.
constexpr std::size_t body_limit = max_file_bytes + 64 * 1024;
// Everything kept at once: stored files plus the chunks of open sessions.
constexpr std::size_t stored_bytes_max = 512u * 1024 * 1024;

struct request {
  std::string method;
  std::string target;
  std::string content_type;
  std::string authorization;
  std::string host;
  std::string body;
  std::int64_t now = 0; // milliseconds since the epoch
};

struct response {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Upload and media targets: "/teams/<t>/upload/..." and "/media/...".
bool is_upload_target(std::string_view target);

// Answers an upload or media request.
response handle(const request &req, service &svc);

// Beast glue for the HTTP session.
request from_http(http::request<http::string_body> &&req, std::int64_t now);
http::response<http::string_body> to_http(response res, unsigned version,
                                          bool keep_alive);

// Drops every stored file and open session.
void reset();

struct part {
  std::string name, filename, content_type, data;
};
// The parts of a multipart/form-data body; nullopt when it is not one.
std::optional<std::vector<part>> parse_multipart(std::string_view content_type,
                                                 std::string_view body);

} // namespace svc::uploads
