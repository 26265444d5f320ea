// Sign-in flows, roles and input validation, through the router.
#include <gtest/gtest.h>

#include "auth.hpp"
#include "support.hpp"
#include "util.hpp"

namespace svc {
namespace {

// Sends requests through the service's router in-process and checks the status, the error code
// and, in places, the state left behind. Nearly every test builds its own service from the support
// helpers, so tests share no accounts, sessions or spent codes and can run in any order. Sign-in,
// refresh and session tests pass real tokens through the local rest helper, while role and
// validation cases go through test::call, which takes a user name instead. Two parameter tables
// feed the same Rules fixture, one for permissions and one for malformed input. Time is passed in
// as milliseconds and starts at t0, so expiry, delays and authenticator steps depend on the
// arguments and not on the clock.
const std::int64_t t0 = 1'800'000'000'000;

// A null body is sent as an empty string, because dump() would turn it into the text "null", which
// is a JSON document and not an absent body. The defaults give an anonymous request at t0 with no
// peer address, so a test names only what it is about.
outcome rest(service& s, const std::string& method, const std::string& target, const json& body,
             const std::string& token = {}, std::int64_t now = t0, const std::string& peer = {}) {
    return test::rest(s, method, target, body.is_null() ? "" : body.dump(), token, now, {}, peer);
}

// A token signed with our key whose header is `header`, as a forger would write it.
std::string token_with_header(const service& s, const json& header) {
    std::string head = auth::base64url_encode(header.dump());
    // The expiry is in seconds while t0 is in milliseconds: 1'800'000'000'000 / 1000 + 60 gives
    // 1'800'000'060, one minute after the request. The token is therefore still in date at t0, and
    // its age cannot be what earns the 401.
    std::string body = auth::base64url_encode(json{{"sub", "owner"}, {"sid", "x"}, {"exp", t0 / 1000 + 60}}.dump());
    return head + "." + body + "." + auth::base64url_encode(s.cfg.jwt_key);
}

using test::code_of;

// The 7 is the length of "secret=", so for "...?secret=ABC&issuer=y" the result is "ABC". When the
// secret is the last parameter, find returns npos, and substr cuts the oversized count down to the
// rest of the string. The URL must contain "secret=".
std::string secret_of(const std::string& url) {
    auto at = url.find("secret=") + 7;
    return url.substr(at, url.find('&', at) - at);
}

// Walks one account from no authenticator to a finished enrolment. The order matters: start hands
// out the secret and backup codes, the first right code completes the setup, and only then do a
// second start and the backup codes behave as for an enrolled user.
TEST(SignIn, FirstSignInEnrolsThenAskForTheAuthenticator) {
    auto s = test::make_service();
    // The number has to be on this list before the start request for the answer to carry a
    // provisioning URL and backup codes.
    s->cfg.self_enrolment.insert("+85510000004");
    auto start = rest(*s, "POST", "/auth/start", {{"phone", "+85510000004"}});
    ASSERT_EQ(start.ans.status, 200u);
    const json id = start.ans.body["user_id"];
    std::string url = start.ans.body["provisioning_url"];
    EXPECT_TRUE(url.starts_with("otpauth://totp/"));
    ASSERT_EQ(start.ans.body["backup_codes"].size(), 8u);
    // The test plays the authenticator app: it takes the secret out of the URL and decodes it to
    // the raw key, from which it can compute codes itself.
    auto key = *auth::base32_decode(secret_of(url));

    // A wrong code must leave the pending enrolment usable, since the right code for the same
    // secret is accepted straight afterwards.
    auto wrong = rest(*s, "POST", "/auth/verify_totp", {{"user_id", id}, {"code", "000000"}});
    EXPECT_EQ(wrong.ans.status, 401u);
    EXPECT_EQ(code_of(wrong), "invalid_code");

    // totp takes seconds, so t0 is divided by 1000; passing milliseconds would give the code of a
    // far-off time step.
    auto good = rest(*s, "POST", "/auth/verify_totp",
                     {{"user_id", id}, {"code", auth::totp(key, t0 / 1000)}, {"device", {{"platform", "desktop"}}}});
    ASSERT_EQ(good.ans.status, 200u);
    EXPECT_TRUE(good.ans.body["token"].is_string());
    EXPECT_TRUE(good.ans.body["refresh_token"].is_string());
    EXPECT_EQ(good.ans.body["user"]["team_id"], "t1");
    EXPECT_EQ(good.ans.body["user"]["role"], "member");

    auto again = rest(*s, "POST", "/auth/start", {{"phone", "+85510000004"}});
    // The whole body is compared, not just the two fields, so the test also fails if a second
    // start hands out the secret or the backup codes again.
    EXPECT_EQ(again.ans.body, (json{{"user_id", id}, {"setup_complete", true}}));
    // The backup codes of the enrolment now work once each.
    std::string backup = start.ans.body["backup_codes"][0];
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "fresh"}, {"code", backup}}).ans.status, 200u);
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "fresh"}, {"code", backup}})), "invalid_code");
}

