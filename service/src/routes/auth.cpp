// Sign-in: one-time codes, authenticator enrolment and check, token refresh, sign-out.
//
// An account gets its authenticator only through an enrolment that an admin opened
// (adding the person, or resetting their authenticator), and the admin hands its secret
// over: sign-in never gives it out, so knowing a phone number is not enough to take the
// account. Only numbers the service is started to open (a development switch for the
// demo and the tests) enrol themselves through the sign-in's setup step. What
// /auth/start answers tells no more about a number than /auth/otp does: every number
// gets an id of the same form, and unknown and deactivated numbers look like enrolled
// accounts.
//
// Failed codes slow guessing without letting a stranger keep the real user out: the
// delay is kept per user and client address, and per address; and each authenticator
// time step checks only a few wrong codes for a user from addresses that have been
// failing for them. Past that, those addresses wait for the next step while a code from
// an address that has not failed for the user is still checked.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "../auth.hpp"
#include "../service.hpp"
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

constexpr std::int64_t otp_lifetime_ms = 2 * 60'000;
constexpr int otp_max_wrong = 5; // wrong guesses after which a one-time code is dropped
constexpr int backup_code_count = 8;
constexpr std::string_view issuer = "Orvendal";

// Fresh one-time codes one number gets within `otp_issue_window_ms`; past that the
// pending code stays and the answer is the same as for any other number.
constexpr int otp_issue_max = 5;
constexpr std::int64_t otp_issue_window_ms = 15 * 60'000;

// Failures allowed before the delay starts, per user and address, and per address (an
// address may carry several people's sign-ins, so it gets more).
constexpr int free_failures_per_pair = 5;
constexpr int free_failures_per_address = 20;
constexpr std::int64_t first_delay_ms = 1000;
// The longest a delay grows: beyond this a stranger on the same address would keep the
// real user out for long.
constexpr std::int64_t longest_delay_ms = 60'000;
// Wrong codes checked for one user per authenticator time step, from every address
// together. Past it, addresses that have failed for the user wait for the next step.
constexpr int guesses_per_step = 5;
constexpr std::int64_t step_ms = 30'000;
// Failures are forgotten this long after the last one.
constexpr std::int64_t failure_memory_ms = 15 * 60'000;

outcome sign_in_failed() { return fail(400, "sign_in_failed", "sign-in failed"); }
outcome deactivated() { return fail(403, "account_deactivated", "account deactivated"); }
outcome invalid_code() { return fail(401, "invalid_code", "invalid code"); }

// A user can sign in while active in at least one team.
bool can_sign_in(const state& st, const user& u) { return !u.deactivated && !st.default_team_of(u.id).empty(); }

outcome wait_for(std::int64_t ms) {
    const std::int64_t seconds = (ms + 999) / 1000;
    outcome out = fail(429, "too_many_attempts", fmt::format("too many failed attempts; try again in {} s", seconds));
    out.ans.body["retry_after"] = seconds;
    out.ans.headers.emplace_back("Retry-After", std::to_string(seconds));
    return out;
}

// ---- attempt limits ------------------------------------------------------------------

// The throttles one sign-in attempt counts against: its address; and, when the attempt
// names a user, that user from this address and that user's wrong codes in this time step.
class attempt {
public:
    attempt(state& st, const api_request& req) : st_(st), now_(req.now), peer_(req.peer) {}
    void for_user(const std::string& user_id) { user_ = user_id; }

    // 429 while a throttle waits.
    std::optional<outcome> refused() {
        std::int64_t until = 0;
        for (const auto& k : delayed_keys())
            if (auto* t = live(k.key)) until = std::max(until, t->locked_until);
        // The step's wrong codes are spent: only an address that has not failed for the
        // user is still heard (the real user's, most likely); the others wait for the next step.
        if (step_spent() && live(pair_key())) until = std::max(until, (now_ / step_ms + 1) * step_ms);
        if (until <= now_) return std::nullopt;
        return wait_for(until - now_);
    }

    // Counts a failure and passes the answer through.
    outcome failed(outcome answer) {
        for (const auto& k : delayed_keys()) count(k.key, k.free);
        if (!user_.empty()) {
            auto& s = st_.sign_in_failures[step_key()];
            if (s.last_failure / step_ms != now_ / step_ms) s = throttle{};
            s.failures += 1;
            s.last_failure = now_;
        }
        return answer;
    }

