#include "row_set.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace orv::fw {
namespace {

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return n;
}

// Whether one of the eight bytes of `w` is a control character, a quote, a
// backslash or not ASCII: the bytes a JSON string cannot take over as they are.
constexpr bool needs_escape_check(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return (below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | (w & highs)) != 0;
}

void append_escape(std::string& out, unsigned unit) { fmt::format_to(std::back_inserter(out), "\\u{:04x}", unit); }

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    } else {
        if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        }
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
}

unsigned hex_unit(std::string_view s, std::size_t at) {
    unsigned v = 0;
    std::from_chars(s.data() + at, s.data() + at + 4, v, 16);
    return v;
}

// Appends a JSON string literal written by append_json_string in ASCII with its
// escaped non-ASCII characters as UTF-8 again (other escapes stay).
void append_unescaped(std::string& out, std::string_view literal) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < literal.size();) {
        if (literal[i] != '\\') {
            ++i;
            continue;
        }
        if (literal[i + 1] != 'u') {
            i += 2;
            continue;
        }
        char32_t cp = hex_unit(literal, i + 2);
        if (cp < 0x80) {  // a control character
            i += 6;
            continue;
        }
        out.append(literal.data() + plain, i - plain);
        std::size_t length = 6;
        if (cp >= 0xd800 && cp <= 0xdbff) {  // always followed by its low half
            cp = 0x10000 + ((cp - 0xd800) << 10) + (hex_unit(literal, i + 8) - 0xdc00);
            length = 12;
        }
        append_utf8(out, cp);
        plain = i += length;
    }
    out.append(literal.data() + plain, literal.size() - plain);
}

// Size of the last text this thread wrote: a query's rows are about as large as
// the ones before, and one buffer of about that size spares the allocator a chain
// of ever larger buffers copied into each other for every query.
thread_local std::size_t last_text_size = 0;

}  // namespace

std::size_t append_json_string(std::string& out, std::string_view text, bool ascii) {
    std::size_t wide = 0;
    out.push_back('"');
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    const auto flush = [&](std::size_t to) { out.append(text.data() + plain, to - plain); };
    for (std::size_t i = 0; i < text.size();) {
        // Texts are mostly plain: pass over them eight bytes at a time.
        for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
            std::memcpy(&w, text.data() + i, 8);
            if (needs_escape_check(w)) break;
        }
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(text, i);
            wide += n == 4 ? 2 : 1;
            if (n && !ascii) {
                i += n;
                continue;
            }
            flush(i);
            if (!n) {
                if (ascii) append_escape(out, 0xfffd);
                else out += "\xEF\xBF\xBD";
                plain = ++i;
                continue;
            }
            char32_t cp = c & (0xff >> (n + 1));
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                append_escape(out, 0xd800 + (cp >> 10));
                append_escape(out, 0xdc00 + (cp & 0x3ff));
            } else {
                append_escape(out, cp);
            }
            plain = i += n;
            continue;
        }
        flush(i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: append_escape(out, c);
        }
        plain = ++i;
    }
    flush(text.size());
    out.push_back('"');
    return wide;
}

void row_set::begin(std::vector<std::string> columns) {
    if (blocks_.empty()) text_.reserve(last_text_size + last_text_size / 8);
    blocks_.push_back({std::move(columns), 0});
}

void row_set::separate() {
    if (text_.size() > values_start.size()) text_.push_back(',');
}

void row_set::add_null() {
    separate();
    text_ += "null";
}

void row_set::add_integer(std::int64_t v) {
    separate();
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void row_set::add_real(double v) {
    separate();
    if (!std::isfinite(v)) text_ += "null";
    else fmt::format_to(std::back_inserter(text_), "{}", v);
}

void row_set::add_text(std::string_view utf8) {
    separate();
    const std::size_t start = text_.size();
    if (const std::size_t wide = append_json_string(text_, utf8, true)) {
        wide_ += wide;
        wide_texts_.emplace_back(start, text_.size());
    }
}

void row_set::add_blob(std::span<const std::uint8_t> data) {
    separate();
    text_.push_back('[');
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (k) text_.push_back(',');
        fmt::format_to(std::back_inserter(text_), "{}", data[k]);
    }
    text_.push_back(']');
}

std::size_t row_set::size() const {
    std::size_t n = 0;
    for (const auto& b : blocks_) n += b.rows;
    return n;
}

std::string row_set::take_text() && {
    // An escape takes six bytes where a character of a two-byte string takes two:
    // worth it while such characters are few (the values counted with two bytes
    // for each of them, not six).
    const bool ascii = wide_ * 4 < text_.size() - (values_start.size() - 1) - wide_ * 4;
    if (!ascii) {
        std::string out;
        out.reserve(text_.size());
        std::size_t copied = 0;
        for (const auto& [start, end] : wide_texts_) {
            out.append(text_, copied, start - copied);
            append_unescaped(out, std::string_view(text_).substr(start, end - start));
            copied = end;
        }
        out.append(text_, copied);
        text_ = std::move(out);
    }
    text_ += R"(],"columns":[)";
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (b) text_.push_back(',');
        text_.push_back('[');
        for (std::size_t c = 0; c < blocks_[b].columns.size(); ++c) {
            if (c) text_.push_back(',');
            append_json_string(text_, blocks_[b].columns[c], ascii);
        }
        text_.push_back(']');
    }
    text_ += R"(],"counts":[)";
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (b) text_.push_back(',');
        text_ += std::to_string(blocks_[b].rows);
    }
    text_ += "]}";
    last_text_size = text_.size();
    return std::move(text_);
}

json row_set::to_json() const {
    const json values = json::parse(text_ + "]}").at("values");
    json rows = json::array();
    std::size_t next = 0;
    for (const auto& b : blocks_) {
        for (std::size_t r = 0; r < b.rows; ++r) {
            json row = json::object();
            for (const auto& name : b.columns) row[name] = values.at(next++);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace orv::fw
