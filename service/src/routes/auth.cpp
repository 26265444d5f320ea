// Sign-in: one-time codes, authenticator enrolment and check, token refresh, sign-out.
#include "routes.hpp"

#include <algorithm>

#include "../auth.hpp"
#include "../util.hpp"
#include "common.hpp"

namespace svc::routes {

namespace {

constexpr std::int64_t otp_lifetime_ms = 5 * 60'000;
constexpr int backup_code_count = 8;
constexpr std::string_view issuer = "Orvendal";

outcome sign_in_failed() { return fail(400, "sign_in_failed", "sign-in failed"); }
outcome deactivated() { return fail(403, "account_deactivated", "account deactivated"); }
outcome invalid_code() { return fail(401, "invalid_code", "invalid code"); }

// A user can sign in while active in at least one team.
bool can_sign_in(const state& st, const user& u) { return !u.deactivated && !st.default_team_of(u.id).empty(); }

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
            if (in.contains(k) && in[k].is_string()) d[k] = in[k].get<std::string>().substr(0, 256);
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
    auto& stored = st.sessions.emplace(s.id, std::move(s)).first->second;
    json out = issue_tokens(st, cfg, stored, now);
    out["user"] = render_session_user(st, u);
    return ok(std::move(out));
}

// Consumes a matching backup code.
bool use_backup_code(std::vector<std::string>& hashes, const std::string& code) {
    auto h = auth::sha256_hex(code);
    auto it = std::find_if(hashes.begin(), hashes.end(), [&](const std::string& x) { return auth::equal_constant_time(x, h); });
    if (it == hashes.end()) return false;
    hashes.erase(it);
    return true;
}

} // namespace

std::vector<std::string> new_enrolment(user& u, const config& cfg) {
    auto fixed = cfg.totp_secret_for.find(u.phone);
    u.pending_secret = fixed != cfg.totp_secret_for.end() ? fixed->second : auth::base32_encode(auth::random_bytes(20));
    std::vector<std::string> codes;
    u.pending_backup_hashes.clear();
    for (int i = 0; i < backup_code_count; ++i) {
        codes.push_back(auth::random_digits(6));
        u.pending_backup_hashes.push_back(auth::sha256_hex(codes.back()));
    }
    return codes;
}

json enrolment_answer(const user& u, const std::vector<std::string>& codes) {
    return json{{"user_id", u.id},
                {"provisioning_url", auth::provisioning_url(issuer, u.phone, u.pending_secret)},
                {"backup_codes", codes}};
}

json reset_authenticator(user& u, const config& cfg) {
    auto codes = new_enrolment(u, cfg);
    json out = enrolment_answer(u, codes);
    out.erase("user_id");
    out["display_name"] = u.display_name;
    u.totp_secret = std::exchange(u.pending_secret, {});
    u.backup_hashes = std::exchange(u.pending_backup_hashes, {});
    return out;
}

outcome auth_otp(const api_request& req, state& st, const config& cfg) {
    outcome err;
    auto phone = phone_of(req, err);
    if (!phone) return err;
    auto uid = st.user_by_phone.find(*phone);
    // Unknown numbers get the same empty answer as known ones.
    if (uid == st.user_by_phone.end()) return ok(json::object());
    const user& u = st.users.at(uid->second);
    if (!can_sign_in(st, u) || !u.totp_secret.empty()) return ok(json::object());
    std::string code = auth::random_digits(6);
    st.otps[*phone] = pending_otp{auth::sha256_hex(code), req.now + otp_lifetime_ms};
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
    auto uid = st.user_by_phone.find(*phone);
    if (uid == st.user_by_phone.end()) return sign_in_failed();
    user& u = st.users.at(uid->second);
    if (!can_sign_in(st, u)) return deactivated();
    if (!u.totp_secret.empty()) return fail(400, "use_authenticator", "use your authenticator app");
    auto p = st.otps.find(*phone);
    if (p == st.otps.end() || p->second.expires < req.now ||
        !auth::equal_constant_time(p->second.code_hash, auth::sha256_hex(*otp)))
        return invalid_code();
    st.otps.erase(p);
    return start_session(st, cfg, u, req.body, req.now);
}

outcome auth_start(const api_request& req, state& st, const config& cfg) {
    outcome err;
    auto phone = phone_of(req, err);
    if (!phone) return err;
    auto uid = st.user_by_phone.find(*phone);
    if (uid == st.user_by_phone.end()) return sign_in_failed();
    user& u = st.users.at(uid->second);
    if (!can_sign_in(st, u)) return deactivated();
    if (!u.totp_secret.empty()) return ok(json{{"user_id", u.id}, {"setup_complete", true}});
    auto codes = new_enrolment(u, cfg);
    return ok(enrolment_answer(u, codes));
}

outcome auth_verify_totp(const api_request& req, state& st, const config& cfg) {
    reader r{req.body};
    auto user_id = r.text("user_id");
    auto code = r.text("code");
    if (!r.bad.empty() || !user_id || !code) return bad_request("user_id and code are required");
    if (!valid_id(*user_id)) return sign_in_failed();
    user* u = st.find_user(*user_id);
    if (!u) return sign_in_failed();
    if (!can_sign_in(st, *u)) return deactivated();
    const std::int64_t now_s = req.now / 1000;
    std::string c = trim(*code);
    if (!u->totp_secret.empty()) {
        auto key = auth::base32_decode(u->totp_secret);
        if ((key && auth::totp_matches(*key, c, now_s)) || use_backup_code(u->backup_hashes, c))
            return start_session(st, cfg, *u, req.body, req.now);
        return invalid_code();
    }
    if (u->pending_secret.empty()) return fail(400, "setup_required", "authenticator not set up");
    auto key = auth::base32_decode(u->pending_secret);
    if (!key || !auth::totp_matches(*key, c, now_s)) return invalid_code();
    u->totp_secret = std::exchange(u->pending_secret, {});
    u->backup_hashes = std::exchange(u->pending_backup_hashes, {});
    return start_session(st, cfg, *u, req.body, req.now);
}

outcome auth_refresh(const api_request& req, state& st, const config& cfg) {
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
    return ok(issue_tokens(st, cfg, s->second, req.now));
}

outcome auth_logout(const api_request& req, state& st, const config&) {
    auto s = st.sessions.find(req.session_id);
    if (s != st.sessions.end()) {
        st.session_by_refresh.erase(s->second.refresh_hash);
        st.sessions.erase(s);
    }
    return no_content();
}

} // namespace svc::routes