    // A success clears what this address failed for the user; the address's own count and
    // the step's count stay, so that signing in between guesses resets neither.
    void succeeded() {
        if (!user_.empty()) st_.sign_in_failures.erase(pair_key());
    }

private:
    struct key {
        std::string key;
        int free;
    };
    std::string pair_key() const { return "pair:" + user_ + "|" + peer_; }
    std::string step_key() const { return "step:" + user_; }

    std::vector<key> delayed_keys() const {
        std::vector<key> keys;
        if (!peer_.empty()) keys.push_back({"addr:" + peer_, free_failures_per_address});
        if (!user_.empty()) keys.push_back({pair_key(), free_failures_per_pair});
        return keys;
    }

    bool step_spent() {
        if (user_.empty()) return false;
        auto* s = live(step_key());
        return s && s->last_failure / step_ms == now_ / step_ms && s->failures >= guesses_per_step;
    }

    throttle* live(const std::string& k) {
        auto it = st_.sign_in_failures.find(k);
        if (it == st_.sign_in_failures.end() || it->second.last_failure + failure_memory_ms <= now_) return nullptr;
        return &it->second;
    }

    void count(const std::string& k, int free) {
        if (st_.sign_in_failures.size() > 10'000)
            std::erase_if(st_.sign_in_failures, [&](const auto& e) { return e.second.last_failure + failure_memory_ms <= now_; });
        auto& t = st_.sign_in_failures[k];
        if (t.last_failure + failure_memory_ms <= now_) t = throttle{};
        t.failures += 1;
        t.last_failure = now_;
        if (t.failures >= free) {
            const int doublings = std::min(t.failures - free, 20);
            t.locked_until = now_ + std::min(longest_delay_ms, first_delay_ms << doublings);
        }
    }

    state& st_;
    std::int64_t now_;
    std::string peer_, user_;
};

// ---- sessions ------------------------------------------------------------------------

std::optional<std::string> phone_of(const api_request& req, outcome& err) {
    reader r{req.body};
    auto phone = r.text("phone");
    if (!phone || !valid_phone(*phone)) {
        err = bad_request("phone must be + followed by 8 to 15 digits");
        return std::nullopt;
    }
    return phone;
}

json device_of(const json& body) {
    json d = json::object();
    if (body.contains("device") && body["device"].is_object()) {
        const auto& in = body["device"];
        for (const char* k : {"platform", "user_agent"})
            if (in.contains(k) && in[k].is_string()) d[k] = utf8_truncate(in[k].get_ref<const std::string&>(), 256);
    }
    return d;
}

json issue_tokens(state& st, const config& cfg, session& s, std::int64_t now) {
    std::string refresh = auth::random_token(32);
    if (!s.refresh_hash.empty()) st.session_by_refresh.erase(s.refresh_hash);
    s.refresh_hash = auth::sha256_hex(refresh);
    st.session_by_refresh[s.refresh_hash] = s.id;
    std::int64_t now_s = now / 1000;
    json claims{{"sub", s.user_id}, {"sid", s.id}, {"iat", now_s}, {"exp", now_s + cfg.token_ttl_s}};
    return json{{"token", auth::jwt_sign(claims, cfg.jwt_key)}, {"refresh_token", refresh}};
}

outcome start_session(state& st, const config& cfg, const user& u, const json& body, std::int64_t now) {
    session s;
    s.id = st.new_id("s") + auth::random_token(6);
    s.user_id = u.id;
    s.device = device_of(body);
    s.created_at = now;
    s.last_seen_at = now;
    auto& stored = st.sessions.emplace(s.id, std::move(s)).first->second;
    json out = issue_tokens(st, cfg, stored, now);
    out["user"] = render_session_user(st, u);
    return ok(std::move(out));
}

// Ends a session: its refresh token stops working, its sockets are closed and its
// device leaves the call it is in.
outcome end_session(state& st, std::string session_id, std::int64_t now) {
    outcome out = no_content();
    auto s = st.sessions.find(session_id);
    if (s == st.sessions.end()) return out;
    st.session_by_refresh.erase(s->second.refresh_hash);
    st.sessions.erase(s);
    leave_calls_of_session(st, out, session_id, now);
    out.kicks.push_back(kick{{}, {}, session_id});
    return out;
}

// ---- codes ---------------------------------------------------------------------------

// Consumes a matching backup code.
bool use_backup_code(std::vector<std::string>& hashes, const std::string& code) {
    auto h = auth::sha256_hex(code);
    auto it = std::find_if(hashes.begin(), hashes.end(), [&](const std::string& x) { return auth::equal_constant_time(x, h); });
    if (it == hashes.end()) return false;
    hashes.erase(it);
    return true;
}

// True when `code` is the secret's code for a time step near now that has not signed in
// before; that step is then used up.
bool use_totp_code(user& u, const std::string& secret, const std::string& code, std::int64_t now_ms) {
    auto key = auth::base32_decode(secret);
    if (!key) return false;
    auto step = auth::totp_step_of(*key, code, now_ms / 1000);
    if (!step) return false;
    auto& used = u.used_totp_steps;
    std::erase_if(used, [&](std::int64_t s) { return s < *step - 2; });
    if (std::find(used.begin(), used.end(), *step) != used.end()) return false;
    used.push_back(*step);
    return true;
}

} // namespace

