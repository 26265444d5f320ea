#pragma once
// Query rows as a command answers them to the page: written as JSON text while the
// rows are read (no JSON tree per row, no copy on the main thread), with each
// statement's column names once instead of once per row. The page's bridge turns
// it back into one object per row keyed by column name, so the page sees exactly
// the list of row objects a JSON answer would give.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace orv::fw {

class row_set {
public:
    // Starts the rows of a statement with these columns (a statement that answers
    // no rows may be skipped).
    void begin(std::vector<std::string> columns);
    // Values of the current row, column by column.
    void add_null();
    void add_integer(std::int64_t v);
    void add_real(double v);         // not finite -> null, as JSON has no such numbers
    void add_text(std::string_view utf8);  // invalid UTF-8 becomes U+FFFD
    void add_blob(std::span<const std::uint8_t> data);  // a list of byte values
    void end_row() { ++blocks_.back().rows; }

    std::size_t size() const;  // rows in all statements

    // {"values": [flat], "columns": [[names...], ...], "counts": [rows per statement]},
    // made of the text written so far (no copy of it). Mostly ASCII rows come out in
    // ASCII only (the rest escaped): the web view then carries the text as one byte
    // per character instead of two.
    std::string take_text() &&;
    std::string to_text() const { return row_set(*this).take_text(); }
    // The rows as objects keyed by column name (the last of equal names wins).
    json to_json() const;

private:
    struct block {
        std::vector<std::string> columns;
        std::size_t rows = 0;
    };
    void separate();
    std::vector<block> blocks_;
    // The values are written at once in ASCII, as most rows are, and written back
    // as UTF-8 at the end if other characters turn out to be many.
    static constexpr std::string_view values_start = R"({"values":[)";
    std::string text_{values_start};
    std::size_t wide_ = 0;  // UTF-16 units of the values' non-ASCII characters
    std::vector<std::pair<std::size_t, std::size_t>> wide_texts_;  // where in text_ they are
};

// Appends `text` as a JSON string literal; invalid UTF-8 becomes U+FFFD, and with
// `ascii` every non-ASCII character is a \u escape. Answers how many UTF-16 units
// the non-ASCII characters of `text` take.
std::size_t append_json_string(std::string& out, std::string_view text, bool ascii = false);

}  // namespace orv::fw
