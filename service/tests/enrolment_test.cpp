// Who can set up an account's authenticator, what sign-in tells about a number, and
// how failed codes slow guessing without keeping the real user out.
#include <gtest/gtest.h>

#include "auth.hpp"
#include "routes/routes.hpp"
#include "support.hpp"

namespace svc {
namespace {

const std::int64_t t0 = 1'800'000'000'000;
using test::code_of;

outcome rest(service& s, const std::string& target, const json& body, std::int64_t now = t0, const std::string& peer = {}) {
    return test::rest(s, "POST", target, body.dump(), {}, now, {}, peer);
}

std::string secret_of(const std::string& url) {
    auto at = url.find("secret=") + 7;
    return url.substr(at, url.find('&', at) - at);
}

std::string code_of_url(const std::string& url, std::int64_t now) {
    return auth::totp(*auth::base32_decode(secret_of(url)), now / 1000);
}

// What /auth/start answers, by the kind of account behind the number.
struct start_case {
    const char* name;
    const char* phone;
    void (*prepare)(service&);
    const char* shape; // "enrolled", "enrol" (provisioning URL) or "not_ready"
    const char* user_id; // the real id, or "" for an id no route knows
};

class StartAnswers : public ::testing::TestWithParam<start_case> {};

TEST_P(StartAnswers, TellNoMoreThanTheAccountNeeds) {
    auto s = test::make_service();
    const auto& c = GetParam();
    if (c.prepare) c.prepare(*s);
    auto out = rest(*s, "/auth/start", {{"phone", c.phone}});
    ASSERT_EQ(out.ans.status, 200u);
    const json& b = out.ans.body;
    const std::string shape = b.contains("provisioning_url") ? "enrol" : b.contains("setup_complete") ? "enrolled" : "not_ready";
    EXPECT_EQ(shape, c.shape);
    if (*c.user_id) {
        EXPECT_EQ(b["user_id"], c.user_id);
    } else {
        EXPECT_FALSE(s->st.find_user(b["user_id"].get<std::string>()));
        // The same number gets the same id each time, like a real account.
        EXPECT_EQ(rest(*s, "/auth/start", {{"phone", c.phone}}).ans.body, b);
        // And a code for it is merely wrong.
        EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", b["user_id"]}, {"code", "123456"}})), "invalid_code");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartAnswers,
    ::testing::Values(
        start_case{"enrolled", "+85510000001", nullptr, "enrolled", "owner"},
        start_case{"unknown_number", "+85599999999", nullptr, "enrolled", ""},
        start_case{"deactivated", "+85510000005", nullptr, "enrolled", ""},
        start_case{"open_enrolment", "+85510000004", nullptr, "enrol", "fresh"},
        start_case{"no_enrolment", "+85510000004", [](service& s) { s.st.users.at("fresh").enrolment.reset(); },
                   "not_ready", "fresh"},
        start_case{"expired_enrolment", "+85510000004",
                   [](service& s) { s.st.users.at("fresh").enrolment->expires_at = t0; }, "not_ready", "fresh"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Enrolment, WithoutAnOpenOneNoCodeSetsUpTheAuthenticator) {
    auto s = test::make_service();
    auto url = rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body["provisioning_url"].get<std::string>();
    s->st.users.at("fresh").enrolment.reset();
    auto out = rest(*s, "/auth/verify_totp", {{"user_id", "fresh"}, {"code", code_of_url(url, t0)}});
    EXPECT_EQ(code_of(out), "setup_required");
    EXPECT_TRUE(s->st.users.at("fresh").totp_secret.empty());
}

TEST(Enrolment, AnAdminAddingAMemberOpensItAndTheFirstGoodCodeClosesIt) {
    auto s = test::make_service();
    auto added = test::call(*s, "POST", "/teams/t1/members", {{"display_name", "New Seven"}, {"phone", "+85510000077"}},
                            "admin", t0);
    ASSERT_EQ(added.ans.status, 200u);
    const std::string url = added.ans.body["provisioning_url"];
    const std::string id = added.ans.body["user_id"];
    // The person's own sign-in gets the very enrolment the admin handed over.
    auto start = rest(*s, "/auth/start", {{"phone", "+85510000077"}});
    EXPECT_EQ(start.ans.body["provisioning_url"], url);
    EXPECT_EQ(start.ans.body["backup_codes"], added.ans.body["backup_codes"]);
    auto login = rest(*s, "/auth/verify_totp", {{"user_id", id}, {"code", code_of_url(url, t0)}});
    ASSERT_EQ(login.ans.status, 200u);
    // Closed: nobody else gets the secret again.
    EXPECT_EQ(rest(*s, "/auth/start", {{"phone", "+85510000077"}}).ans.body, (json{{"user_id", id}, {"setup_complete", true}}));
    // Its backup codes are the account's now.
    EXPECT_EQ(rest(*s, "/auth/verify_totp", {{"user_id", id}, {"code", added.ans.body["backup_codes"][3]}}).ans.status, 200u);
}

TEST(Enrolment, ExpiresADayAfterTheAdminOpenedIt) {
    auto s = test::make_service();
    auto added = test::call(*s, "POST", "/teams/t1/members", {{"display_name", "Late"}, {"phone", "+85510000078"}}, "owner", t0);
    const std::string url = added.ans.body["provisioning_url"];
    const std::int64_t later = t0 + routes::enrolment_lifetime_ms;
    EXPECT_FALSE(rest(*s, "/auth/start", {{"phone", "+85510000078"}}, later).ans.body.contains("provisioning_url"));
    EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", added.ans.body["user_id"]}, {"code", code_of_url(url, later)}},
                           later)),
              "setup_required");
}

TEST(Enrolment, AResetStopsTheOldAuthenticatorAndTheNextSignInEnrolsAgain) {
    auto s = test::make_service();
    const std::string old_code = test::code_for(*s, "member", t0);
    auto reset = test::call(*s, "POST", "/teams/t1/members/member/reset-totp", nullptr, "owner", t0);
    ASSERT_EQ(reset.ans.status, 200u);
    EXPECT_EQ(reset.ans.body["display_name"], "Member Three");
    EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", "member"}, {"code", old_code}})), "invalid_code");
    const std::string url = reset.ans.body["provisioning_url"];
    EXPECT_EQ(rest(*s, "/auth/start", {{"phone", "+85510000003"}}).ans.body["provisioning_url"], url);
    EXPECT_EQ(rest(*s, "/auth/verify_totp", {{"user_id", "member"}, {"code", code_of_url(url, t0)}}).ans.status, 200u);
    EXPECT_TRUE(rest(*s, "/auth/start", {{"phone", "+85510000003"}}).ans.body["setup_complete"]);
}

// ---- guessing ------------------------------------------------------------------------

outcome guess(service& s, const std::string& user, const std::string& code, std::int64_t now, const std::string& peer) {
    return rest(s, "/auth/verify_totp", {{"user_id", user}, {"code", code}}, now, peer);
}

TEST(Guessing, AStrangerElsewhereNeverKeepsTheRealUserOut) {
    auto s = test::make_service();
    std::int64_t now = t0;
    // A stranger hammers the owner's account from one address for ten minutes.
    for (int i = 0; i < 600; ++i, now += 1000) guess(*s, "owner", "000000", now, "10.0.0.66");
    // The owner signs in from their own address with the right code, and with a backup code.
    now += 1000;
    EXPECT_EQ(guess(*s, "owner", test::code_for(*s, "owner", now), now, "10.0.0.1").ans.status, 200u);
    EXPECT_EQ(guess(*s, "owner", "111111", now + 1000, "10.0.0.1").ans.status, 200u);
}

TEST(Guessing, OnASharedAddressTheWaitNeverExceedsAMinute) {
    auto s = test::make_service();
    std::int64_t now = t0;
    outcome last;
    for (int i = 0; i < 200; ++i, now += 100) {
        auto out = guess(*s, "owner", "000000", now, "127.0.0.1");
        if (out.ans.status == 429) last = out;
    }
    ASSERT_EQ(last.ans.status, 429u);
    EXPECT_LE(last.ans.body["retry_after"].get<int>(), 60);
    now += 60'000;
    EXPECT_EQ(guess(*s, "owner", test::code_for(*s, "owner", now), now, "127.0.0.1").ans.status, 200u);
}

TEST(Guessing, PastTheCeilingEachAddressGetsOneGuessAndCodesAreCheckedOnceASecond) {
    auto s = test::make_service();
    int checked = 0;
    // Guesses from many addresses for one user, a hundred a second for ten seconds.
    for (int i = 0; i < 1000; ++i) {
        auto out = guess(*s, "owner", "000000", t0 + i * 10, "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        if (code_of(out) == "invalid_code") ++checked;
    }
    // The first ten, then about one a second.
    EXPECT_LE(checked, 10 + 11);
    // Past the ceiling a wrong guess makes its address and everyone else wait a second;
    // then a right code from another address goes through.
    EXPECT_EQ(code_of(guess(*s, "owner", "000000", t0 + 20'000, "10.2.0.1")), "invalid_code");
    EXPECT_EQ(guess(*s, "owner", "000000", t0 + 20'500, "10.2.0.2").ans.status, 429u);
    EXPECT_EQ(guess(*s, "owner", test::code_for(*s, "owner", t0 + 21'000), t0 + 21'000, "10.9.9.9").ans.status, 200u);
}

} // namespace
} // namespace svc