// The owner of the test service starts with the backup codes 111111 and 222222. The last request
// shows that spending one code leaves the other usable.
TEST(SignIn, BackupCodesAreSingleUse) {
    auto s = test::make_service();
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", "111111"}}).ans.status, 200u);
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", "111111"}})), "invalid_code");
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", "222222"}}).ans.status, 200u);
}

// One row of the table below: the request to send and the status and error code expected back. The
// name becomes the suffix of the test name, so it has to be unique and limited to letters, digits
// and underscores.
struct refusal {
    const char* name;
    const char* method;
    const char* target;
    json body;
    unsigned status;
    const char* code;
    json token_header = nullptr; // a forged token with this header goes with the request
};

class SignInRefusals : public ::testing::TestWithParam<refusal> {};

// Each row runs against a fresh service, so failures from one row cannot add up to a sign-in delay
// in another. A row without a token header is sent with no token at all.
TEST_P(SignInRefusals, AnswerTheCodeTheClientShows) {
    auto s = test::make_service();
    const auto& c = GetParam();
    auto out = rest(*s, c.method, c.target, c.body, c.token_header.is_null() ? "" : token_with_header(*s, c.token_header));
    EXPECT_EQ(out.ans.status, GetParam().status);
    EXPECT_EQ(code_of(out), GetParam().code);
}

// The alg rows send a header whose alg is a number, null, a list or "none". A mistyped field has
// to end in the same 401 as a missing token, not in an exception from reading it as a string. The
// phone ending in 4 belongs to a user who is not enrolled, the one ending in 1 to a user who is,
// which is why the latter is sent to the authenticator.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInRefusals,
    ::testing::Values(
        refusal{"bad_phone", "POST", "/auth/start", {{"phone", "12345"}}, 400, "bad_request"},
        refusal{"not_set_up", "POST", "/auth/verify_totp", {{"user_id", "fresh"}, {"code", "123456"}}, 400, "setup_required"},
        refusal{"unknown_user", "POST", "/auth/verify_totp", {{"user_id", "nobody"}, {"code", "123456"}}, 401, "invalid_code"},
        refusal{"enrolled_sms", "POST", "/auth/verify", {{"phone", "+85510000001"}, {"otp", "123456"}}, 400, "use_authenticator"},
        refusal{"no_otp_sent", "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", "123456"}}, 401, "invalid_code"},
        refusal{"refresh_unknown", "POST", "/auth/refresh", {{"refresh_token", "nope"}}, 401, "unauthorized"},
        refusal{"no_token", "GET", "/teams", nullptr, 401, "unauthorized"},
        refusal{"alg_number", "GET", "/teams", nullptr, 401, "unauthorized", {{"alg", 5}}},
        refusal{"alg_null", "GET", "/teams", nullptr, 401, "unauthorized", {{"alg", nullptr}, {"typ", "JWT"}}},
        refusal{"alg_list", "POST", "/auth/logout", nullptr, 401, "unauthorized", {{"alg", {"HS256"}}}},
        refusal{"alg_none", "GET", "/teams", nullptr, 401, "unauthorized", {{"alg", "none"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignIn, DebugCodeOnlyWithTheDevelopmentFlag) {
    auto s = test::make_service();
    auto plain = rest(*s, "POST", "/auth/otp", {{"phone", "+85510000004"}});
    // Without the flag the answer is an empty object, so nothing in it tells whether a code was
    // made.
    EXPECT_EQ(plain.ans.body, json::object());
    // The flag is changed on the running service and takes effect with the next request.
    s->cfg.debug_code = true;
    auto dev = rest(*s, "POST", "/auth/otp", {{"phone", "+85510000004"}});
    ASSERT_TRUE(dev.ans.body.contains("debug_code"));
    // Enrolled users are sent to their authenticator instead.
    EXPECT_EQ(rest(*s, "POST", "/auth/otp", {{"phone", "+85510000001"}}).ans.body, json::object());
    // The code from the answer is sent back unchanged, which proves that debug_code is the code
    // the service will accept and not a placeholder.
    auto login = rest(*s, "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", dev.ans.body["debug_code"]}});
    EXPECT_EQ(login.ans.status, 200u);
    // A code is good once.
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", dev.ans.body["debug_code"]}})),
              "invalid_code");
}

// An authenticator code stays valid by the clock for its whole time step and the skew around it,
// so the service has to remember what was used. This test checks that memory from both sides: the
// used code is refused and an unused neighbour is accepted.
TEST(SignIn, AnAuthenticatorCodeSignsInOnce) {
    auto s = test::make_service();
    std::string code = test::code_for(*s, "owner", t0);
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", code}}).ans.status, 200u);
    // t0 lies on a 30-second boundary, so 20 seconds later the same step is still running. The
    // code is still right by the clock, and only its earlier use can make it fail.
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", code}}, {}, t0 + 20'000)),
              "invalid_code");
    // The next step's code still signs in within the skew, once.
    std::string next = test::code_for(*s, "owner", t0);
    // code_for is called with the same user and time as before but must return another code,
    // because it takes into account what the service has already accepted.
    EXPECT_NE(next, code);
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "owner"}, {"code", next}}).ans.status, 200u);
}

