// Downloads through "plugin:upload|download" from a loopback server into the scope.
#include <fstream>
#include <sstream>

#include "loopback_http.hpp"
#include "plugins/plugins.hpp"
#include "support/fake_app.hpp"
#include "plugins/upload/download.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// The letters repeat every 26 bytes, so data out of place shows up in a comparison. Two 16 KiB
// pieces in the wrong order would differ, since 16384 % 26 is 4: the first piece starts with 'a'
// and the second with 'e'.
std::string body_of(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

const std::string big = body_of(256 * 1024);

// The server is declared before the host, so it is already listening when the host is built and is
// destroyed after it. Each test gets a fresh pair.
class download : public ::testing::Test {
protected:
    loopback_http server{{
        {"/file", {200, big, std::string::npos, 16 * 1024, 15ms}},
        {"/gone", {404, "missing"}},
        {"/broken", {500, "oops"}},
        {"/cut", {200, big, 10000}},
    }};
    std::unique_ptr<plugin_host> host = host_with(plugins::make_upload_plugin);
    // Members are initialised in declaration order, and this path is taken from the host, so it
    // has to stay below `host`.
    stdfs::path target = host->dirs().app_local_data / "orvendal" / "downloads" / "f.bin";

    void SetUp() override { stdfs::create_directories(target.parent_path()); }
    // The default channel has to match the number the progress test passes to page_messages. A
    // refusal comes back in the result, so callers check has_value() before they read error().
    fw::result<fw::response> fetch(const std::string& url, const stdfs::path& to, std::uint32_t channel = 7) {
        return host->invoke("plugin:upload|download", {{"id", 1},
                                                       {"url", url},
                                                       {"filePath", to.string()},
                                                       {"headers", json::object()},
                                                       {"onProgress", {{"__channel", channel}}}});
    }
    // Looks at the whole folder and not just at the target, so a partial file left under another
    // name also counts. is_empty throws if the folder is missing, which is why SetUp creates it
    // first.
    bool folder_is_empty() const { return stdfs::is_empty(target.parent_path()); }
};

TEST_F(download, streams_the_file_and_reports_progress_on_the_channel) {
    ASSERT_TRUE(fetch(server.url("/file"), target).has_value());
    std::ifstream in(target, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), big);

    const auto messages = host->page_messages(7);
    // One message could be just the closing report; two or more show that progress was sent along
    // the way.
    ASSERT_GE(messages.size(), 2u);
    // Each message carries two counts: `progress` is what arrived since the previous report,
    // `progressTotal` is the running count. The first are added up in `sum`, the second may not go
    // backwards, and both have to end at 262144. A report that was held back and then lost would
    // leave `sum` short.
    std::uint64_t sum = 0, last = 0;
    for (const auto& m : messages) {
        EXPECT_EQ(m["total"], big.size());
        EXPECT_GE(m["progressTotal"].get<std::uint64_t>(), last);
        last = m["progressTotal"];
        sum += m["progress"].get<std::uint64_t>();
        EXPECT_TRUE(m.contains("transferSpeed"));
    }
    EXPECT_EQ(last, big.size());  // the final count always arrives
    EXPECT_EQ(sum, big.size());
}

TEST_F(download, failures_name_the_cause_and_leave_no_file) {
    struct failing {
        const char* path;
        const char* expected;
    };
    // "/cut" answers with status 200 like a good download, so the status alone cannot decide
    // success; the body that ends early has to be noticed too. The rows share one target, and each
    // has to leave the folder empty for the next one's check to mean anything.
    for (const auto& [path, expected] : {failing{"/gone", "HTTP status 404"}, failing{"/broken", "HTTP status 500"},
                                         failing{"/cut", "download failed"}}) {
        auto r = fetch(server.url(path), target);
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_NE(r.error().message.find(expected), std::string::npos) << path << ": " << r.error().message;
        EXPECT_TRUE(folder_is_empty()) << path;
    }
}

TEST_F(download, refuses_targets_outside_the_scope_and_other_schemes) {
    // This path lies directly under the host's root and not in the downloads folder, so
    // folder_is_empty() would not see a file written there. Hence the check on the path itself.
    const auto outside = host->root() / "elsewhere.bin";
    EXPECT_FALSE(fetch(server.url("/file"), outside).has_value());
    EXPECT_FALSE(stdfs::exists(outside));
    // The target is the one that works in the first test, so here it is the URL that has to be
    // refused.
    auto r = fetch("file:///etc/passwd", target);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(folder_is_empty());
    // CR LF ends a header line in HTTP, so this value, sent as it stands, would put a second
    // header, X-Injected, into the request.
    auto injected = host->invoke("plugin:upload|download", {{"url", server.url("/file")},
                                                            {"filePath", target.string()},
                                                            {"headers", {{"X-A", "1\r\nX-Injected: 2"}}}});
    EXPECT_FALSE(injected.has_value());
}

