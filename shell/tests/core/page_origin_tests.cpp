// What the window may navigate to, and which bytes a Range header asks the asset
// scheme for.
#include <gtest/gtest.h>

#include "framework/asset_server.hpp"
#include "framework/page_origin.hpp"

using namespace orv;
using fw::navigation_verdict;

// The scheme and the whole host have to match. A longer host name, a port, or localhost standing
// as user info before an @ each make it a different address. Web addresses go to the outside, with
// the scheme matched in either case, but need their two slashes: https:example.test is refused. A
// blob address is refused even when it wraps the shell's own origin.
TEST(Navigation, KeepsTheWindowOnTheShellsOrigin) {
    const std::pair<const char*, navigation_verdict> cases[] = {
        {"orvendal://localhost/", navigation_verdict::allow},
        {"orvendal://localhost", navigation_verdict::allow},
        {"orvendal://localhost/inbox?x=1#y", navigation_verdict::allow},
        {"about:blank", navigation_verdict::allow},
        {"orvendal://localhost.evil.test/", navigation_verdict::refuse},
        {"orvendal://localhost:8080/", navigation_verdict::refuse},
        {"orvendal://localhost@evil.test/", navigation_verdict::refuse},
        {"orvendal://other/", navigation_verdict::refuse},
        {"http://127.0.0.1:9/page", navigation_verdict::open_external},
        {"HTTPS://example.test/", navigation_verdict::open_external},
        {"https:example.test", navigation_verdict::refuse},
        {"file:///etc/passwd", navigation_verdict::refuse},
        {"asset://localhost/%2Ftmp%2Fa", navigation_verdict::refuse},
        {"ipc://localhost/x", navigation_verdict::refuse},
        {"javascript:alert(1)", navigation_verdict::refuse},
        {"data:text/html,<p>", navigation_verdict::refuse},
        {"blob:orvendal://localhost/1", navigation_verdict::refuse},
        {"", navigation_verdict::refuse},
    };
    // The second argument says whether the user caused the navigation; this pass covers the case
    // where they did.
    for (const auto& [url, verdict] : cases) EXPECT_EQ(fw::classify_navigation(url, true), verdict) << url;
    // Without a user's action a web address opens nothing; the own page still loads.
    EXPECT_EQ(fw::classify_navigation("https://example.test/", false), navigation_verdict::refuse);
    EXPECT_EQ(fw::classify_navigation("http://127.0.0.1:9/page", false), navigation_verdict::refuse);
    EXPECT_EQ(fw::classify_navigation("orvendal://localhost/inbox", false), navigation_verdict::allow);
    EXPECT_EQ(fw::classify_navigation("about:blank", false), navigation_verdict::allow);
}

TEST(AssetRange, AnswersOneByteRangeOrTheWholeFile) {
    // first and last are both inclusive, so a whole file of 1000 bytes is 0 to 999.
    struct row {
        const char* header;
        std::uint64_t size;
        int status;
        std::uint64_t first, last;
        const char* content_range;
    };
    // A suffix counts from the end: -10 of 1000 bytes starts at 1000 - 10 = 990, and -5000 is held
    // at 0. A start of 1000 lies past the last byte, 999, and gives 416, as does a suffix of no
    // bytes or any range of an empty file. A start too large for 64 bits counts as not understood,
    // so it yields the whole file and not 416.
    const row cases[] = {
        {"", 1000, 200, 0, 999, ""},
        {"bytes=0-99", 1000, 206, 0, 99, "bytes 0-99/1000"},
        {"bytes=900-", 1000, 206, 900, 999, "bytes 900-999/1000"},
        {"bytes=900-5000", 1000, 206, 900, 999, "bytes 900-999/1000"},  // clipped to the end
        {"bytes=-10", 1000, 206, 990, 999, "bytes 990-999/1000"},
        {"bytes=-5000", 1000, 206, 0, 999, "bytes 0-999/1000"},
        {" bytes=5-6 ", 1000, 206, 5, 6, "bytes 5-6/1000"},
        {"bytes=999-999", 1000, 206, 999, 999, "bytes 999-999/1000"},
        {"bytes=1000-", 1000, 416, 0, 0, "bytes */1000"},
        {"bytes=-0", 1000, 416, 0, 0, "bytes */1000"},
        {"bytes=0-", 0, 416, 0, 0, "bytes */0"},
        // Not understood: the whole file, as HTTP allows.
        {"bytes=0-1,5-6", 1000, 200, 0, 999, ""},
        {"items=0-1", 1000, 200, 0, 999, ""},
        {"bytes=5-1", 1000, 200, 0, 999, ""},
        {"bytes=a-b", 1000, 200, 0, 999, ""},
        {"bytes=-", 1000, 200, 0, 999, ""},
        {"bytes=99999999999999999999999-", 1000, 200, 0, 999, ""},
    };
    for (const auto& c : cases) {
        const auto answer = fw::parse_range(c.header, c.size);
        EXPECT_EQ(answer.status(), c.status) << c.header;
        // With 416 there is no range to serve, so the zeros in those rows are placeholders and are
        // not compared.
        if (c.status != 416) {
            EXPECT_EQ(answer.range.first, c.first) << c.header;
            EXPECT_EQ(answer.range.last, c.last) << c.header;
        }
        // Checked for all rows: empty for a whole file, the served range for 206, and a star with
        // the size for 416.
        EXPECT_EQ(answer.content_range(c.size), c.content_range) << c.header;
    }
}
