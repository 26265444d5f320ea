// Upload limits, and the multipart reader the upload routes use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svc {
struct state;
}

namespace svc::routes {

// The largest file, in every road a file takes (GET /config says so to clients).
constexpr std::size_t max_upload_bytes = 26214400;
// The longest voice note a client records, and the most levels its waveform carries
// (one per 100 ms of it).
constexpr double max_voice_seconds = 300;
constexpr std::size_t max_waveform_levels = 3000;
// Bytes per chunk that upload sessions ask for.
constexpr std::size_t session_chunk_bytes = 1024 * 1024;
// Room for the largest file inside a multipart body.
constexpr std::size_t multipart_body_limit = max_upload_bytes + 64 * 1024;
// Everything kept at once: stored files plus the chunks open sessions received.
constexpr std::size_t stored_bytes_max = 512u * 1024 * 1024;
// What one user, and one team, may keep at once (files plus the chunks of open
// sessions), and how many sessions one user may hold open: nobody fills the store
// for everyone else. Sessions cost room only for what they received, so a team has
// no count of its own: a member's sessions never keep another member's out.
constexpr std::size_t user_bytes_max = 128u * 1024 * 1024;
constexpr std::size_t team_bytes_max = 256u * 1024 * 1024;
constexpr std::size_t user_sessions_max = 4;
// An upload session that takes no chunk for this long is dropped. Longer than the
// slowest chunk a connection may take (a body has 5 minutes), so a slow but steady
// upload is never cut off.
constexpr std::int64_t session_idle_ms = 10 * 60'000;
// A stored file that no message, avatar or board refers to this long after its upload is freed.
constexpr std::int64_t unreferenced_media_ms = 15 * 60'000;
// How often at most the store looks for such files.
constexpr std::int64_t media_sweep_every_ms = 60'000;

// Frees stored files that nothing refers to any more (older than unreferenced_media_ms).
void free_unreferenced_media(state& st, std::int64_t now);

struct part {
    std::string name, filename, content_type, data;
};
// The parts of a multipart/form-data body; nullopt when it is not one.
std::optional<std::vector<part>> parse_multipart(std::string_view content_type, std::string_view body);

} // namespace svc::routes
