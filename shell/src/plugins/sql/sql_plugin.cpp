// "plugin:sql|load/execute/select/close": the page's cache database, kept in the
// application's configuration folder.
#include <memory>

#include <fmt/format.h>

#include "framework/app.hpp"
#include "plugins/plugins.hpp"
#include "sql_pool.hpp"

namespace orv::plugins {
namespace {

using fw::json;

// The document a call came from: a reload of the web view is another page.
std::string page_of(const fw::request& r) { return fmt::format("{}#{}", r.from.webview, r.from.document); }

// Takes the values out of the call (a long list is not copied).
fw::result<json> take_values(fw::request& r) {
    auto it = r.args.find("values");
    // A missing or null list counts as empty, so a query without parameters can leave it out.
    if (it == r.args.end() || it->is_null()) return json::array();
    if (!it->is_array()) return fw::fail(fw::errors::invalid_args(r.command, "values", "expected a list"));
    // The list is moved out of the request, so this can be called only once per call.
    return std::move(*it);
}

// Translates page calls into calls on one sql::pool, which does the database work. The pool exists
// from `setup` until the exit event; outside that span every command that reaches with_pool is
// rejected.
class sql_plugin final : public fw::plugin {
public:
    std::string_view name() const override { return "sql"; }

    fw::result<void> setup(fw::app& application) override {
        // Only remembers the folder; a database file is opened or created by `load`.
        pool_ = std::make_shared<sql::pool>(application.dirs().app_config);
        return {};
    }

    void register_commands(fw::command_registry& commands) override {
        commands.add("load", [this](fw::request r, fw::responder reply) {
            auto db = fw::arg<std::string>(r, "db");
            if (!db) return reply.reject(db.error().message);
            // The page identity lets the pool notice that a new document took over and roll back a
            // transaction the old one left open.
            with_pool(reply, [&](sql::pool& p) { p.load(*db, answer(reply), page_of(r)); });
        });
        // Both commands take the same arguments and differ only in the answer: `select` returns
        // rows, `execute` the affected row count and last insert id. `rows` is captured by value
        // because the handlers outlive the loop.
        for (const bool rows : {false, true}) {
            commands.add(rows ? "select" : "execute", [this, rows](fw::request r, fw::responder reply) {
                auto db = fw::arg<std::string>(r, "db");
                if (!db) return reply.reject(db.error().message);
                auto query = fw::arg<std::string>(r, "query");
                if (!query) return reply.reject(query.error().message);
                auto values = take_values(r);
                if (!values) return reply.reject(values.error().message);
                with_pool(reply, [&](sql::pool& p) {
                    if (rows)
                        p.select(*db, std::move(*query), std::move(*values), answer(reply), page_of(r));
                    else
                        p.execute(*db, std::move(*query), std::move(*values), answer(reply), page_of(r));
                });
            });
        }
        // Without a `db` this closes all open databases; naming one that isn't loaded is an error.
        // The answer comes after the work already queued for them.
        commands.add("close", [this](fw::request r, fw::responder reply) {
            auto db = fw::optional_arg<std::string>(r, "db");
            if (!db) return reply.reject(db.error().message);
            with_pool(reply, [&](sql::pool& p) { p.close(*db, answer(reply)); });
        });
    }

    void on_run_event(fw::app&, const fw::run_event& e) override {
        // Every database finishes what was sent, then its connection closes.
        if (e.kind == fw::run_event_kind::exit) pool_.reset();
    }

private:
    // The responder is copied into the callback because the pool may answer later from a
    // database's worker, or at once on the calling thread, as for a refused name.
    static sql::pool::done answer(const fw::responder& reply) {
        return [reply](fw::result<fw::response> r) { reply.answer(std::move(r)); };
    }
    // Runs `body` before returning, at most once, which is why the handlers' lambdas may capture
    // locals by reference and move out of them.
    template <typename F>
    void with_pool(const fw::responder& reply, F&& body) {
        if (!pool_) return reply.reject("the SQL plugin is not set up");
        body(*pool_);
    }

    // Null before `setup` and again after exit.
    std::shared_ptr<sql::pool> pool_;
};

}  // namespace

std::unique_ptr<fw::plugin> make_sql_plugin() { return std::make_unique<sql_plugin>(); }

}  // namespace orv::plugins
