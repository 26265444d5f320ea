/*
 * Measures nesting with a flat scan of the raw text before the parser runs, so an over-deep
 * document is refused without any value being built.
 */
#include "json_text.hpp"

namespace svc {

namespace {

bool within_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Brackets inside strings are not counted. A stray closing bracket leaves depth at
            // zero instead of wrapping it, and the parser then rejects the text.
            if (++depth > max_json_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<json> parse_json(std::string_view text) {
    if (!within_depth(text)) return std::nullopt;
    auto value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace svc
