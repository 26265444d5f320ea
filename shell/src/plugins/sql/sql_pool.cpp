#include "sql_pool.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <cctype>
#include <cstdio>

#include "plugins/common/serial_worker.hpp"

namespace orv::plugins::sql {
namespace {

using fw::json;
using fw::result;

struct close_connection {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct finalize_statement {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using connection_ptr = std::unique_ptr<sqlite3, close_connection>;
using statement_ptr = std::unique_ptr<sqlite3_stmt, finalize_statement>;

using clock = std::chrono::steady_clock;

// A statement that last ran within this long may run on the thread that sent it
// when its database has nothing else to do.
constexpr clock::duration quick_run = std::chrono::milliseconds(2);

struct kept_statement {
    std::string query;
    statement_ptr stmt;
    clock::duration last_run = clock::duration::max();
};

// An open database with its most recently run single-statement queries, kept
// prepared: the cache runs the same few statements over and over (an insert of 26
// rows is 1 KiB of SQL to parse each time). Used by its database's jobs only.
struct connection {
    static constexpr std::size_t kept = 16;
    connection_ptr db;
    std::list<kept_statement> statements;  // most recent first
    // Its database's worker, which runs the checkpoints (set while the connection is open).
    serial_worker* worker = nullptr;
    bool checkpoint_queued = false;

