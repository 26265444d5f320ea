// Authenticator codes (RFC 6238 TOTP over HMAC-SHA1), signed access tokens (JWT HS256)
// and random secrets. Everything here is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace svc::auth {

using bytes = std::vector<std::uint8_t>;

std::string base32_encode(const bytes& data);
std::optional<bytes> base32_decode(std::string_view text); // case-insensitive, '=' and spaces ignored
std::string base64url_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);

// HOTP value (RFC 4226) of a counter, as a zero-padded decimal of `digits`.
std::string hotp(const bytes& key, std::uint64_t counter, int digits = 6);
// TOTP (RFC 6238, SHA-1, step 30 s) at a Unix time in seconds.
std::string totp(const bytes& key, std::int64_t unix_seconds, int digits = 6);
// The time step (unix_seconds / 30) whose code `code` is, trying the current step and one
// step before and after; nullopt when none matches.
std::optional<std::int64_t> totp_step_of(const bytes& key, std::string_view code, std::int64_t unix_seconds);

// Random bytes from the operating system's generator.
bytes random_bytes(std::size_t n);
// Random URL-safe text carrying n bytes of entropy.
std::string random_token(std::size_t n);
// A random decimal code of `digits` digits.
std::string random_digits(int digits);
// Hex SHA-256: refresh tokens and backup codes are kept only as digests.
std::string sha256_hex(std::string_view data);
bool equal_constant_time(std::string_view a, std::string_view b);

// "otpauth://totp/<issuer>:<account>?secret=...&issuer=...&algorithm=SHA1&digits=6&period=30"
std::string provisioning_url(std::string_view issuer, std::string_view account, std::string_view base32_secret);

// JWT with header {"alg":"HS256","typ":"JWT"}.
std::string jwt_sign(const nlohmann::json& claims, std::string_view key);
enum class jwt_error { malformed, bad_signature, expired };
// Checks the form, the signature and that the claims carry a numeric `exp`, whatever its value.
std::expected<nlohmann::json, jwt_error> jwt_decode(std::string_view token, std::string_view key);
// jwt_decode, and the `exp` lies after now_s.
std::expected<nlohmann::json, jwt_error> jwt_verify(std::string_view token, std::string_view key, std::int64_t now_s);

} // namespace svc::auth
