// The SQL plugin against real SQLite files in the application's config folder.
#include "plugins/plugins.hpp"
#include "support/fake_app.hpp"

namespace orv::test {
namespace {

// The prefix belongs to the identifier that load answers and later commands must repeat, but not
// to the file name on disk, which is orvendal_cache.db.
constexpr const char* db = "sqlite:orvendal_cache.db";

// gtest builds a new fixture for each test, so every test starts with its own host, temporary
// folder and empty database, already loaded by SetUp.
class sql : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs against a database that did
    // not load.
    void SetUp() override { ASSERT_EQ(host->ok("plugin:sql|load", {{"db", db}}), db); }
    // Answers a pair, the rows affected and the last insert id. A statement that fails is recorded
    // by ok() and gives null, but the test goes on.
    json exec(const std::string& query, json values = json::array()) {
        return host->ok("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", values}});
    }
    json select(const std::string& query, json values = json::array()) {
        return host->ok("plugin:sql|select", {{"db", db}, {"query", query}, {"values", values}});
    }
    std::unique_ptr<plugin_host> host = host_with(plugins::make_sql_plugin);
};

TEST_F(sql, creates_the_database_in_the_config_folder_with_write_ahead_logging) {
    EXPECT_TRUE(stdfs::exists(host->dirs().app_config / "orvendal_cache.db"));
    EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
    // Loading again answers the same identifier and keeps the connection.
    exec("CREATE TABLE t (v)");
    EXPECT_EQ(host->ok("plugin:sql|load", {{"db", db}}), db);
    EXPECT_EQ(select("SELECT count(*) AS n FROM t")[0]["n"], 0);
}

TEST_F(sql, refuses_names_that_are_not_plain_file_names) {
    // The names cover a parent folder, a subfolder, an absolute path, a bare and an embedded pair
    // of dots, an empty name, a backslash, a missing prefix and a line break. All must give the
    // same message.
    for (const char* name : {"sqlite:../escape.db", "sqlite:a/b.db", "sqlite:/tmp/abs.db", "sqlite:..", "sqlite:",
                             "sqlite:a\\b.db", "sqlite:x..db", "orvendal_cache.db", "sqlite:line\nbreak.db"}) {
        const auto text = host->error("plugin:sql|load", {{"db", name}});
        EXPECT_NE(text.find("invalid database name"), std::string::npos) << name << ": " << text;
    }
    // The config folder is config/com.orvendal.app under the root, so "../escape.db" would have
    // landed one level up, in config.
    EXPECT_FALSE(stdfs::exists(host->dirs().app_config.parent_path() / "escape.db"));
}

TEST_F(sql, execute_answers_rows_affected_and_last_insert_id) {
    exec("CREATE TABLE m (id INTEGER PRIMARY KEY, body TEXT)");
    // Three rows go into an empty table, so the count is 3 and the last id is 3.
    EXPECT_EQ(exec("INSERT INTO m (body) VALUES (?), (?), (?)", {"a", "b", "c"}), json::array({3, 3}));
    // Ids 2 and 3 are above 1, hence 2 rows. An UPDATE does not touch the last insert id, which
    // stays 3.
    EXPECT_EQ(exec("UPDATE m SET body = 'x' WHERE id > ?", {1}), json::array({2, 3}));
    // A statement that changes nothing reports 0, not the previous statement's count.
    EXPECT_EQ(exec("CREATE INDEX m_body ON m (body)")[0], 0);
}