    explicit operator bool() const { return db != nullptr; }
    void close() {
        statements.clear();  // finalized before their connection closes
        db.reset();
    }
    sqlite3_stmt* find(const std::string& query) {
        for (auto it = statements.begin(); it != statements.end(); ++it)
            if (it->query == query) {
                statements.splice(statements.begin(), statements, it);
                return it->stmt.get();
            }
        return nullptr;
    }
    sqlite3_stmt* keep(const std::string& query, statement_ptr stmt) {
        statements.push_front({query, std::move(stmt)});
        if (statements.size() > kept) statements.pop_back();
        return statements.front().stmt.get();
    }
    // Whether `query` is a kept statement whose last run was short. Only a kept
    // statement can be: one prepared afresh has not shown what it costs.
    bool quick(const std::string& query) const {
        for (const auto& s : statements)
            if (s.query == query) return s.last_run <= quick_run;
        return false;
    }
    void ran(const std::string& query, clock::duration took) {
        if (!statements.empty() && statements.front().query == query) statements.front().last_run = took;
    }
};

// Leaves a kept statement ready for its next use, whatever happened to this one
// (its bound values point into a call that is over).
struct statement_reset {
    void operator()(sqlite3_stmt* s) const noexcept {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// SQLite's own threshold for copying the write-ahead log back into the database.
constexpr int checkpoint_pages = 1000;

// Replaces SQLite's automatic checkpoint, which would run inside whichever statement
// commits, on whichever thread ran it: the same checkpoint runs as a job of its own
// on the database's worker.
int on_commit(void* arg, sqlite3*, const char*, int pages) {
    auto* conn = static_cast<connection*>(arg);
    if (pages < checkpoint_pages || conn->checkpoint_queued || !conn->worker) return SQLITE_OK;
    conn->checkpoint_queued = true;
    // The worker outlives every job of its connection, and the hook runs in one.
    conn->worker->post([conn] {
        conn->checkpoint_queued = false;
        if (*conn) sqlite3_wal_checkpoint_v2(conn->db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
    return SQLITE_OK;
}

// Pragmas the page may run: the ones the cache sets and reads, and read-only checks
// of its own file. Others reach beyond the database: temp_store_directory and
// data_store_directory change where the whole process writes, writable_schema lets
// the schema be rewritten, schema_version corrupts the file.
constexpr std::array allowed_pragmas = {
    "journal_mode", "synchronous",  "user_version",      "integrity_check", "quick_check", "foreign_keys",
    "table_info",   "table_xinfo",  "index_list",        "index_info",      "index_xinfo", "foreign_key_list",
    "page_count",   "page_size",    "freelist_count",    "busy_timeout",    "optimize",    "wal_checkpoint",
};

bool one_of(const char* name, const auto& names) {
    return name && std::ranges::any_of(names, [name](const char* n) { return sqlite3_stricmp(name, n) == 0; });
}

// Functions that reach outside the database: load_extension runs native code, and
// fts3_tokenizer reads and writes native pointers (its one-argument form hands out
// an address, its two-argument form installs one; a bound value passes the
// connection's own switch, so it is refused here as well).
constexpr std::array denied_functions = {"load_extension", "fts3_tokenizer"};

// Keeps every statement inside its own database file: attaching another file
// (ATTACH, and VACUUM INTO, which attaches its target) would let the page read or
// write any SQLite file the user can reach. Writes to the schema table are refused
// by the defensive setting.
int authorize(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH: return SQLITE_DENY;
        case SQLITE_FUNCTION: return one_of(arg2, denied_functions) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_PRAGMA: return one_of(arg1, allowed_pragmas) ? SQLITE_OK : SQLITE_DENY;
        default: return SQLITE_OK;
    }
}

// Applies the confinement above to a freshly opened connection.
bool confine(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
           sqlite3_set_authorizer(db, authorize, nullptr) == SQLITE_OK;
}

constexpr std::string_view scheme = "sqlite:";
// Integers beyond what a JavaScript number holds exactly travel as text.
constexpr sqlite3_int64 max_safe_integer = 9007199254740991;

std::string sqlite_error(sqlite3* db) { return sqlite3_errmsg(db); }

void add_column(fw::row_set& rows, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 v = sqlite3_column_int64(stmt, i);
            if (v > max_safe_integer || v < -max_safe_integer) return rows.add_text(std::to_string(v));
            return rows.add_integer(v);
        }
        case SQLITE_FLOAT: return rows.add_real(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return rows.add_text({text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))});
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            return rows.add_blob({data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))});
        }
        default: return rows.add_null();
    }
}

int bind_value(sqlite3_stmt* stmt, int index, const json& v) {
    switch (v.type()) {
        case json::value_t::null: return sqlite3_bind_null(stmt, index);
        case json::value_t::boolean: return sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
        case json::value_t::number_integer: return sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u));
            return sqlite3_bind_double(stmt, index, static_cast<double>(u));
        }
        case json::value_t::number_float: return sqlite3_bind_double(stmt, index, v.get<double>());
        case json::value_t::string: {
            // The values outlive the statement, so SQLite reads the text where it is.
            const auto& s = v.get_ref<const std::string&>();
            return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        default: {
            // Arrays and objects are stored as their JSON text.
            const std::string text = v.dump();
            return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

bool only_blanks(const char* from, const char* to) {
    for (; from < to; ++from)
        if (!std::isspace(static_cast<unsigned char>(*from)) && *from != ';') return false;
    return true;
}

// Runs every statement of `query`, handing out `values` to their parameters in
// order. Answers the rows (when `want_rows`) or [rowsAffected, lastInsertId].
result<fw::response> run_query(connection& conn, const std::string& query, const json& values, bool want_rows) {
    sqlite3* db = conn.db.get();
    const std::size_t given = values.size();
    std::size_t next = 0;
    fw::row_set rows;
    const sqlite3_int64 changes_before = sqlite3_total_changes64(db);
    const char* tail = query.c_str();
    const char* const end = tail + query.size();
    while (tail < end && !only_blanks(tail, end)) {
        const bool whole = tail == query.c_str();
        statement_ptr prepared;
        std::unique_ptr<sqlite3_stmt, statement_reset> kept(whole ? conn.find(query) : nullptr);
        if (kept) {
            tail = end;
        } else {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &tail) != SQLITE_OK)
                return fw::fail(sqlite_error(db));
            prepared.reset(raw);
            if (!prepared) continue;  // a comment
            if (whole && only_blanks(tail, end)) kept.reset(conn.keep(query, std::move(prepared)));
        }
        sqlite3_stmt* const stmt_raw = kept ? kept.get() : prepared.get();
        const auto stmt = [stmt_raw] { return stmt_raw; };
        const auto params = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt()));
        const bool last = only_blanks(tail, end);
        if (next + params > given || (last && next + params != given))
            return fw::fail(fmt::format("the query takes {} values but {} were given", next + params, given));
        for (std::size_t p = 0; p < params; ++p) {
            if (bind_value(stmt(), static_cast<int>(p + 1), values[next + p]) != SQLITE_OK)
                return fw::fail(sqlite_error(db));
        }
        next += params;
        int columns = 0;  // read after the first step: a kept statement may have been prepared again
        bool named = false;
        for (;;) {
            const int rc = sqlite3_step(stmt());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return fw::fail(sqlite_error(db));
            if (!want_rows) continue;
            if (!named) {
                columns = sqlite3_column_count(stmt());
                std::vector<std::string> names;
                for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt(), c));
                rows.begin(std::move(names));
                named = true;
            }
            for (int c = 0; c < columns; ++c) add_column(rows, stmt(), c);
            rows.end_row();
        }
    }
    if (next != given) return fw::fail(fmt::format("the query takes {} values but {} were given", next, given));
    if (want_rows) return rows;
    return json::array({sqlite3_total_changes64(db) - changes_before, sqlite3_last_insert_rowid(db)});
}

}  // namespace

