/*
 * Checks the authentication primitives against fixed outputs and through round trips of encoding
 * and signing. The time is an argument of each check that depends on it, so expiry and clock skew
 * are tested right at their edges without waiting. The last test signs in through a whole service
 * and reads the token as a client would.
 */
#include <gtest/gtest.h>

#include "auth.hpp"
#include "router.hpp"
#include "support.hpp"

namespace svc {
namespace {

// RFC 6238 appendix B, SHA-1 rows (8 digits, key "12345678901234567890").
struct vector_case {
    std::int64_t time;
    const char* code;
};
class TotpVectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(TotpVectors, MatchTheRfc) {
    const std::string secret = "12345678901234567890";
    auth::bytes key(secret.begin(), secret.end());
    EXPECT_EQ(auth::totp(key, GetParam().time, 8), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Rfc6238, TotpVectors,
                         ::testing::Values(vector_case{59, "94287082"}, vector_case{1111111109, "07081804"},
                                           vector_case{1111111111, "14050471"}, vector_case{1234567890, "89005924"},
                                           vector_case{2000000000, "69279037"}, vector_case{20000000000, "65353130"}));

TEST(Totp, AcceptsOneStepOfSkewEitherWayAndNamesTheStep) {
    auto key = *auth::base32_decode("JBSWY3DPEHPK3PXP");
    // A multiple of 30 (56666667 * 30), so t is the first second of its step; t - 30 falls in the
    // step before and t + 60 two steps ahead.
    const std::int64_t t = 1'700'000'010;
    EXPECT_EQ(auth::totp_step_of(key, auth::totp(key, t - 30), t), t / 30 - 1);
    EXPECT_EQ(auth::totp_step_of(key, auth::totp(key, t), t), t / 30);
    EXPECT_EQ(auth::totp_step_of(key, auth::totp(key, t + 30), t), t / 30 + 1);
    EXPECT_FALSE(auth::totp_step_of(key, auth::totp(key, t - 60), t));
    EXPECT_FALSE(auth::totp_step_of(key, auth::totp(key, t + 60), t));
    EXPECT_FALSE(auth::totp_step_of(key, "", t));
}

TEST(Base32, RoundTripsAndRejectsForeignCharacters) {
    // Ten bytes are 80 bits, exactly 16 base32 characters, with values from both ends of the byte
    // range.
    auth::bytes data{0, 1, 2, 250, 251, 252, 253, 254, 255, 17};
    EXPECT_EQ(auth::base32_decode(auth::base32_encode(data)), data);
    EXPECT_EQ(auth::base32_encode({'f', 'o', 'o', 'b', 'a', 'r'}), "MZXW6YTBOI");
    EXPECT_FALSE(auth::base32_decode("MZXW6YTB01"));
}

TEST(Jwt, SignedTokensVerifyUntilTheyExpire) {
    auto token = auth::jwt_sign(json{{"sub", "u1"}, {"exp", 1000}}, "key");
    auto ok = auth::jwt_verify(token, "key", 999);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["sub"], "u1");
    // `exp` is exclusive: 999 still verifies, 1000 does not.
    EXPECT_EQ(auth::jwt_verify(token, "key", 1000).error(), auth::jwt_error::expired);
    EXPECT_EQ(auth::jwt_verify(token, "other", 999).error(), auth::jwt_error::bad_signature);
    auto tampered = token;
    // Changes the second character of the payload and leaves the signature as it was.
    tampered[tampered.find('.') + 2] ^= 1;
    EXPECT_FALSE(auth::jwt_verify(tampered, "key", 999));
    EXPECT_EQ(auth::jwt_verify("a.b", "key", 0).error(), auth::jwt_error::malformed);
    EXPECT_FALSE(auth::jwt_verify(auth::jwt_sign(json{{"sub", "u1"}}, "key"), "key", 0)); // no exp
}

TEST(Jwt, PayloadCarriesANumericExpTheClientCanRead) {
    auto s = test::make_service();
    const std::int64_t now = 1'800'000'000'000;
    s->cfg.token_ttl_s = 120;
    auto login = test::sign_in(*s, "owner", now);
    std::string token = login["token"];
    // The payload is the part between the two dots, and it can be decoded without the key.
    auto mid = token.substr(token.find('.') + 1);
    mid = mid.substr(0, mid.find('.'));
    auto claims = json::parse(*auth::base64url_decode(mid));
    // The clock is in milliseconds but `exp` is in seconds: 1800000000 + 120.
    EXPECT_EQ(claims["exp"], now / 1000 + 120);
    EXPECT_TRUE(authenticate(token, s->st, s->cfg, now + 119'000));
    EXPECT_EQ(authenticate(token, s->st, s->cfg, now + 120'000).error().ans.status, 401u);
}

} // namespace
} // namespace svc
