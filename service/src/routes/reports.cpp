// Error reports of the front end, received at this service's own reporting DSN
// ("http://<key>@<host>/<project>") so that a test sees one arrive. Envelopes are
// kept as sent, the latest few only; the control API lists them.
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

constexpr std::size_t kept_reports = 50;
constexpr std::size_t report_body_limit = 200 * 1024;

outcome post_envelope(const api_request& req, state& st, const config& cfg) {
    auto key = req.query.find("sentry_key");
    if (cfg.report_key.empty() || key == req.query.end() || key->second != cfg.report_key)
        return fail(403, "forbidden", "unknown reporting key");
    if (req.raw_body.empty()) return bad_request("an envelope is required");
    if (st.error_reports.size() == kept_reports) st.error_reports.erase(st.error_reports.begin());
    st.error_reports.push_back(req.raw_body);
    return ok(json{{"id", ""}});
}

} // namespace

std::span<const route> report_routes() {
    static const route table[] = {
        {"POST", "api/*project/envelope", post_envelope, access::open, body_kind::raw, report_body_limit},
    };
    return table;
}

} // namespace svc::routes
