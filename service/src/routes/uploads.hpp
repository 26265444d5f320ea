// Upload limits, and the multipart reader the upload routes use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svc::routes {

// The largest file, in every road a file takes (GET /config says so to clients).
constexpr std::size_t max_upload_bytes = 26214400;
// Bytes per chunk that upload sessions ask for.
constexpr std::size_t session_chunk_bytes = 1024 * 1024;
// Room for the largest file inside a multipart body.
constexpr std::size_t multipart_body_limit = max_upload_bytes + 64 * 1024;
// Everything kept at once: stored files plus the declared sizes of open sessions.
constexpr std::size_t stored_bytes_max = 512u * 1024 * 1024;
// An upload session without a request for this long is dropped.
constexpr std::int64_t session_idle_ms = 10 * 60'000;

struct part {
    std::string name, filename, content_type, data;
};
// The parts of a multipart/form-data body; nullopt when it is not one.
std::optional<std::vector<part>> parse_multipart(std::string_view content_type, std::string_view body);

} // namespace svc::routes