// Follows one address through growing delays and then across accounts. The times build on each
// other, so moving one request changes what the later ones should answer.
TEST(SignIn, GuessingStopsAfterAFewFailuresAndWaitsLongerEachTime) {
    auto s = test::make_service();
    // All guesses come from the same peer address unless a test line calls rest itself, because
    // the limits are counted by address as well as by account.
    auto guess = [&](const std::string& code, std::int64_t now, const std::string& user = "owner") {
        return rest(*s, "POST", "/auth/verify_totp", {{"user_id", user}, {"code", code}}, {}, now, "10.0.0.7");
    };
    // Four failures are answered as plain wrong codes, so a user who mistypes a few times is not
    // made to wait.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(code_of(guess("000000", t0)), "invalid_code");
    EXPECT_EQ(code_of(guess("000000", t0)), "invalid_code"); // the fifth failure starts the delay
    // It also spends the time step's wrong codes: this address waits for the next step.
    ASSERT_EQ(t0 % 30'000, 0);
    // The code sent here is the right one, so the 429 shows that the limit holds whatever the code
    // is. Otherwise a guesser would learn of a hit during the wait.
    auto waiting = guess(test::code_for(*s, "owner", t0), t0);
    ASSERT_EQ(waiting.ans.status, 429u);
    EXPECT_EQ(code_of(waiting), "too_many_attempts");
    // The request comes at the very start of a step, so the whole 30 seconds remain. At t0 +
    // 10'000 the same wait would be 20.
    EXPECT_EQ(waiting.ans.body["retry_after"], 30);
    // In the next step one more guess; a failure doubles the delay.
    const std::int64_t next = t0 + 30'000;
    EXPECT_EQ(code_of(guess("000000", next)), "invalid_code");
    // The two times bracket the new delay: 1.5 seconds after the failure the address must still
    // wait, and 3 seconds after it the right code goes through.
    EXPECT_EQ(guess("000000", next + 1500).ans.status, 429u);
    EXPECT_EQ(guess(test::code_for(*s, "owner", next + 3000), next + 3000).ans.status, 200u);
    // Guessing at many accounts from one address stops there too, for every account.
    const std::int64_t later = next + 10'000;
    // Each guess names a different account, so no single account collects more than one failure
    // and only the count for the address can grow. The answers are not checked, since some of them
    // may already be refusals.
    for (int i = 0; i < 20; ++i) guess("000000", later, "nobody" + std::to_string(i));
    // The member has no failures of their own, so this refusal can only come from the address. The
    // next request makes the same sign-in from another address and succeeds, which shows that the
    // account itself is not locked.
    EXPECT_EQ(code_of(guess(test::code_for(*s, "member", later), later, "member")), "too_many_attempts");
    EXPECT_EQ(rest(*s, "POST", "/auth/verify_totp", {{"user_id", "member"}, {"code", test::code_for(*s, "member", later)}}, {},
                   later, "10.0.0.8")
                  .ans.status,
              200u);
}

TEST(SignIn, AOneTimeCodeIsDroppedAfterFiveWrongGuesses) {
    auto s = test::make_service();
    s->cfg.debug_code = true;
    std::string code = rest(*s, "POST", "/auth/otp", {{"phone", "+85510000004"}}).ans.body["debug_code"];
    // The code is generated, so a fixed wrong guess could happen to be right; if it is 000000, the
    // test guesses 111111 instead.
    std::string wrong = code == "000000" ? "111111" : "000000";
    // The guesses are 1.5 seconds apart, at 0, 1.5, 3, 4.5 and 6 seconds, and each must be
    // answered as a wrong code and not as a wait.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", wrong}}, {}, t0 + i * 1500)),
                  "invalid_code");
    // The right code comes a minute after the request, well clear of the guesses, and is still
    // refused because the failures have used it up.
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", code}}, {}, t0 + 60'000)),
              "invalid_code");
    // A fresh code expires within minutes.
    code = rest(*s, "POST", "/auth/otp", {{"phone", "+85510000004"}}, {}, t0 + 60'000).ans.body["debug_code"];
    // The new code was made at t0 + 60'000 and is tried 121 seconds later. No wrong guess was made
    // against it, so only its age can refuse it.
    EXPECT_EQ(code_of(rest(*s, "POST", "/auth/verify", {{"phone", "+85510000004"}, {"otp", code}}, {}, t0 + 60'000 + 121'000)),
              "invalid_code");
}

