#include "row_set.hpp"

#include <fmt/format.h>

#include <cmath>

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

}  // namespace

std::size_t append_json_string(std::string& out, std::string_view text) {
    std::size_t wide = 0;
    out.push_back('"');
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    const auto flush = [&](std::size_t to) { out.append(text.data() + plain, to - plain); };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = utf8_sequence(text, i)) {
                wide += n == 4 ? 2 : 1;
                i += n;
                continue;
            }
            flush(i);
            out += "\xEF\xBF\xBD";
            ++wide;
            plain = ++i;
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
            default: out += fmt::format("\\u{:04x}", c);
        }
        plain = ++i;
    }
    flush(text.size());
    out.push_back('"');
    return wide;
}

std::string ascii_json(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        out.append(text.data() + plain, i - plain);
        const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        char32_t cp = c & (0xff >> (n + 1));
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            fmt::format_to(std::back_inserter(out), "\\u{:04x}\\u{:04x}", 0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff));
        } else {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(cp));
        }
        plain = i += n;
    }
    out.append(text.data() + plain, text.size() - plain);
    return out;
}

void row_set::begin(std::vector<std::string> columns) { blocks_.push_back({std::move(columns), 0}); }

void row_set::separate() {
    if (values_.size() > 1) values_.push_back(',');
}

void row_set::add_null() {
    separate();
    values_ += "null";
}

void row_set::add_integer(std::int64_t v) {
    separate();
    fmt::format_to(std::back_inserter(values_), "{}", v);
}

void row_set::add_real(double v) {
    separate();
    if (!std::isfinite(v)) values_ += "null";
    else fmt::format_to(std::back_inserter(values_), "{}", v);
}

void row_set::add_text(std::string_view utf8) {
    separate();
    wide_ += append_json_string(values_, utf8);
}

void row_set::add_blob(std::span<const std::uint8_t> data) {
    separate();
    values_.push_back('[');
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (k) values_.push_back(',');
        fmt::format_to(std::back_inserter(values_), "{}", data[k]);
    }
    values_.push_back(']');
}

std::size_t row_set::size() const {
    std::size_t n = 0;
    for (const auto& b : blocks_) n += b.rows;
    return n;
}

std::string row_set::to_text() const {
    std::string out = R"({"columns":[)";
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (b) out.push_back(',');
        out.push_back('[');
        for (std::size_t c = 0; c < blocks_[b].columns.size(); ++c) {
            if (c) out.push_back(',');
            append_json_string(out, blocks_[b].columns[c]);
        }
        out.push_back(']');
    }
    out += R"(],"counts":[)";
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (b) out.push_back(',');
        out += std::to_string(blocks_[b].rows);
    }
    out += R"(],"values":)";
    // An escape takes six bytes where a character of a two-byte string takes two:
    // worth it while such characters are few.
    if (wide_ * 4 < values_.size()) {
        out += values_;
        out = ascii_json(out);
    } else {
        out += values_;
    }
    out += "]}";
    return out;
}

json row_set::to_json() const {
    const json values = json::parse(values_ + "]");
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
