// JSON text at the service's edges: every body, frame and control call is read by
// parse_json and every answer and frame is written by dump_json.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace svc {

using json = nlohmann::json;

// Deeper documents are refused: copying and writing a value recurse once per level.
constexpr std::size_t max_json_depth = 64;

// The parsed value; nullopt when the text is not JSON or nests deeper than max_json_depth.
std::optional<json> parse_json(std::string_view text);

// Compact text; never throws (a string that is not UTF-8 has its bad bytes replaced).
std::string dump_json(const json& value);

} // namespace svc