TEST_F(sql, maps_sqlite_types_faithfully) {
    // The columns have no declared type, so SQLite applies no conversion and each value keeps the
    // type it was written with.
    exec("CREATE TABLE v (i, big, neg, r, t, b, n, flag)");
    // The five bound values go to i, r, t, n and flag in that order; big, neg and b are written as
    // literals in the statement.
    exec("INSERT INTO v VALUES (?, 9007199254740993, -9007199254740993, ?, ?, x'00ff10', ?, ?)",
         {9007199254740991LL, 1.5, "héllo", nullptr, true});
    const json row = select("SELECT * FROM v")[0];
    // 9007199254740991 is 2^53 - 1. The value in big is 2^53 + 1, which a double would round to
    // 9007199254740992, so integers outside the exact range must arrive as text to keep their last
    // digit.
    EXPECT_EQ(row["i"], 9007199254740991LL);  // the largest exact number stays a number
    EXPECT_EQ(row["big"], "9007199254740993");
    EXPECT_EQ(row["neg"], "-9007199254740993");
    EXPECT_EQ(row["r"], 1.5);
    EXPECT_EQ(row["t"], "héllo");
    EXPECT_EQ(row["b"], json::array({0, 255, 16}));
    EXPECT_TRUE(row["n"].is_null());
    // SQLite has no boolean type, so true is stored and read back as the integer 1.
    EXPECT_EQ(row["flag"], 1);
    EXPECT_EQ(select("SELECT 1 AS one, 'x' AS \"key\"")[0], json({{"one", 1}, {"key", "x"}}));
}

TEST_F(sql, errors_carry_sqlites_message) {
    // Compared for equality, so the message must arrive without a prefix or an error code around
    // it.
    EXPECT_EQ(host->error("plugin:sql|select", {{"db", db}, {"query", "SELECT * FROM missing"}, {"values", json::array()}}),
              "no such table: missing");
    exec("CREATE TABLE u (k PRIMARY KEY)");
    exec("INSERT INTO u VALUES (1)");
    EXPECT_EQ(host->error("plugin:sql|execute", {{"db", db}, {"query", "INSERT INTO u VALUES (1)"}, {"values", json::array()}}),
              "UNIQUE constraint failed: u.k");
    // SQLite reads an unbound parameter as NULL, so without a check of the count this insert would
    // quietly store a NULL key.
    EXPECT_NE(host->error("plugin:sql|execute", {{"db", db}, {"query", "INSERT INTO u VALUES (?)"}, {"values", json::array()}})
                  .find("takes 1 values but 0 were given"),
              std::string::npos);
    // A well-formed name is not opened on demand: a command needs a load before it.
    EXPECT_NE(host->error("plugin:sql|select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}).find("not loaded"),
              std::string::npos);
}

TEST_F(sql, commands_run_in_arrival_order_under_many_concurrent_calls) {
    exec("CREATE TABLE seq (n INTEGER)");
    std::vector<std::future<fw::result<fw::response>>> pending;
    // All calls are sent from one thread without waiting, so the order of arrival is fixed by the
    // loop while up to 400 answers are outstanding.
    for (int i = 0; i < 400; ++i)
        pending.push_back(host->invoke_async("plugin:sql|execute",
                                             {{"db", db}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}}));
    auto count = host->invoke_async("plugin:sql|select", {{"db", db}, {"query", "SELECT count(*) AS c FROM seq"}});
    for (auto& p : pending) ASSERT_TRUE(plugin_host::wait(std::move(p)).has_value());
    // The select sent after the inserts sees all of them.
    EXPECT_EQ(std::get<json>(*plugin_host::wait(std::move(count)))[0]["c"], 400);
    // Row ids grow with each insert, so reading by rowid gives the order of execution: the first
    // row must hold 0 and the last 399.
    const json rows = select("SELECT n FROM seq ORDER BY rowid");
    for (int i = 0; i < 400; ++i) ASSERT_EQ(rows[i]["n"], i);
}