// Each refresh token can be exchanged once. Presenting the spent rt1 again is refused but does not
// end the session, because rt2 still works at the end.
TEST(Refresh, RotatesAndRefusesTheOldToken) {
    auto s = test::make_service();
    auto login = test::sign_in(*s, "owner", t0);
    std::string rt1 = login["refresh_token"];
    auto r1 = rest(*s, "POST", "/auth/refresh", {{"refresh_token", rt1}});
    ASSERT_EQ(r1.ans.status, 200u);
    std::string rt2 = r1.ans.body["refresh_token"];
    EXPECT_NE(rt1, rt2);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, r1.ans.body["token"]).ans.status, 200u);
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", rt1}}).ans.status, 401u);
    // The fault refuses the request without spending the token, so the same rt2 is accepted as
    // soon as the fault is switched off. A client may therefore keep its token after such a 401.
    s->flt.refuse_refresh = true;
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", rt2}}).ans.status, 401u);
    s->flt.refuse_refresh = false;
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", rt2}}).ans.status, 200u);
}

// Losing the last team does not end a session: the refresh still succeeds, and the new token
// simply lists no teams. The removal must come between sign-in and refresh for the test to mean
// anything.
TEST(Refresh, AMemberRemovedFromEveryTeamRefreshesAndFindsNoTeam) {
    auto s = test::make_service();
    auto login = test::sign_in(*s, "member", t0);
    ASSERT_EQ(test::call(*s, "DELETE", "/teams/t1/members/member", nullptr, "owner").ans.status, 204u);
    auto r = rest(*s, "POST", "/auth/refresh", {{"refresh_token", login["refresh_token"]}});
    ASSERT_EQ(r.ans.status, 200u);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, r.ans.body["token"]).ans.body["teams"], json::array());
    // Sign-in no longer names the account: it looks like any number that cannot sign in.
    auto start = rest(*s, "POST", "/auth/start", {{"phone", "+85510000003"}});
    EXPECT_EQ(start.ans.body["setup_complete"], true);
    // The answer still carries an id and claims a finished setup, but the id is not the real one,
    // so the reply does not give the account away.
    EXPECT_NE(start.ans.body["user_id"], "member");
}

TEST(Session, LogoutEndsTheSessionAndItsTokens) {
    auto s = test::make_service();
    auto login = test::sign_in(*s, "owner", t0);
    std::string token = login["token"];
    EXPECT_EQ(rest(*s, "POST", "/auth/logout", nullptr, token).ans.status, 204u);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, token).ans.status, 401u);
    // The refresh token has to die with the session; otherwise the device could fetch a new access
    // token after logging out.
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", login["refresh_token"]}}).ans.status, 401u);
}

TEST(Session, LogoutWithAnExpiredTokenStillEndsTheSessionAndItsSockets) {
    auto s = test::make_service();
    // The lifetime must be set before signing in, because the token gets its expiry when it is
    // issued. With 60 seconds, the logout an hour later comes 59 minutes after expiry.
    s->cfg.token_ttl_s = 60;
    auto login = test::sign_in(*s, "owner", t0);
    std::string token = login["token"];
    // Exactly one session exists at this point, so the first entry is the owner's. The id is
    // copied now because logout may remove the entry.
    const std::string sid = s->st.sessions.begin()->first;
    auto out = rest(*s, "POST", "/auth/logout", nullptr, token, t0 + 3600'000);
    EXPECT_EQ(out.ans.status, 204u);
    // The outcome lists sockets to close beside the HTTP answer, and the session id tells which
    // ones they are.
    ASSERT_EQ(out.kicks.size(), 1u);
    EXPECT_EQ(out.kicks[0].session_id, sid);
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", login["refresh_token"]}}).ans.status, 401u);
    // The refresh token names its session too; a forged token ends nothing.
    auto other = test::sign_in(*s, "owner", t0);
    EXPECT_EQ(rest(*s, "POST", "/auth/logout", {{"refresh_token", other["refresh_token"]}}).ans.status, 204u);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, other["token"]).ans.status, 401u);
    auto third = test::sign_in(*s, "owner", t0);
    std::string forged = third["token"];
    // The fifth character from the end lies in the signature. The very last one would be a poor
    // choice: in base64url it can hold unused bits, and changing A to B there may decode to the
    // same bytes. The swap always picks a different letter, so the token is sure to change.
    char& c = forged[forged.size() - 5];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_EQ(rest(*s, "POST", "/auth/logout", nullptr, forged).ans.status, 401u);
    // The untouched token still works, which shows that the forged logout did not end the session
    // it named.
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, third["token"]).ans.status, 200u);
}

