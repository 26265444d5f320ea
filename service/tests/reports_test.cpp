// Error reports at the service's own reporting DSN.
#include <gtest/gtest.h>

#include "router.hpp"
#include "support.hpp"

namespace svc {
namespace {

constexpr std::int64_t t0 = 1'800'000'000'000;

// The service's own reporting DSN: envelopes with its key are kept, others refused.
TEST(Reports, OnlyEnvelopesWithTheServicesKeyAreKept) {
    auto s = test::make_service();
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string envelope = "{\"event_id\":\"e1\"}\n{\"type\":\"event\"}\n{\"tags\":{\"context\":\"vue\"}}";
    struct row {
        std::string configured, target;
        unsigned status;
    };
    const row rows[] = {
        {"", "/api/1/envelope/?sentry_key=" + key, 403},
        {key, "/api/1/envelope/?sentry_key=ffffffffffffffffffffffffffffffff", 403},
        {key, "/api/1/envelope/", 403},
        {key, "/api/1/envelope/?sentry_key=" + key + "&sentry_version=7", 200},
    };
    for (const auto& r : rows) {
        s->cfg.report_key = r.configured;
        auto out = handle_rest(raw_request{"POST", r.target, envelope, "", "text/plain;charset=UTF-8"}, *s, t0);
        EXPECT_EQ(out.ans.status, r.status) << r.target;
    }
    EXPECT_EQ(s->st.error_reports, std::vector<std::string>{envelope});
}

} // namespace
} // namespace svc