TEST_F(sql, transactions_of_two_callers_never_interleave) {
    exec("CREATE TABLE log (who TEXT, step INTEGER)");
    // Each caller sends its whole transaction without waiting for answers; the first
    // holds a slow statement, so a second connection or any reordering would let the
    // other caller's BEGIN fail or its rows land inside the first transaction.
    auto send = [&](const std::string& who, bool slow) {
        std::vector<std::future<fw::result<fw::response>>> calls;
        const auto exec_async = [&](const std::string& q, json v = json::array()) {
            calls.push_back(host->invoke_async("plugin:sql|execute", {{"db", db}, {"query", q}, {"values", v}}));
        };
        // IMMEDIATE takes the write lock at once instead of at the first write, so a conflict with
        // another connection would show here. On a shared connection, a BEGIN inside an open
        // transaction fails too.
        exec_async("BEGIN IMMEDIATE");
        exec_async("INSERT INTO log VALUES (?, 1)", {who});
        // Counting 300,000 generated rows between the two inserts holds the transaction open long
        // enough for the other caller's statements to arrive.
        if (slow)
            calls.push_back(host->invoke_async("plugin:sql|select",
                                               {{"db", db},
                                                {"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                                                          "SELECT count(*) AS n FROM c"}}));
        exec_async("INSERT INTO log VALUES (?, 2)", {who});
        exec_async("COMMIT");
        return calls;
    };
    auto a = send("a", true);
    auto b = send("b", false);  // sent before a's transaction has even started running
    for (auto* calls : {&a, &b})
        for (auto& c : *calls) {
            auto r = plugin_host::wait(std::move(c));
            // gtest evaluates the streamed message only when the assertion fails, so error() is
            // not called on a successful result.
            ASSERT_TRUE(r.has_value()) << r.error().message;
        }
    const json rows = select("SELECT who, step FROM log ORDER BY rowid");
    ASSERT_EQ(rows.size(), 4u);
    // The test does not ask who goes first, only that rows come in pairs: a, a, b, b passes, while
    // a, b, a, b fails at the first comparison.
    EXPECT_EQ(rows[0]["who"], rows[1]["who"]);  // each pair is one caller's transaction
    EXPECT_EQ(rows[2]["who"], rows[3]["who"]);
    EXPECT_NE(rows[0]["who"], rows[2]["who"]);
}

TEST_F(sql, a_reloaded_page_does_not_start_inside_the_transaction_the_old_page_left_open) {
    // Created before the transaction begins, so the later rollback takes the row but leaves the
    // table.
    exec("CREATE TABLE t (v)");
    // The page begins a transaction and is reloaded before its COMMIT.
    exec("BEGIN IMMEDIATE");
    exec("INSERT INTO t VALUES (1)");
    // Loading again from the same page keeps its transaction.
    ASSERT_EQ(host->ok("plugin:sql|load", {{"db", db}}), db);
    // The refusal is the proof wanted here: the second load left the transaction open, as SQLite
    // does not nest them.
    EXPECT_EQ(host->error("plugin:sql|execute", {{"db", db}, {"query", "BEGIN"}, {"values", json::array()}}),
              "cannot start a transaction within a transaction");

    fw::caller reloaded = main_page;
    // Only the document number differs from main_page; window, webview and origin stay the same,
    // so it alone marks the caller as a newly loaded page.
    reloaded.document += 1;
    const auto as_new_page = [&](const std::string& command, json args) {
        return host->invoke(command, std::move(args), std::nullopt, {}, reloaded);
    };
    ASSERT_TRUE(as_new_page("plugin:sql|load", {{"db", db}}).has_value());
    // If the old transaction were still open, the first of these would fail with the message seen
    // above.
    for (const char* q : {"BEGIN IMMEDIATE", "INSERT INTO t VALUES (2)", "COMMIT"}) {
        auto r = as_new_page("plugin:sql|execute", {{"db", db}, {"query", q}, {"values", json::array()}});
        ASSERT_TRUE(r.has_value()) << q << ": " << r.error().message;
    }
    // Only the new page's row: the old page's half-done work was rolled back.
    EXPECT_EQ(std::get<json>(*as_new_page("plugin:sql|select", {{"db", db}, {"query", "SELECT v FROM t"}})),
              json::array({json{{"v", 2}}}));
}

TEST_F(sql, the_write_ahead_log_is_still_copied_back_into_the_database) {
    exec("CREATE TABLE big (v BLOB)");
    // About 1,500 pages in many commits, past the 1,000 pages that start a checkpoint.
    for (int i = 0; i < 60; ++i) exec("INSERT INTO big VALUES (zeroblob(100000))");
    // A statement sent after them runs after the checkpoint they started.
    EXPECT_EQ(select("SELECT count(*) AS n FROM big")[0]["n"], 60);
    // The blobs hold 60 x 100,000 = 6,000,000 bytes, which sit in the log until a checkpoint moves
    // them. Half of that is a safe sign that one ran, with room for commits made after it. The
    // size is read while the connection is open, because closing the last connection would
    // checkpoint as well.
    EXPECT_GT(stdfs::file_size(host->dirs().app_config / "orvendal_cache.db"), 3'000'000u);
}

TEST_F(sql, close_with_and_without_a_name) {
    exec("CREATE TABLE keep (v)");
    exec("INSERT INTO keep VALUES (42)");
    EXPECT_TRUE(host->ok("plugin:sql|close", json::object()).is_null());
    EXPECT_NE(host->error("plugin:sql|select", {{"db", db}, {"query", "SELECT 1"}}).find("not loaded"), std::string::npos);
    // A close without a name when nothing is open does not fail.
    EXPECT_TRUE(host->ok("plugin:sql|close", json::object()).is_null());
    ASSERT_EQ(host->ok("plugin:sql|load", {{"db", db}}), db);
    // The row was committed to the file, so it survives the close and the new load.
    EXPECT_EQ(select("SELECT v FROM keep")[0]["v"], 42);
    EXPECT_TRUE(host->ok("plugin:sql|close", {{"db", db}}).is_null());
    // Unlike the close without a name, one that names a database which is not open is an error.
    EXPECT_NE(host->error("plugin:sql|close", {{"db", db}}).find("not loaded"), std::string::npos);
}

TEST_F(sql, a_repeated_statement_follows_failures_and_schema_changes) {
    exec("CREATE TABLE k (a PRIMARY KEY)");
    // The text stays the same in every call, so a statement kept prepared from an earlier call
    // would be used again after the failure, the drop and the new table.
    const std::string insert = "INSERT INTO k VALUES (?)";
    EXPECT_EQ(exec(insert, {1})[0], 1);
    EXPECT_EQ(host->error("plugin:sql|execute", {{"db", db}, {"query", insert}, {"values", {1}}}), "UNIQUE constraint failed: k.a");
    EXPECT_EQ(exec(insert, {2})[0], 1);  // the failure left nothing behind
    EXPECT_EQ(select("SELECT * FROM k ORDER BY a"), json::parse(R"([{"a":1},{"a":2}])"));
    exec("ALTER TABLE k ADD COLUMN b DEFAULT 'x'");
    // The query text is the same as before the ALTER, yet the answer must have the new column, so
    // the list of columns cannot be remembered from the first run.
    EXPECT_EQ(select("SELECT * FROM k ORDER BY a"), json::parse(R"([{"a":1,"b":"x"},{"a":2,"b":"x"}])"));
    // A SELECT that had not been reset would make SQLite refuse the DROP because the table is
    // locked.
    exec("DROP TABLE k");  // statements run before do not hold the table
    EXPECT_EQ(host->error("plugin:sql|execute", {{"db", db}, {"query", insert}, {"values", {3}}}), "no such table: k");
    exec("CREATE TABLE k (a)");
    // The new table has no key, and the insert that just failed for lack of a table must work
    // again.
    EXPECT_EQ(exec(insert, {3})[0], 1);
}

TEST_F(sql, statements_stay_inside_their_own_database) {
    // A second SQLite file of the user's, beside the cache.
    const stdfs::path other = host->root() / "other.db";
    const stdfs::path copy = host->root() / "copy.db";
    exec("CREATE TABLE kept (v)");
    exec("INSERT INTO kept VALUES (1)");
    // Each statement reaches for another file, loads code or edits the schema table directly.
    // Their errors differ in wording, so the loop only asks that there is one.
    for (const std::string& query : std::vector<std::string>{
             "ATTACH DATABASE '" + other.string() + "' AS other",
             "ATTACH '" + other.string() + "' AS other; CREATE TABLE other.t (v)",
             "ATTACH ':memory:' AS mem",
             "DETACH DATABASE main",
             "VACUUM INTO '" + copy.string() + "'",
             "SELECT load_extension('/tmp/evil.so')",
             "PRAGMA writable_schema = ON",
             "INSERT INTO sqlite_master VALUES ('table', 'x', 'x', 0, 'CREATE TABLE x (y)')",
             "UPDATE sqlite_schema SET sql = 'CREATE TABLE kept (w)' WHERE name = 'kept'",
             "DELETE FROM sqlite_master",
         }) {
        const auto text = host->error("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", json::array()}});
        EXPECT_FALSE(text.empty()) << query;
    }
    // The files are looked for as well, since an error alone would not show that nothing had been
    // created before it.
    EXPECT_FALSE(stdfs::exists(other));
    EXPECT_FALSE(stdfs::exists(copy));
    // What the cache itself does still works: its migrations, transactions and pragmas.
    exec("BEGIN; CREATE TABLE m (id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX m_v ON m (v); COMMIT");
    exec("ALTER TABLE kept ADD COLUMN w DEFAULT 2");
    exec("PRAGMA user_version = 7");
    EXPECT_EQ(select("PRAGMA user_version")[0]["user_version"], 7);
    EXPECT_EQ(select("SELECT v, w FROM kept"), json::parse(R"([{"v":1,"w":2}])"));
    // Reading the schema table stays allowed although writing it is refused. Finding m_v also
    // shows that a call with several statements ran all of them, not just the first.
    EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master WHERE name = 'm_v'")[0]["n"], 1);
}

TEST_F(sql, native_pointers_and_process_wide_settings_stay_out_of_reach) {
    // "not authorized" is the message SQLite gives when its authorizer callback denies an action,
    // so this pins where the refusal comes from and not only that there is one.
    const auto refused = [&](const std::string& query, json values = json::array()) {
        const auto text = host->error("plugin:sql|select", {{"db", db}, {"query", query}, {"values", values}});
        EXPECT_NE(text.find("not authorized"), std::string::npos) << query << ": " << text;
    };
    // With one argument this function returns a native pointer as a blob, and with two it
    // registers a tokenizer from one. Both forms are tried, also with bound values and in
    // capitals, since SQL function names ignore case.
    refused("SELECT hex(fts3_tokenizer('simple'))");
    refused("SELECT fts3_tokenizer('simple', x'4141414141414141')");
    refused("SELECT fts3_tokenizer(?, ?)", {"simple", "AAAAAAAA"});
    refused("SELECT FTS3_TOKENIZER('porter')");
    for (const char* query : {"PRAGMA temp_store_directory = '/tmp'", "PRAGMA temp_store_directory",
                              "PRAGMA data_store_directory = '/tmp'", "PRAGMA main.schema_version = 1",
                              "PRAGMA cell_size_check = 0", "PRAGMA mmap_size = 1000000000"})
        refused(query);
    // The same pragmas as table functions.
    for (const char* query : {"SELECT * FROM pragma_temp_store_directory('/tmp')", "SELECT * FROM pragma_mmap_size(1)"}) {
        const auto text = host->error("plugin:sql|select", {{"db", db}, {"query", query}, {"values", json::array()}});
        EXPECT_FALSE(text.empty()) << query;
    }
    // The built-in tokenizer still works as itself.
    exec("CREATE VIRTUAL TABLE v USING fts3(c, tokenize=simple)");
    exec("INSERT INTO v VALUES ('hello world')");
    EXPECT_EQ(select("SELECT c FROM v WHERE v MATCH 'hello'"), json::parse(R"([{"c":"hello world"}])"));
    EXPECT_EQ(select("PRAGMA integrity_check")[0]["integrity_check"], "ok");
    EXPECT_EQ(select("PRAGMA synchronous = NORMAL"), json::array());
}

// Does without the fixture, whose SetUp would load the database and create the very file that must
// be absent at the end.
TEST(sql_capability, a_page_that_is_not_the_shells_own_is_refused) {
    auto host = host_with(plugins::make_sql_plugin);
    // The window and webview labels match the shell's own page; only the origin and the local flag
    // differ, so the refusal must rest on those.
    const fw::caller remote{.window = "main", .webview = "main", .origin = "https://example.com", .local = false};
    EXPECT_FALSE(host->invoke("plugin:sql|load", {{"db", db}}, std::nullopt, {}, remote).has_value());
    EXPECT_FALSE(stdfs::exists(host->dirs().app_config / "orvendal_cache.db"));
}

}  // namespace
}  // namespace orv::test