// Three owner sessions and one member session exist side by side, so the test can tell signing out
// one device from signing out all others, and one user's sessions from another's.
TEST(Sessions, ListTheUsersDevicesAndSignOneOrAllOthersOut) {
    auto s = test::make_service();
    auto login = [&](const char* platform, const char* agent) {
        // The code is asked for anew at each sign-in, because one code signs in only once and all
        // three logins happen at t0.
        auto code = test::code_for(*s, "owner", t0);
        return rest(*s, "POST", "/auth/verify_totp",
                    {{"user_id", "owner"}, {"code", code}, {"device", {{"platform", platform}, {"user_agent", agent}}}})
            .ans.body;
    };
    const json phone = login("android", "Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/AP1A)");
    const json laptop = login("desktop", "Mozilla/5.0 (X11; Linux x86_64)");
    const json tablet = login("web", "Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X)");
    test::sign_in(*s, "member", t0);
    auto list = rest(*s, "GET", "/sessions", nullptr, laptop["token"], t0 + 5000).ans.body;
    ASSERT_EQ(list.size(), 3u); // the member's session is not among them
    int current = 0;
    std::string phone_id;
    for (const auto& d : list) {
        // The bool adds 0 or 1, so the sum counts the entries marked current; it must be one, the
        // laptop whose token made the request.
        current += d["current"].get<bool>();
        if (d["platform"] == "android") phone_id = d["id"];
        if (d["current"] == true) {
            EXPECT_EQ(d["user_agent"], "Mozilla/5.0 (X11; Linux x86_64)");
        }
    }
    EXPECT_EQ(current, 1);
    // Another user's session is nobody's business here.
    const std::string member_session = [&] {
        // The owner's list does not show this id, so the test reads it from the service's state.
        for (const auto& [id, x] : s->st.sessions)
            if (x.user_id == "member") return id;
        return std::string();
    }();
    // The answer is 404 and not 403, so it does not confirm that the id belongs to somebody's
    // session.
    EXPECT_EQ(rest(*s, "DELETE", "/sessions/" + member_session, nullptr, laptop["token"]).ans.status, 404u);
    // Signing the phone out ends its tokens and closes its sockets.
    auto out = rest(*s, "DELETE", "/sessions/" + phone_id, nullptr, laptop["token"]);
    EXPECT_EQ(out.ans.status, 204u);
    ASSERT_EQ(out.kicks.size(), 1u);
    EXPECT_EQ(out.kicks[0].session_id, phone_id);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, phone["token"]).ans.status, 401u);
    EXPECT_EQ(rest(*s, "POST", "/auth/refresh", {{"refresh_token", phone["refresh_token"]}}).ans.status, 401u);
    // All others: only this device stays.
    EXPECT_EQ(rest(*s, "DELETE", "/sessions", nullptr, laptop["token"]).ans.status, 204u);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, tablet["token"]).ans.status, 401u);
    list = rest(*s, "GET", "/sessions", nullptr, laptop["token"]).ans.body;
    // The list is asked for with the laptop's token, which also proves that the caller's own
    // session survived.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["current"], true);
    EXPECT_EQ(rest(*s, "GET", "/sessions", nullptr, "").ans.status, 401u);
}

TEST(Members, AddingSomeoneWithAnAccountLeavesTheAccountAsItIs) {
    auto s = test::make_service();
    // This has to be a copy, since the request below could change the stored user. The variable
    // after is a reference, so it shows the state once the request is done.
    const user before = s->st.users.at("outsider");
    auto added = test::call(*s, "POST", "/teams/t1/members", {{"display_name", "Renamed"}, {"phone", "+85510000006"}}, "owner");
    ASSERT_EQ(added.ans.status, 200u) << added.ans.body.dump();
    EXPECT_FALSE(added.ans.body.contains("provisioning_url"));
    EXPECT_FALSE(added.ans.body.contains("backup_codes"));
    const user& after = s->st.users.at("outsider");
    EXPECT_EQ(after.totp_secret, before.totp_secret);
    EXPECT_EQ(after.backup_hashes, before.backup_hashes);
    // The display name sent with the request is dropped: a team admin adds the person but cannot
    // rename an account that already exists.
    EXPECT_EQ(after.display_name, "Outsider Six");
    EXPECT_TRUE(s->st.active_member("t1", "outsider"));
    // The outsider's role in their own team is untouched by joining another one.
    EXPECT_EQ(s->st.active_member("t2", "outsider")->role, "owner");
    // Their own authenticator still signs them in; nobody in team one got a way to.
    EXPECT_EQ(test::sign_in(*s, "outsider", t0)["user"]["id"], "outsider");
    // Resetting that authenticator needs the right over every team they are in.
    auto reset = test::call(*s, "POST", "/teams/t1/members/outsider/reset-totp", nullptr, "owner");
    // The owner of t1 has no rights in t2, where the outsider is owner, so the reset is refused.
    // The member belongs to t1 alone, and the same request for them succeeds.
    EXPECT_EQ(reset.ans.status, 403u);
    EXPECT_EQ(s->st.users.at("outsider").totp_secret, before.totp_secret);
    EXPECT_EQ(test::call(*s, "POST", "/teams/t1/members/member/reset-totp", nullptr, "owner").ans.status, 200u);
}