json open_enrolment(user& u, const config& cfg, std::int64_t now) {
    u.totp_secret.clear();
    u.backup_hashes.clear();
    u.used_totp_steps.clear();
    u.enrolment = enrolment{{}, {}, now + enrolment_lifetime_ms};
    return enrolment_answer(u, cfg);
}

json enrolment_answer(user& u, const config& cfg) {
    auto& e = *u.enrolment;
    if (e.secret.empty()) {
        auto fixed = cfg.totp_secret_for.find(u.phone);
        e.secret = fixed != cfg.totp_secret_for.end() ? fixed->second : auth::base32_encode(auth::random_bytes(20));
        e.backup_codes.clear();
        for (int i = 0; i < backup_code_count; ++i) e.backup_codes.push_back(auth::random_digits(6));
    }
    return json{{"user_id", u.id},
                {"display_name", u.display_name},
                {"provisioning_url", auth::provisioning_url(issuer, u.phone, e.secret)},
                {"backup_codes", e.backup_codes}};
}

std::optional<std::string> unused_totp_code(const user& u, std::int64_t now) {
    const std::string& secret = !u.totp_secret.empty() ? u.totp_secret
                                : u.enrolment_open(now) ? u.enrolment->secret
                                                        : u.totp_secret;
    auto key = auth::base32_decode(secret);
    if (secret.empty() || !key) return std::nullopt;
    const std::int64_t step = now / 1000 / 30;
    for (std::int64_t s : {step, step + 1, step - 1})
        if (std::find(u.used_totp_steps.begin(), u.used_totp_steps.end(), s) == u.used_totp_steps.end())
            return auth::totp(*key, s * 30);
    return std::nullopt;
}

