#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace orv::fw {
using json = nlohmann::json;
using bytes = std::vector<std::uint8_t>;
}  // namespace orv::fw