TEST(Members, ANewPersonOrAFormerMemberWithoutAuthenticatorIsEnrolled) {
    auto s = test::make_service();
    // Both people are added to the same service by an admin: first a number with no account, then
    // that of a former member. The enrolment URL has to come back for both, as neither has an
    // authenticator to sign in with.
    for (auto [phone, name] : {std::pair{"+85510000009", "New"}, std::pair{"+85510000005", "Gone Again"}}) {
        auto added = test::call(*s, "POST", "/teams/t1/members", {{"display_name", name}, {"phone", phone}}, "admin");
        ASSERT_EQ(added.ans.status, 200u) << added.ans.body.dump();
        EXPECT_TRUE(added.ans.body["provisioning_url"].get<std::string>().starts_with("otpauth://")) << phone;
    }
    // New members are in the default channel and the announcement channels.
    auto uid = s->st.user_by_phone.at("+85510000009");
    EXPECT_TRUE(s->st.channels.at("general").has_member(uid));
    EXPECT_TRUE(s->st.channels.at("news").has_member(uid));
    // An ordinary channel is not joined automatically, so membership there stays a deliberate
    // step.
    EXPECT_FALSE(s->st.channels.at("side").has_member(uid));
}

// The fault is used up by the first request that needs a token, so a client that refreshes and
// retries gets through with the same token.
TEST(Faults, UnauthorizedOnceAnswers401OnlyOnce) {
    auto s = test::make_service();
    std::string token = test::sign_in(*s, "owner", t0)["token"];
    s->flt.unauthorized_once = true;
    EXPECT_EQ(rest(*s, "GET", "/config", nullptr, token).ans.status, 200u); // public: not counted
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, token).ans.status, 401u);
    EXPECT_EQ(rest(*s, "GET", "/teams", nullptr, token).ans.status, 200u);
}

TEST(Input, MalformedJsonIsRefused) {
    auto s = test::make_service();
    std::string token = test::sign_in(*s, "owner", t0)["token"];
    // The request is built by hand because the rest helper takes parsed JSON and could send only
    // well-formed text. The token is a real one, so the request gets past authentication and fails
    // on its body.
    auto out = handle_rest(raw_request{"POST", "/teams/t1/channels", "{\"name\":", "Bearer " + token}, *s, t0);
    EXPECT_EQ(out.ans.status, 400u);
    EXPECT_EQ(code_of(out), "invalid_json");
}

TEST(Channels, NameRulesAnswerTheTextsTheClientKnows) {
    auto s = test::make_service();
    // The literal is split because a hex escape takes in every hex digit that follows: "\x80a"
    // would be read as one escape, too large for a char.
    const std::string emoji_and_letter = "\xF0\x9F\x9A\x80" "a"; // two code points, three UTF-16 units
    // The cases sit on both sides of each limit. A name of " a " is one character once trimmed and
    // is refused, while two code points pass; 60 characters pass and 61 do not. "gENERAL" clashes
    // with the existing channel, so names are compared without regard to case. All cases share one
    // service, so the accepted names must differ.
    struct {
        std::string name;
        unsigned status;
        const char* error;
    } cases[] = {
        {"   ", 400, "channel name is required"},
        {" a ", 400, "channel name is too short"},
        {std::string(61, 'n'), 400, "channel name is too long"},
        {"gENERAL", 409, "channel name already in use"},
        {emoji_and_letter, 200, ""},
        {std::string(60, 'n'), 200, ""},
    };
    for (const auto& c : cases) {
        auto out = test::call(*s, "POST", "/teams/t1/channels", {{"name", c.name}}, "member");
        EXPECT_EQ(out.ans.status, c.status) << c.name;
        // An empty text marks a case that should succeed, where the body holds no error to
        // compare.
        if (c.error[0]) {
            EXPECT_EQ(out.ans.body.value("error", ""), c.error) << c.name;
        }
    }
}

using case_ = test::call_case;

class Rules : public ::testing::TestWithParam<case_> {};

// No service is passed in, so every row is independent of the others. An empty code in a row means
// that only the status is checked.
TEST_P(Rules, AreEnforced) {
    const auto& c = GetParam();
    auto out = test::call(c);
    EXPECT_EQ(out.ans.status, c.status) << out.ans.body.dump();
    if (c.code[0]) {
        EXPECT_EQ(code_of(out), c.code);
    }
}

// A body the service accepts, as the owner_announces row shows, so the posting rows are decided by
// role, membership and archive state and not by content checks.
const json msg{{"content", "hi"}};

