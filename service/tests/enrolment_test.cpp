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
    const char* shape;   // "enrolled" (code entry), "enrol" (provisioning URL) or "not_ready"
    const char* user_id; // the account signing in, or "" when no account can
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
    // Every number gets an id of one form that no roster shows, the same each time.
    const std::string id = b["user_id"];
    EXPECT_EQ(id.size(), 17u);
    EXPECT_FALSE(s->st.find_user(id));
    EXPECT_EQ(rest(*s, "/auth/start", {{"phone", c.phone}}).ans.body["user_id"], id);
    if (*c.user_id) {
        EXPECT_EQ(s->st.sign_in_ids.at(id), c.user_id);
    } else {
        // A code for it is merely wrong.
        EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", id}, {"code", "123456"}})), "invalid_code");
    }
}

void open_for_self_enrolment(service& s) { s.cfg.self_enrolment.insert("+85510000004"); }

INSTANTIATE_TEST_SUITE_P(
    Table, StartAnswers,
    ::testing::Values(
        start_case{"enrolled", "+85510000001", nullptr, "enrolled", "owner"},
        start_case{"unknown_number", "+85599999999", nullptr, "enrolled", ""},
        start_case{"deactivated", "+85510000005", nullptr, "enrolled", ""},
        // The enrolment an admin opened is handed over by the admin, never by sign-in.
        start_case{"open_enrolment", "+85510000004", nullptr, "enrolled", "fresh"},
        start_case{"self_enrolment", "+85510000004", open_for_self_enrolment, "enrol", "fresh"},
        start_case{"self_enrolment_of_an_enrolled_account", "+85510000001",
                   [](service& s) { s.cfg.self_enrolment.insert("+85510000001"); }, "enrolled", "owner"},
        start_case{"no_enrolment", "+85510000004", [](service& s) { s.st.users.at("fresh").enrolment.reset(); },
                   "not_ready", "fresh"},
        start_case{"expired_enrolment", "+85510000004",
                   [](service& s) { s.st.users.at("fresh").enrolment->expires_at = t0; }, "not_ready", "fresh"}),
    [](const auto& info) { return std::string(info.param.name); });

// The secret an admin hands over, as their reply carries it.
std::string admin_reset(service& s, const std::string& user) {
    auto reset = test::call(s, "POST", "/teams/t1/members/" + user + "/reset-totp", nullptr, "owner", t0);
    EXPECT_EQ(reset.ans.status, 200u);
    return reset.ans.body["provisioning_url"];
}

TEST(Enrolment, NoSignInRevealsTheSecretAnAdminHandsOver) {
    auto s = test::make_service();
    const std::string url = admin_reset(*s, "member");
    // A teammate who knows the number starts the sign-in, however often, and learns nothing.
    for (int i = 0; i < 3; ++i) {
        const std::string text = rest(*s, "/auth/start", {{"phone", "+85510000003"}}).ans.body.dump();
        EXPECT_EQ(text.find(secret_of(url)), std::string::npos);
        EXPECT_EQ(text.find("backup_codes"), std::string::npos);
    }
    EXPECT_EQ(rest(*s, "/auth/otp", {{"phone", "+85510000003"}}).ans.body, json::object());
    // The member's own app, set up from the handed-over QR code, signs in.
    const std::string id = rest(*s, "/auth/start", {{"phone", "+85510000003"}}).ans.body["user_id"];
    EXPECT_EQ(rest(*s, "/auth/verify_totp", {{"user_id", id}, {"code", code_of_url(url, t0)}}).ans.status, 200u);
}

TEST(Enrolment, SelfEnrolmentOpensOnlyForTheNumbersTheServiceWasStartedWith) {
    auto s = test::make_service();
    s->st.users.at("fresh").enrolment.reset();
    EXPECT_FALSE(rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body.contains("provisioning_url"));
    s->cfg.self_enrolment.insert("+85510000004");
    auto start = rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body;
    const std::string url = start["provisioning_url"];
    EXPECT_EQ(start["backup_codes"].size(), 8u);
    // Asked again before it is used, the same enrolment comes back.
    EXPECT_EQ(rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body, start);
    ASSERT_EQ(rest(*s, "/auth/verify_totp", {{"user_id", start["user_id"]}, {"code", code_of_url(url, t0)}}).ans.status, 200u);
    EXPECT_EQ(s->st.users.at("fresh").totp_secret, secret_of(url));
    EXPECT_TRUE(rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body["setup_complete"]);
}

TEST(Enrolment, WithoutAnOpenOneNoCodeSetsUpTheAuthenticator) {
    auto s = test::make_service();
    open_for_self_enrolment(*s);
    auto url = rest(*s, "/auth/start", {{"phone", "+85510000004"}}).ans.body["provisioning_url"].get<std::string>();
    s->st.users.at("fresh").enrolment.reset();
    s->cfg.self_enrolment.clear();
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
    // The person's sign-in asks for the code of the app they set up from the admin's QR code.
    auto start = rest(*s, "/auth/start", {{"phone", "+85510000077"}});
    EXPECT_EQ(start.ans.body["setup_complete"], true);
    auto login = rest(*s, "/auth/verify_totp", {{"user_id", start.ans.body["user_id"]}, {"code", code_of_url(url, t0)}});
    ASSERT_EQ(login.ans.status, 200u);
    EXPECT_EQ(login.ans.body["user"]["id"], id);
    EXPECT_FALSE(s->st.users.at(id).enrolment);
    // Its backup codes are the account's now.
    EXPECT_EQ(rest(*s, "/auth/verify_totp", {{"user_id", id}, {"code", added.ans.body["backup_codes"][3]}}).ans.status, 200u);
}

