#pragma once
// The databases of the SQL plugin: "sqlite:<file name>" opened (created when
// missing) in one folder, each on its own connection served by its own worker
// thread, so every database's commands run one at a time in the order they
// arrived. Answers are what the page reads (JSON, or rows as a row_set). Safe from
// any thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command.hpp"
#include "framework/error.hpp"
#include "framework/json.hpp"

namespace orv::plugins::sql {

// "sqlite:<name>" -> "<name>" when it is a plain file name (no folder part, no
// "..", no control characters); otherwise the refusal text.
fw::result<std::string> database_file_name(std::string_view db);

class pool {
public:
    using done = std::move_only_function<void(fw::result<fw::response>)>;

    explicit pool(std::filesystem::path folder);
    ~pool();  // closes every database after its queued commands
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;

    // `page` names the document that sends a command (empty: not known). A database
    // outlives the page that opened it; when a command comes from another page than
    // the last one, whatever transaction the page that went away left open is rolled
    // back first, so the new page does not start inside it.

    // Answers the identifier `db` (used as `db` afterwards). Loading a name that is
    // already loaded answers it again.
    void load(const std::string& db, done reply, const std::string& page = {});
    // Answers [rowsAffected, lastInsertId].
    void execute(const std::string& db, std::string query, fw::json values, done reply, const std::string& page = {});
    // Answers the rows (objects keyed by column name) as a row_set.
    void select(const std::string& db, std::string query, fw::json values, done reply, const std::string& page = {});
    // Closes `db`, or every database when nullopt; answers null once the closed
    // databases have run what was sent before.
    void close(const std::optional<std::string>& db, done reply);

private:
    struct database;
    void run(const std::string& db, std::string query, fw::json values, bool rows, done reply, const std::string& page);
    // Called with the lock held: notes `page` as the database's user, rolling back
    // a transaction the previous page left open.
    static void enter_page(database& entry, const std::string& page);

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<database>, std::less<>> open_;
    std::vector<std::shared_ptr<database>> closing_;  // joined when the pool goes
};

}  // namespace orv::plugins::sql