result<std::string> database_file_name(std::string_view db) {
    if (!db.starts_with(scheme)) return fw::fail(fmt::format("invalid database name {}: it must start with \"sqlite:\"", db));
    const std::string_view name = db.substr(scheme.size());
    const auto refuse = [&] { return fw::fail(fmt::format("invalid database name {}: it must be a plain file name", db)); };
    if (name.empty() || name.size() > 255 || name.find("..") != std::string_view::npos || name == ".") return refuse();
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return refuse();
    return std::string(name);
}

struct pool::database {
    // The connection lives with the jobs that use it (they may outlive this entry).
    std::shared_ptr<sql::connection> connection = std::make_shared<sql::connection>();
    serial_worker worker;
    std::string page;  // the document that sent the last command (guarded by the pool's mutex)
    explicit database(const std::string& file) : worker("sql " + file) {}
};

void pool::enter_page(database& entry, const std::string& page) {
    if (page.empty() || page == entry.page) return;
    const bool handed_over = !entry.page.empty();
    entry.page = page;
    if (!handed_over) return;
    // Behind everything the previous page sent, before anything of the new one.
    entry.worker.post([conn = entry.connection] {
        if (!*conn || sqlite3_get_autocommit(conn->db.get())) return;
        if (auto r = run_query(*conn, "ROLLBACK", json::array(), false); !r)
            std::fprintf(stderr, "sql: could not end the transaction a closed page left open: %s\n",
                         r.error().message.c_str());
    });
}

pool::pool(std::filesystem::path folder) : folder_(std::move(folder)) {}

pool::~pool() {
    // Workers may still take the lock (a failed open), so they are joined outside it:
    // each finishes its queue first.
    decltype(open_) open;
    decltype(closing_) closing;
    {
        std::scoped_lock lock(mutex_);
        open.swap(open_);
        closing.swap(closing_);
    }
}

