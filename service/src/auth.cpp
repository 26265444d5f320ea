/*
 * Makes and checks the service's one-time codes, random secrets and signed tokens on top of
 * OpenSSL. Codes run from a time step through HMAC-SHA1 to zero-padded digits, and checking
 * recomputes them for the neighbouring steps. Tokens are base64url parts signed with HMAC-SHA256;
 * decoding checks the form, then the signature, then the claims, and expiry is a separate last
 * step. Nothing here keeps state between calls, so refusing a code that was already used is left
 * to the caller.
 */
#include "auth.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fmt/format.h>
#include <stdexcept>

#include "util.hpp"

namespace svc::auth {

namespace {
// A character's position is its 5-bit value: 'A' is 0, '2' is 26, '7' is 31.
constexpr std::string_view b32_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view b64url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The buffer fits any digest and len gives the real size: 20 bytes for SHA-1, 32 for SHA-256.
bytes hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out, &len);
    return bytes(out, out + len);
}
} // namespace

// Takes 5 bits at a time from the top of those not yet written, without '=' padding. The byte 0x66
// gives 01100 (12, 'M'), then the left-over 110 filled up with zeros to 11000 (24, 'Y'): "MY". Old
// bits drift out of the top of buffer harmlessly, as at most 12 are in use.
std::string base32_encode(const bytes& data) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (auto b : data) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out.push_back(b32_alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) out.push_back(b32_alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

// Lenient for typed secrets: lower case is accepted, '=' and spaces are skipped anywhere. Any
// other character fails the whole text, left-over bits short of a byte are dropped, and empty text
// gives empty bytes.
std::optional<bytes> base32_decode(std::string_view text) {
    bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        auto pos = b32_alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(pos);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

std::string base64url_encode(std::string_view data) {
    std::string out;
    std::size_t i = 0;
    // Through unsigned char, or a byte of 0x80 and above could sign-extend over its neighbours'
    // bits.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out.push_back(b64url_alphabet[(v >> s) & 63]);
    }
    // A tail of one byte becomes two characters and a tail of two becomes three, unpadded: "f"
    // gives "Zg".
    if (data.size() - i == 1) {
        std::uint32_t v = at(i) << 16;
        out.push_back(b64url_alphabet[(v >> 18) & 63]);
        out.push_back(b64url_alphabet[(v >> 12) & 63]);
    } else if (data.size() - i == 2) {
        std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out.push_back(b64url_alphabet[(v >> 18) & 63]);
        out.push_back(b64url_alphabet[(v >> 12) & 63]);
        out.push_back(b64url_alphabet[(v >> 6) & 63]);
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        auto pos = b64url_alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // A single character left after groups of four holds 6 bits, too few for a byte, so no encoder
    // produces such a length.
    if (text.size() % 4 == 1) return std::nullopt;
    return out;
}

// The counter is hashed as 8 big-endian bytes. digits may be at most 9, because 10^10 does not fit
// the 32-bit mod.
std::string hotp(const bytes& key, std::uint64_t counter, int digits) {
    std::string msg(8, '\0');
    for (int i = 7; i >= 0; --i) {
        msg[static_cast<std::size_t>(i)] = static_cast<char>(counter & 0xFF);
        counter >>= 8;
    }
    auto mac = hmac(EVP_sha1(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), msg);
    // The low half of the last byte picks an offset from 0 to 15, so the four bytes read end at
    // index 18 of 20 at most. The 0x7F mask leaves a 31-bit number.
    unsigned offset = mac[19] & 0x0F;
    std::uint32_t bin = ((mac[offset] & 0x7Fu) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
    std::uint32_t mod = 1;
    for (int i = 0; i < digits; ++i) mod *= 10;
    return fmt::format("{:0{}}", bin % mod, digits);
}

std::string totp(const bytes& key, std::int64_t unix_seconds, int digits) {
    return hotp(key, static_cast<std::uint64_t>(unix_seconds / 30), digits);
}

// Accepts the previous, current and next 30-second step and returns the one that matched: at
// second 95 it tries steps 2, 3 and 4. All three are computed even after a hit, and if two share a
// code the later one wins.
std::optional<std::int64_t> totp_step_of(const bytes& key, std::string_view code, std::int64_t unix_seconds) {
    if (code.size() != 6) return std::nullopt;
    std::optional<std::int64_t> hit;
    for (int d = -1; d <= 1; ++d) {
        const std::int64_t t = unix_seconds + d * 30;
        if (equal_constant_time(totp(key, t), code)) hit = t / 30;
    }
    return hit;
}

bytes random_bytes(std::size_t n) {
    bytes out(n);
    // Throws rather than hand back bytes that were not filled with random data.
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random source");
    return out;
}

// n counts bytes, not characters: 32 bytes give 43 characters.
std::string random_token(std::size_t n) {
    auto b = random_bytes(n);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string random_digits(int digits) {
    std::string out;
    while (static_cast<int>(out.size()) < digits) {
        auto b = random_bytes(1)[0];
        // Each digit comes from 25 of the 250 accepted values; 250 to 255 are drawn again.
        if (b < 250) out.push_back(static_cast<char>('0' + b % 10)); // 250 keeps the digits uniform
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    std::string out;
    for (auto c : md) out += fmt::format("{:02x}", c);
    return out;
}

// The size test comes first because CRYPTO_memcmp reads the same count from both sides. Only the
// comparison of contents takes constant time; a different length returns at once.
bool equal_constant_time(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The digits and period repeat what totp_step_of and totp use, so change them together. The secret
// goes in unescaped, which suits base32 text.
std::string provisioning_url(std::string_view issuer, std::string_view account, std::string_view secret) {
    return fmt::format("otpauth://totp/{}:{}?secret={}&issuer={}&algorithm=SHA1&digits=6&period=30", url_encode(issuer),
                       url_encode(account), secret, url_encode(issuer));
}

std::string jwt_sign(const nlohmann::json& claims, std::string_view key) {
    std::string head = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    std::string body = base64url_encode(claims.dump());
    std::string signing_input = head + "." + body;
    auto mac = hmac(EVP_sha256(), key, signing_input);
    return signing_input + "." + base64url_encode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

// Does not compare exp with the clock; use jwt_verify for that.
std::expected<nlohmann::json, jwt_error> jwt_decode(std::string_view token, std::string_view key) {
    auto d1 = token.find('.');
    if (d1 == std::string_view::npos) return std::unexpected(jwt_error::malformed);
    auto d2 = token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
        return std::unexpected(jwt_error::malformed);
    auto header = base64url_decode(token.substr(0, d1));
    auto payload = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
    auto sig = base64url_decode(token.substr(d2 + 1));
    if (!header || !payload || !sig) return std::unexpected(jwt_error::malformed);
    // With exceptions off, bad JSON yields a discarded value, which is_object() then rejects.
    auto h = nlohmann::json::parse(*header, nullptr, false);
    // Anything in the header may be hostile: `alg` must be the one text we sign with.
    if (!h.is_object() || !h.contains("alg") || h["alg"] != "HS256") return std::unexpected(jwt_error::malformed);
    // The MAC covers the text as received, up to the second dot, so nothing depends on how JSON
    // would be written again. The claims are parsed only after it matches.
    auto mac = hmac(EVP_sha256(), key, token.substr(0, d2));
    if (!equal_constant_time(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()), *sig))
        return std::unexpected(jwt_error::bad_signature);
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    // Requiring an integer here lets jwt_verify read exp without a type error.
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
        return std::unexpected(jwt_error::malformed);
    return claims;
}

// now_s must be in the unit of exp. A token ends at the instant itself: with exp 1000 it passes at
// 999 and is expired at 1000.
std::expected<nlohmann::json, jwt_error> jwt_verify(std::string_view token, std::string_view key, std::int64_t now_s) {
    auto claims = jwt_decode(token, key);
    if (claims && (*claims)["exp"].get<std::int64_t>() <= now_s) return std::unexpected(jwt_error::expired);
    return claims;
}

} // namespace svc::auth