namespace {

outcome auth_otp(const api_request& req, state& st, const config& cfg) {
    outcome err;
    auto phone = phone_of(req, err);
    if (!phone) return err;
    auto uid = st.user_by_phone.find(*phone);
    // Unknown numbers get the same empty answer as known ones.
    if (uid == st.user_by_phone.end()) return ok(json::object());
    const user& u = st.users.at(uid->second);
    if (!can_sign_in(st, u) || !u.totp_secret.empty()) return ok(json::object());
    auto& p = st.otps[*phone];
    if (p.window_start + otp_issue_window_ms <= req.now) {
        p.window_start = req.now;
        p.issued = 0;
    }
    // Past the bound the pending code stays, and so do its wrong guesses.
    if (p.issued >= otp_issue_max) return ok(json::object());
    std::string code = auth::random_digits(6);
    p.issued += 1;
    p.code_hash = auth::sha256_hex(code);
    p.expires = req.now + otp_lifetime_ms;
    p.wrong = 0;
    if (cfg.debug_code) return ok(json{{"debug_code", code}});
    return ok(json::object());
}

outcome auth_verify(const api_request& req, state& st, const config& cfg) {
    outcome err;
    auto phone = phone_of(req, err);
    if (!phone) return err;
    reader r{req.body};
    auto otp = r.text("otp");
    if (!otp) return bad_request("otp is required");
    attempt try_{st, req};
    auto uid = st.user_by_phone.find(*phone);
    if (uid != st.user_by_phone.end()) try_.for_user(uid->second);
    if (auto wait = try_.refused()) return *wait;
    if (uid == st.user_by_phone.end()) return try_.failed(sign_in_failed());
    user& u = st.users.at(uid->second);
    if (!can_sign_in(st, u)) return deactivated();
    if (!u.totp_secret.empty()) return fail(400, "use_authenticator", "use your authenticator app");
    auto p = st.otps.find(*phone);
    if (p == st.otps.end() || p->second.code_hash.empty() || p->second.expires < req.now)
        return try_.failed(invalid_code());
    if (!auth::equal_constant_time(p->second.code_hash, auth::sha256_hex(*otp))) {
        // The code is dropped; the count of codes this number was given stays.
        if (++p->second.wrong >= otp_max_wrong) p->second.code_hash.clear();
        return try_.failed(invalid_code());
    }
    p->second.code_hash.clear();
    try_.succeeded();
    return start_session(st, cfg, u, req.body, req.now);
}

// The id /auth/start names for a number: of one form for every number, stable while the
// service runs, and unrelated to the account's own id, so that neither its form nor the
// roster tells registered numbers from unknown ones. /auth/verify_totp takes it back.
std::string sign_in_id(const config& cfg, const std::string& phone) {
    return "u" + auth::sha256_hex(cfg.jwt_key + "\n" + phone).substr(0, 16);
}

outcome auth_start(const api_request& req, state& st, const config& cfg) {
    outcome err;
    auto phone = phone_of(req, err);
    if (!phone) return err;
    const std::string id = sign_in_id(cfg, *phone);
    auto uid = st.user_by_phone.find(*phone);
    user* u = uid == st.user_by_phone.end() ? nullptr : st.find_user(uid->second);
    const json enrolled{{"user_id", id}, {"setup_complete", true}};
    if (!u || !can_sign_in(st, *u)) return ok(enrolled);
    st.sign_in_ids[id] = u->id;
    if (!u->totp_secret.empty()) return ok(enrolled);
    // A number the service was started to open enrols itself through the setup step.
    if (cfg.self_enrolment.contains(*phone)) {
        if (!u->enrolment_open(req.now)) u->enrolment = enrolment{{}, {}, req.now + enrolment_lifetime_ms};
        json out = enrolment_answer(*u, cfg);
        out.erase("display_name");
        out["user_id"] = id;
        return ok(std::move(out));
    }
    // An enrolment an admin opened was handed to the person with its QR code: they enter
    // the code of their app, and its secret never leaves here.
    if (u->enrolment_open(req.now)) return ok(enrolled);
    // Without an open enrolment the client says the account is not ready yet.
    return ok(json{{"user_id", id}});
}

// The user a /auth/verify_totp names: by the id /auth/start gave, or by the account's own id.
user* user_to_verify(state& st, const std::string& id) {
    auto by_sign_in = st.sign_in_ids.find(id);
    return st.find_user(by_sign_in != st.sign_in_ids.end() ? std::string_view(by_sign_in->second) : std::string_view(id));
}

outcome auth_verify_totp(const api_request& req, state& st, const config& cfg) {
    reader r{req.body};
    auto user_id = r.text("user_id");
    auto code = r.text("code");
    if (!r.bad.empty() || !user_id || !code) return bad_request("user_id and code are required");
    attempt try_{st, req};
    user* u = valid_id(*user_id) ? user_to_verify(st, *user_id) : nullptr;
    if (u) try_.for_user(u->id);
    else if (valid_id(*user_id)) try_.for_user(*user_id);
    if (auto wait = try_.refused()) return *wait;
    // An unknown id is answered as a wrong code: /auth/start names ids that do not exist.
    if (!u) return try_.failed(invalid_code());
    if (!can_sign_in(st, *u)) return deactivated();
    std::string c = trim(*code);
    if (!u->totp_secret.empty()) {
        if (!use_totp_code(*u, u->totp_secret, c, req.now) && !use_backup_code(u->backup_hashes, c))
            return try_.failed(invalid_code());
    } else {
        if (!u->enrolment_open(req.now) || u->enrolment->secret.empty())
            return fail(400, "setup_required", "authenticator not set up");
        if (!use_totp_code(*u, u->enrolment->secret, c, req.now)) return try_.failed(invalid_code());
        // The first good code completes the enrolment and closes it.
        u->totp_secret = u->enrolment->secret;
        u->backup_hashes.clear();
        for (const auto& b : u->enrolment->backup_codes) u->backup_hashes.push_back(auth::sha256_hex(b));
        u->enrolment.reset();
    }
    try_.succeeded();
    return start_session(st, cfg, *u, req.body, req.now);
}

outcome auth_refresh(const api_request& req, state& st, const config& cfg) {
    if (req.flt && req.flt->refuse_refresh) return fail(401, "unauthorized", "refresh refused");
    reader r{req.body};
    auto token = r.text("refresh_token");
    if (!token || token->empty()) return fail(401, "unauthorized", "refresh token required");
    auto sid = st.session_by_refresh.find(auth::sha256_hex(*token));
    if (sid == st.session_by_refresh.end()) return fail(401, "unauthorized", "refresh token not valid");
    auto s = st.sessions.find(sid->second);
    if (s == st.sessions.end()) return fail(401, "unauthorized", "session ended");
    // A member removed from every team still refreshes: the client then finds no team
    // and ends the session with the reason "removed" instead of a plain sign-out.
    const user* u = st.find_user(s->second.user_id);
    if (!u || u->deactivated) return fail(401, "unauthorized", "account not active");
    // Rotation: the presented token stops working as the new one is issued.
    s->second.last_seen_at = req.now;
    return ok(issue_tokens(st, cfg, s->second, req.now));
}

// Sign-out ends the session that issued the presented tokens: the one of the refresh
// token in the body, else the one named by the access token, whose signature must hold
// but which may have expired (a client signs out after a long sleep, too).
outcome auth_logout(const api_request& req, state& st, const config& cfg) {
    reader r{req.body};
    if (auto refresh = r.text("refresh_token"); refresh && !refresh->empty()) {
        auto sid = st.session_by_refresh.find(auth::sha256_hex(*refresh));
        return sid == st.session_by_refresh.end() ? no_content() : end_session(st, sid->second, req.now);
    }
    if (req.bearer.empty()) return fail(401, "unauthorized", "missing access token");
    auto claims = auth::jwt_decode(req.bearer, cfg.jwt_key);
    if (!claims || !(*claims)["sid"].is_string() || !(*claims)["sub"].is_string())
        return fail(401, "unauthorized", "access token not valid");
    auto s = st.sessions.find((*claims)["sid"].get<std::string>());
    if (s == st.sessions.end() || s->second.user_id != (*claims)["sub"].get<std::string>()) return no_content();
    return end_session(st, s->first, req.now);
}

// ---- the user's sessions (devices) ---------------------------------------------------

json render_device_session(const session& s, const std::string& current) {
    auto text = [&](const char* k) { return s.device.contains(k) ? s.device[k] : json(""); };
    return json{{"id", s.id},
                {"platform", text("platform")},
                {"user_agent", text("user_agent")},
                {"created_at", iso_time(s.created_at)},
                {"last_seen_at", iso_time(std::max(s.last_seen_at, s.created_at))},
                {"current", s.id == current}};
}

outcome get_sessions(const api_request& req, state& st, const config&) {
    json list = json::array();
    for (const auto& [id, s] : st.sessions)
        if (s.user_id == req.user_id) list.push_back(render_device_session(s, req.session_id));
    return ok(std::move(list));
}

// Signs one of the caller's own devices out: its tokens stop working and its sockets close.
outcome delete_one_session(const api_request& req, state& st, const config&) {
    auto s = st.sessions.find(req.param("id"));
    if (s == st.sessions.end() || s->second.user_id != req.user_id) return not_found("session");
    return end_session(st, s->first, req.now);
}

outcome delete_other_sessions(const api_request& req, state& st, const config&) {
    std::vector<std::string> others;
    for (const auto& [id, s] : st.sessions)
        if (s.user_id == req.user_id && id != req.session_id) others.push_back(id);
    outcome out = no_content();
    for (const auto& id : others) {
        auto ended = end_session(st, id, req.now);
        out.kicks.insert(out.kicks.end(), ended.kicks.begin(), ended.kicks.end());
        out.frames.insert(out.frames.end(), ended.frames.begin(), ended.frames.end());
    }
    return out;
}

} // namespace

std::span<const route> auth_routes() {
    static const route table[] = {
        {"POST", "auth/otp", auth_otp, access::open},
        {"POST", "auth/start", auth_start, access::open},
        {"POST", "auth/verify", auth_verify, access::open},
        {"POST", "auth/verify_totp", auth_verify_totp, access::open},
        {"POST", "auth/refresh", auth_refresh, access::open},
        {"POST", "auth/logout", auth_logout, access::open},
        {"GET", "sessions", get_sessions},
        {"DELETE", "sessions", delete_other_sessions},
        {"DELETE", "sessions/:id", delete_one_session},
    };
    return table;
}

} // namespace svc::routes
