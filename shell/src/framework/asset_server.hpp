#pragma once
// The asset protocol's rules ("asset://localhost/<percent-encoded absolute path>"):
// which file a request names, and which bytes of it a Range header asks for.
// Reading is the platform's (streamed, off the main thread).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scope.hpp"

namespace orv::fw {

// Inclusive byte positions, as HTTP writes them.
struct byte_range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t length() const { return last - first + 1; }
};

enum class range_kind { whole, partial, unsatisfiable };

struct range_answer {
    range_kind kind = range_kind::whole;
    byte_range range;  // the bytes to send (whole: all of them; empty file: none)
    int status() const { return kind == range_kind::partial ? 206 : kind == range_kind::whole ? 200 : 416; }
    // "bytes 0-99/1000" for 206, "bytes */1000" for 416, empty for 200.
    std::string content_range(std::uint64_t size) const;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range. A header we do not understand
// (several ranges, another unit, garbage) is ignored and the whole file is sent,
// as HTTP allows; a well-formed range that starts past the end is unsatisfiable.
range_answer parse_range(std::string_view header, std::uint64_t size);

class asset_server {
public:
    explicit asset_server(const path_scope& scope) : scope_(scope) {}
    // The canonical file a request path names, or the status that refuses it (403
    // outside the asset scope). Touches the file system: call off the main thread.
    std::expected<std::filesystem::path, int> resolve(std::string_view request_path) const;

private:
    const path_scope& scope_;
};

}  // namespace orv::fw