void pool::load(const std::string& db, done reply, const std::string& page) {
    auto file = database_file_name(db);
    if (!file) return reply(std::unexpected(file.error()));
    std::scoped_lock lock(mutex_);
    if (auto it = open_.find(db); it != open_.end()) {
        enter_page(*it->second, page);
        // Already loaded: answer in order behind what was sent before.
        it->second->worker.post([db, reply = std::move(reply)]() mutable { reply(json(db)); });
        return;
    }
    auto entry = std::make_shared<database>(*file);
    entry->page = page;
    entry->connection->worker = &entry->worker;
    open_.emplace(db, entry);
    entry->worker.post([this, db, path = folder_ / *file, conn = entry->connection, reply = std::move(reply)]() mutable {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        connection_ptr opened(raw);
        if (rc != SQLITE_OK || !confine(raw)) {
            std::string why = raw ? sqlite_error(raw) : sqlite3_errstr(rc);
            {
                // Forget the failed entry so a later load tries again.
                std::scoped_lock lock(mutex_);
                if (auto it = open_.find(db); it != open_.end() && it->second->connection == conn) {
                    closing_.push_back(it->second);
                    it->second->worker.stop();
                    open_.erase(it);
                }
            }
            return reply(fw::fail(fmt::format("unable to open database {}: {}", db, why)));
        }
        sqlite3_busy_timeout(opened.get(), 5000);
        sqlite3_extended_result_codes(opened.get(), 1);
        sqlite3_wal_hook(opened.get(), on_commit, conn.get());
        // Write-ahead logging lets readers of other processes work beside our writer.
        conn->db = std::move(opened);
        if (auto wal = run_query(*conn, "PRAGMA journal_mode = WAL", json::array(), true); !wal) {
            conn->close();
            return reply(std::unexpected(wal.error()));
        }
        reply(json(db));
    });
}

void pool::run(const std::string& db, std::string query, json values, bool rows, done reply, const std::string& page) {
    if (values.is_null()) values = json::array();
    if (!values.is_array()) return reply(fw::fail("values must be a list"));
    std::shared_ptr<database> entry;
    {
        std::scoped_lock lock(mutex_);
        auto it = open_.find(db);
        if (it == open_.end()) return reply(fw::fail(fmt::format("database {} is not loaded", db)));
        entry = it->second;
        enter_page(*entry, page);
    }
    auto conn = entry->connection;
    std::string asked = query;  // what `here` looks up; the job takes the query itself
    entry->worker.post_or_run_here(
        [db, conn, query = std::move(query), values = std::move(values), rows, reply = std::move(reply)]() mutable {
            if (!*conn) return reply(fw::fail(fmt::format("database {} is not loaded", db)));
            const auto start = clock::now();
            auto answer = run_query(*conn, query, values, rows);
            conn->ran(query, clock::now() - start);
            reply(std::move(answer));
        },
        [&] { return *conn && conn->quick(asked); });
}

void pool::execute(const std::string& db, std::string query, json values, done reply, const std::string& page) {
    run(db, std::move(query), std::move(values), false, std::move(reply), page);
}

void pool::select(const std::string& db, std::string query, json values, done reply, const std::string& page) {
    run(db, std::move(query), std::move(values), true, std::move(reply), page);
}

void pool::close(const std::optional<std::string>& db, done reply) {
    std::vector<std::shared_ptr<database>> closed;
    decltype(closing_) finished;  // closed by an earlier call: their threads are done by now
    {
        std::scoped_lock lock(mutex_);
        finished.swap(closing_);
        if (db) {
            auto it = open_.find(*db);
            if (it == open_.end()) return reply(fw::fail(fmt::format("database {} is not loaded", *db)));
            closed.push_back(it->second);
            open_.erase(it);
        } else {
            for (auto& [name, entry] : open_) closed.push_back(entry);
            open_.clear();
        }
        closing_.insert(closing_.end(), closed.begin(), closed.end());
    }
    if (closed.empty()) return reply(json(nullptr));
    // Answer once the last of the closed databases has run what came before.
    struct countdown {
        std::atomic<std::size_t> left;
        done reply;
    };
    auto shared = std::make_shared<countdown>(closed.size(), std::move(reply));
    for (auto& entry : closed) {
        entry->worker.post([conn = entry->connection, shared] {
            conn->close();
            if (--shared->left == 0) shared->reply(json(nullptr));
        });
        entry->worker.stop();
    }
}

}  // namespace orv::plugins::sql
