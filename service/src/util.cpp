/*
 * Stateless helpers for text, time and input checks. The UTF-8 functions walk a string by asking
 * `utf8_sequence` how long the next character is, and differ in what a 0 leads to: the two
 * counters give up, the truncation steps over one byte, and the sanitizer puts in a replacement.
 * `split_request_target` cuts at the raw delimiters first and decodes the pieces afterwards, so an
 * escaped delimiter stays data. Bad input is reported through nullopt, false or the `ok` flag.
 */
#include "util.hpp"

#include <chrono>
#include <algorithm>
#include <ctime>
#include <fmt/format.h>

namespace svc {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_time(std::int64_t ms) {
    // Whole seconds go through the calendar conversion and the remainder becomes the fraction:
    // 1500 gives second 01 and ".500".
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
}

bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    // Read as unsigned: plain char may be signed, and bytes from 0x80 up would then compare as
    // negative.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    // The high bits of the lead byte give the length: 0xE1 >> 4 is 0xE, so 3. A stray continuation
    // byte such as 0x80 matches no pattern and yields 0.
    std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // 0xC0 and 0xC1 could only start overlong forms. The size test has to come before the loop,
    // which reads up to s[i + len - 1].
    if (len == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((at(i + k) >> 6) != 0x2) return 0;
    // For four lead bytes the second byte has a narrower range than 0x80 to 0xBF; ED A0 80, for
    // example, would be the surrogate U+D800.
    const unsigned char c1 = at(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0; // surrogate
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0; // above U+10FFFF
    return len;
}

} // namespace

std::optional<std::size_t> utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto len = utf8_sequence(s, i);
        if (len == 0) return std::nullopt;
        // Four-byte sequences lie above U+FFFF and take a surrogate pair, so "a" plus one emoji of
        // four bytes counts 3.
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::optional<std::size_t> code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        auto len = utf8_sequence(s, i);
        if (len == 0) return std::nullopt;
        i += len;
    }
    return n;
}

std::string utf8_truncate(std::string_view s, std::size_t max_bytes) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        // A malformed byte counts as one and is kept, which also guarantees progress. With
        // two-byte characters after an "a", a limit of 4 stops at 3 bytes, because the next
        // character would end at 5.
        auto len = std::max<std::size_t>(1, utf8_sequence(s, i));
        if (i + len > max_bytes) break;
        i += len;
        end = i;
    }
    return std::string(s.substr(0, end));
}

std::string utf8_sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto len = utf8_sequence(s, i);
        if (len == 0) {
            // These three bytes are U+FFFD. Only one input byte is skipped, so a good character
            // right after a broken sequence survives; the output can grow beyond the reserved
            // size.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> url_decode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must exist: "%4" has size 2 and is refused at i = 0, while "%41" passes
            // and gives 4 * 16 + 1, the letter A.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (s[i] == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string url_encode(std::string_view s) {
    std::string out;
    // Space becomes %20 and plus becomes %2B, so `url_decode` restores the text with either
    // setting of `plus_is_space`.
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

split_target split_request_target(std::string_view target) {
    split_target out;
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::size_t start = 0;
    // `start` may equal the size after a trailing slash; substr then gives an empty piece, which
    // is dropped.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) {
            // Plus stays literal in a path, and "a%2Fb" becomes the single segment "a/b". A broken
            // escape clears `ok`, but the remaining pieces are still parsed.
            auto dec = url_decode(piece, false);
            if (!dec) out.ok = false;
            else out.segments.push_back(std::move(*dec));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (q != std::string_view::npos) {
        std::string_view query = target.substr(q + 1);
        std::size_t pos = 0;
        while (pos <= query.size()) {
            auto amp = query.find('&', pos);
            auto pair = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
            if (!pair.empty()) {
                auto eq = pair.find('=');
                // Without "=" the whole pair is the key and its value is empty.
                auto k = url_decode(pair.substr(0, eq), true);
                auto v = eq == std::string_view::npos ? std::optional<std::string>("") : url_decode(pair.substr(eq + 1), true);
                // emplace keeps the first value of a repeated key: "a=1&a=2" leaves "1".
                if (!k || !v) out.ok = false;
                else out.query.emplace(std::move(*k), std::move(*v));
            }
            if (amp == std::string_view::npos) break;
            pos = amp + 1;
        }
    }
    return out;
}

bool valid_phone(std::string_view phone) {
    if (phone.size() < 9 || phone.size() > 16 || phone[0] != '+') return false;
    for (std::size_t i = 1; i < phone.size(); ++i)
        if (phone[i] < '0' || phone[i] > '9') return false;
    return true;
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    // Blank input must leave here, since substr throws when its start is npos.
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool valid_link(std::string_view url) {
    return url.size() <= 2048 && (url.starts_with("https://") || url.starts_with("http://") || url.starts_with("/"));
}

std::optional<std::int64_t> parse_int(std::string_view s) {
    // Eighteen digits stay below the int64 maximum of about 9.2e18, so the loop cannot overflow.
    // Leading zeros count towards the limit.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace svc