// Many rows come in pairs that pin a rule from both sides. Admins and members get 403 for clearing
// history and the owner 204; a member may join "side" but not bring in someone else. A direct
// channel of other people answers 404, so its existence stays hidden, while a room the user is not
// in answers 403. The default channel cannot be left, archived or deleted even by the owner.
INSTANTIATE_TEST_SUITE_P(
    Roles, Rules,
    ::testing::Values(
        case_{"member_sets_role", "member", "PATCH", "/teams/t1/members/admin", {{"role", "member"}}, 403, "forbidden"},
        case_{"admin_manages_owner", "admin", "PATCH", "/teams/t1/members/owner", {{"role", "member"}}, 403, "forbidden"},
        case_{"admin_manages_self", "admin", "DELETE", "/teams/t1/members/admin", nullptr, 403, "forbidden"},
        case_{"admin_promotes_member", "admin", "PATCH", "/teams/t1/members/member", {{"role", "admin"}}, 200, ""},
        case_{"member_adds_member", "member", "POST", "/teams/t1/members", {{"display_name", "X"}, {"phone", "+85510000009"}}, 403, "forbidden"},
        case_{"admin_adds_member", "admin", "POST", "/teams/t1/members", {{"display_name", "X"}, {"phone", "+85510000009"}}, 200, ""},
        case_{"member_clears_history", "member", "DELETE", "/teams/t1/channels/general/messages", nullptr, 403, "forbidden"},
        case_{"admin_clears_history", "admin", "DELETE", "/teams/t1/channels/general/messages", nullptr, 403, "forbidden"},
        case_{"owner_clears_history", "owner", "DELETE", "/teams/t1/channels/general/messages", nullptr, 204, ""},
        case_{"member_announces", "member", "POST", "/teams/t1/channels/news/messages", msg, 403, "forbidden"},
        case_{"owner_announces", "owner", "POST", "/teams/t1/channels/news/messages", msg, 200, ""},
        case_{"post_in_archive", "owner", "POST", "/teams/t1/channels/archive/messages", msg, 403, "read_only"},
        case_{"post_as_non_member", "member", "POST", "/teams/t1/channels/side/messages", msg, 403, "not_member"},
        case_{"other_team", "outsider", "GET", "/teams/t1/channels", nullptr, 403, "not_member"},
        case_{"removed_member", "gone", "GET", "/teams/t1/channels", nullptr, 403, "not_member"},
        case_{"someone_elses_direct", "fresh", "GET", "/teams/t1/channels/dm/messages", nullptr, 404, "not_found"},
        case_{"member_renames_channel", "member", "PATCH", "/teams/t1/channels/general", {{"name", "x"}}, 403, "forbidden"},
        case_{"delete_default_channel", "owner", "DELETE", "/teams/t1/channels/general", nullptr, 400, "bad_request"},
        case_{"archive_default_channel", "owner", "PATCH", "/teams/t1/channels/general", {{"is_archived", true}}, 400, "bad_request"},
        case_{"member_archives_channel", "member", "PATCH", "/teams/t1/channels/archive", {{"is_archived", false}}, 403, "forbidden"},
        case_{"member_deletes_channel", "member", "DELETE", "/teams/t1/channels/archive", nullptr, 403, "forbidden"},
        case_{"member_removes_other", "member", "DELETE", "/teams/t1/channels/archive/members/fresh", nullptr, 403, "forbidden"},
        case_{"member_leaves_room", "member", "DELETE", "/teams/t1/channels/archive/members/member", nullptr, 204, ""},
        case_{"member_invites_to_side", "member", "POST", "/teams/t1/channels/side/members", {{"user_id", "fresh"}}, 403, "forbidden"},
        case_{"member_joins_side", "member", "POST", "/teams/t1/channels/side/members", {{"user_id", "member"}}, 200, ""},
        case_{"remove_from_default", "owner", "DELETE", "/teams/t1/channels/general/members/member", nullptr, 400, "bad_request"},
        case_{"member_sets_announcer", "member", "PATCH", "/teams/t1/channels/news/members/admin", {{"role", "member"}}, 403, "forbidden"},
        case_{"owner_sets_announcer", "owner", "PATCH", "/teams/t1/channels/news/members/member", {{"role", "admin"}}, 200, ""},
        case_{"member_creates_announcements", "member", "POST", "/teams/t1/channels", {{"name", "loud"}, {"kind", "announcement"}}, 403, "forbidden"},
        case_{"duplicate_channel_name", "member", "POST", "/teams/t1/channels", {{"name", "General"}}, 409, "conflict"},
        case_{"dm_with_self", "owner", "POST", "/teams/t1/dms", {{"user_id", "owner"}}, 400, "bad_request"},
        case_{"dm_with_outsider", "owner", "POST", "/teams/t1/dms", {{"user_id", "outsider"}}, 404, "not_found"},
        case_{"delete_announcements", "owner", "DELETE", "/teams/t1/channels/news", nullptr, 400, "bad_request"},
        case_{"leave_announcements", "member", "DELETE", "/teams/t1/channels/news/members/member", nullptr, 400, "bad_request"},
        case_{"nonmember_reads_history", "member", "GET", "/teams/t1/channels/side/messages", nullptr, 403, "not_member"},
        case_{"nonmember_reads_members", "member", "GET", "/teams/t1/channels/side/members", nullptr, 403, "not_member"},
        case_{"nonmember_reads_pins", "fresh", "GET", "/teams/t1/channels/side/pins", nullptr, 403, "not_member"},
        case_{"member_reads_own_room", "admin", "GET", "/teams/t1/channels/side/messages", nullptr, 200, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row breaks one thing, with a caller whose role allows the request. "%2E%2E" decodes to
// "..", so ids must be checked after unescaping. In "@x", two characters long, a mention from 1
// with length 5 would end at 6. With both values at INT64_MAX their sum overflows, so the range
// check must not rely on adding them. The stranger's mention, 0 plus 2, fits exactly, which leaves
// the user as the reason. Equal or reversed history bounds are not an error and answer 200.
INSTANTIATE_TEST_SUITE_P(
    Validation, Rules,
    ::testing::Values(
        case_{"dotted_id", "owner", "GET", "/teams/t1/channels/gen..eral/messages", nullptr, 400, "invalid_id"},
        case_{"escaped_dotdot", "owner", "GET", "/teams/t1/channels/%2E%2E/messages", nullptr, 400, "invalid_id"},
        case_{"escaped_slash", "owner", "GET", "/teams/t1/channels/a%2Fb/messages", nullptr, 400, "invalid_id"},
        case_{"unknown_team", "owner", "GET", "/teams/nope/channels", nullptr, 404, "not_found"},
        case_{"unknown_channel", "owner", "GET", "/teams/t1/channels/nope/messages", nullptr, 404, "not_found"},
        case_{"unknown_message", "owner", "GET", "/teams/t1/channels/general/messages/nope/context", nullptr, 404, "not_found"},
        case_{"unknown_endpoint", "owner", "GET", "/teams/t1/nothing", nullptr, 404, "not_found"},
        case_{"history_equal_bounds", "owner", "GET", "/teams/t1/channels/general/messages?after_seq=2&before_seq=2&order=asc", nullptr, 200, ""},
        case_{"history_reversed_bounds", "owner", "GET", "/teams/t1/channels/general/messages?after_seq=3&before_seq=1", nullptr, 200, ""},
        case_{"limit_not_number", "owner", "GET", "/teams/t1/channels/general/messages?limit=ten", nullptr, 400, "bad_request"},
        case_{"order_unknown", "owner", "GET", "/teams/t1/channels/general/messages?order=up", nullptr, 400, "bad_request"},
        case_{"content_mistyped", "owner", "POST", "/teams/t1/channels/general/messages", {{"content", 5}}, 400, "bad_request"},
        case_{"content_empty", "owner", "POST", "/teams/t1/channels/general/messages", {{"content", "  "}}, 400, "bad_request"},
        case_{"content_too_long", "owner", "POST", "/teams/t1/channels/general/messages", {{"content", std::string(10001, 'a')}}, 400, "too_large"},
        case_{"mention_outside", "owner", "POST", "/teams/t1/channels/general/messages",
              {{"content", "@x"}, {"mentions", {{{"kind", "user"}, {"user_id", "admin"}, {"start_offset", 1}, {"length", 5}}}}}, 400, "bad_request"},
        case_{"mention_overflows", "owner", "POST", "/teams/t1/channels/general/messages",
              {{"content", "@x"}, {"mentions", {{{"kind", "everyone"}, {"start_offset", INT64_MAX}, {"length", INT64_MAX}}}}}, 400, "bad_request"},
        case_{"mention_stranger", "owner", "POST", "/teams/t1/channels/general/messages",
              {{"content", "@x"}, {"mentions", {{{"kind", "user"}, {"user_id", "outsider"}, {"start_offset", 0}, {"length", 2}}}}}, 400, "bad_request"},
        case_{"file_url_scheme", "owner", "POST", "/teams/t1/channels/general/messages", {{"content", ""}, {"file_url", "javascript:x"}}, 400, "bad_request"},
        case_{"reply_to_unknown", "owner", "POST", "/teams/t1/channels/general/messages", {{"content", "x"}, {"reply_to_id", "nope"}}, 404, "not_found"},
        case_{"emoji_empty", "owner", "PUT", "/teams/t1/channels/general/messages/m1/reaction", {{"emoji", ""}}, 400, "bad_request"},
        case_{"seq_mistyped", "owner", "PUT", "/teams/t1/channels/general/read", {{"seq", "5"}}, 400, "bad_request"},
        case_{"notify_unknown", "owner", "PUT", "/teams/t1/channels/general/notify", {{"notify_level", "loud"}}, 400, "bad_request"},
        case_{"hide_room", "owner", "PUT", "/teams/t1/channels/general/hide", nullptr, 400, "bad_request"},
        case_{"avatar_scheme", "owner", "PUT", "/teams/t1/profile/avatar", {{"avatar_url", "file:///etc/passwd"}}, 400, "bad_request"},
        case_{"order_not_list", "owner", "PUT", "/teams/t1/pinned-channels/order", {{"channel_ids", "general"}}, 400, "bad_request"},
        case_{"member_phone", "owner", "POST", "/teams/t1/members", {{"display_name", "X"}, {"phone", "0123"}}, 400, "bad_request"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace svc