// The page says how large the file may be; the configuration says how large any
// download may be. Past either, the transfer stops and nothing stays on disk.
class download_limits : public download {
protected:
    // Being static, this can be used without a capture in the configuration lambda below and in
    // the case table of the test.
    static constexpr std::uint64_t ceiling = 100000;
    // The 4096 bytes of "/endless" would by themselves stay under both limits tried on it, 20000
    // and 100000. The test relies on the last flag of that route to keep the data coming.
    loopback_http limited{{
        {"/endless", {200, body_of(4096), std::string::npos, 0, 0ms, true}},
        {"/small", {200, body_of(5000)}},
    }};
    // unique_ptr cannot be copied out of a braced list, so the vector is filled with push_back and
    // moved into the host. The lambda is called on the spot to give the member its initial value.
    std::unique_ptr<plugin_host> capped = [] {
        std::vector<std::unique_ptr<fw::plugin>> plugins;
        plugins.push_back(plugins::make_upload_plugin());
        return std::make_unique<plugin_host>(std::move(plugins), [](fw::context& ctx) {
            ctx.config.plugins["upload"] = {{"maxDownloadBytes", ceiling}};
        });
    }();
    stdfs::path capped_target = capped->dirs().app_local_data / "orvendal" / "downloads" / "f.bin";

    fw::result<fw::response> fetch_capped(const std::string& url, std::optional<std::uint64_t> max_bytes) {
        json args = {{"id", 1}, {"url", url}, {"filePath", capped_target.string()}, {"headers", json::object()}};
        // Tests whether a limit was given, not whether it is non-zero: an optional holding 0 still
        // sends "maxBytes": 0, while nullopt leaves the key out. The cases below need both forms.
        if (max_bytes) args["maxBytes"] = *max_bytes;
        return capped->invoke("plugin:upload|download", args);
    }
    void SetUp() override {
        // GoogleTest calls only this override, so the base version has to be called by hand to
        // create the folder for `target`.
        download::SetUp();
        stdfs::create_directories(capped_target.parent_path());
    }
};

TEST_F(download_limits, stops_at_the_page_limit_or_the_ceiling_and_removes_the_partial_file) {
    struct limited_case {
        const char* path;
        std::optional<std::uint64_t> max_bytes;
        std::uint64_t limit;
    };
    // The expected limit is the smaller of the page's figure and the ceiling: 20000 stays 20000,
    // while 1000000 becomes 100000. An absent figure and 0 both count as no page limit and give
    // the ceiling.
    for (const auto& [path, max_bytes, limit] : {
             limited_case{"/small", 4999, 4999},               // declared past the page's limit
             limited_case{"/endless", std::nullopt, ceiling},  // no length, no page limit: the ceiling
             limited_case{"/endless", 20000, 20000},           // no length: cut while streaming
             limited_case{"/endless", ceiling * 10, ceiling},  // the page cannot lift the ceiling
             limited_case{"/endless", 0, ceiling},
         }) {
        auto r = fetch_capped(limited.url(path), max_bytes);
        ASSERT_FALSE(r.has_value()) << path;
        // The whole message is compared, so a transfer stopped by the wrong one of the two limits
        // fails here.
        EXPECT_EQ(r.error().message, plugins::upload::over_limit_message(limit)) << path;
        EXPECT_TRUE(stdfs::is_empty(capped_target.parent_path())) << path;
    }
    // A body exactly at the limit is whole.
    ASSERT_TRUE(fetch_capped(limited.url("/small"), 5000).has_value());
    // Together with the 4999 case this fixes the edge: 5000 bytes pass a limit of 5000 and fail
    // one of 4999. It has to come after the loop, whose checks expect an empty folder.
    EXPECT_EQ(stdfs::file_size(capped_target), 5000u);
}

TEST(progress_throttle, passes_at_most_one_report_per_interval_and_keeps_the_last) {
    plugins::upload::progress_throttle t(100ms);
    // Times are handed in, so no sleeping is needed and the intervals are exact.
    const auto t0 = plugins::upload::progress_throttle::clock::time_point{} + 1s;
    auto first = t.add(10, 100, t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->progress_total, 10u);
    EXPECT_FALSE(t.add(20, 100, t0 + 40ms));  // held back
    // 120ms after the first report the interval has passed. The 20 bytes held back at 40ms are
    // added to these 30, giving 50, and the total is 10 + 20 + 30 = 60.
    auto third = t.add(30, 100, t0 + 120ms);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->progress, 50u);  // what arrived since the last report
    EXPECT_EQ(third->progress_total, 60u);
    EXPECT_FALSE(t.flush(t0 + 130ms));  // nothing held
    EXPECT_FALSE(t.add(5, 100, t0 + 150ms));
    // Only 40ms have passed since the report at 120ms, yet flush hands out the 5 held bytes: it
    // does not wait for the interval. The total is 60 + 5 = 65.
    auto last = t.flush(t0 + 160ms);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->progress_total, 65u);
}

}  // namespace
}  // namespace orv::test