TEST(Enrolment, ExpiresADayAfterTheAdminOpenedIt) {
    auto s = test::make_service();
    auto added = test::call(*s, "POST", "/teams/t1/members", {{"display_name", "Late"}, {"phone", "+85510000078"}}, "owner", t0);
    const std::string url = added.ans.body["provisioning_url"];
    const std::int64_t later = t0 + routes::enrolment_lifetime_ms;
    EXPECT_FALSE(rest(*s, "/auth/start", {{"phone", "+85510000078"}}, later).ans.body.contains("setup_complete"));
    EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", added.ans.body["user_id"]}, {"code", code_of_url(url, later)}},
                           later)),
              "setup_required");
}

TEST(Enrolment, AResetStopsTheOldAuthenticatorAndTheHandedOverOneSignsIn) {
    auto s = test::make_service();
    const std::string old_code = test::code_for(*s, "member", t0);
    auto reset = test::call(*s, "POST", "/teams/t1/members/member/reset-totp", nullptr, "owner", t0);
    ASSERT_EQ(reset.ans.status, 200u);
    EXPECT_EQ(reset.ans.body["display_name"], "Member Three");
    EXPECT_EQ(code_of(rest(*s, "/auth/verify_totp", {{"user_id", "member"}, {"code", old_code}})), "invalid_code");
    const std::string url = reset.ans.body["provisioning_url"];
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

// Wrong codes from 200 addresses, each guessing once a second for 150 s, against the
// owner, who signs in from an address of their own now and then.
TEST(Guessing, AManyAddressAttackNeitherKeepsTheUserOutNorGetsManyGuesses) {
    auto s = test::make_service();
    const int addresses = 200, seconds = 150;
    int checked = 0, signed_in = 0, tries = 0;
    for (int t = 0; t < seconds; ++t) {
        const std::int64_t now = t0 + t * 1000;
        for (int a = 0; a < addresses; ++a) {
            auto out = guess(*s, "owner", "000000", now + a, "10.1." + std::to_string(a / 100) + "." + std::to_string(a % 100));
            if (code_of(out) == "invalid_code") ++checked;
        }
        if (t % 31 == 5) {
            ++tries;
            const std::int64_t at = now + 500;
            if (guess(*s, "owner", test::code_for(*s, "owner", at), at, "192.168.7." + std::to_string(t % 3)).ans.status == 200)
                ++signed_in;
        }
    }
    EXPECT_EQ(signed_in, tries);
    // A few wrong codes per time step, and each address's first one.
    EXPECT_LE(checked, 5 * (seconds / 30 + 1) + addresses);
}

TEST(Guessing, ASpentStepRefusesFailingAddressesUntilTheNextStep) {
    auto s = test::make_service();
    const std::int64_t step = t0 - t0 % 30'000;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(code_of(guess(*s, "owner", "000000", step + i, "10.3.0." + std::to_string(i))), "invalid_code");
    // Spent: an address that failed waits for the next step, even with the right code.
    auto wait = guess(*s, "owner", test::code_for(*s, "owner", step + 10), step + 10, "10.3.0.1");
    EXPECT_EQ(wait.ans.status, 429u);
    EXPECT_EQ(wait.ans.body["retry_after"], 30);
    // An address that has not failed is still checked: a wrong code is wrong, the right one signs in.
    EXPECT_EQ(code_of(guess(*s, "owner", "000000", step + 20, "10.3.1.1")), "invalid_code");
    EXPECT_EQ(guess(*s, "owner", "000000", step + 30, "10.3.1.1").ans.status, 429u);
    EXPECT_EQ(guess(*s, "owner", test::code_for(*s, "owner", step + 40), step + 40, "10.3.1.2").ans.status, 200u);
    // The next step hears the failing addresses again.
    EXPECT_EQ(code_of(guess(*s, "owner", "000000", step + 30'000, "10.3.0.1")), "invalid_code");
}

TEST(OneTimeCodes, ANumberGetsOnlyAFewFreshCodesInAWindow) {
    auto s = test::make_service();
    s->cfg.debug_code = true;
    s->st.users.at("fresh").enrolment.reset();
    std::vector<std::string> codes;
    for (int i = 0; i < 8; ++i) {
        auto out = rest(*s, "/auth/otp", {{"phone", "+85510000004"}}, t0 + i);
        if (out.ans.body.contains("debug_code")) codes.push_back(out.ans.body["debug_code"]);
        else EXPECT_EQ(out.ans.body, json::object());
    }
    EXPECT_EQ(codes.size(), 5u);
    // The last code given is the one that works.
    auto verify = [&](const std::string& code, std::int64_t now) {
        return rest(*s, "/auth/verify", {{"phone", "+85510000004"}, {"otp", code}}, now, "10.4.0.1");
    };
    EXPECT_EQ(verify(codes.back(), t0 + 10).ans.status, 200u);
    // Fifteen minutes on, codes come again.
    EXPECT_TRUE(rest(*s, "/auth/otp", {{"phone", "+85510000004"}}, t0 + 15 * 60'000).ans.body.contains("debug_code"));
}

} // namespace
} // namespace svc
