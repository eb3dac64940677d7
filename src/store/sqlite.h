#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"
#include "base/result.h"

// Thin RAII over the SQLite C API, and the one place that turns JSON values into bound
// parameters and result rows into JSON text.
namespace quillory::store {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The text every SQLite failure reaches the page with: the extended code and SQLite's message.
std::string database_error(sqlite3* db);

Result<Connection> open_connection(const std::filesystem::path& file, int flags);

// How long every connection to the library waits for a lock before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

// How long one call on a confined connection may run, counted from when its statements start to
// run (a wait for another writer's lock comes before, bounded by the busy timeout). Far above the
// largest call a page makes (a library of 10,000 prompts written in one batch takes about 0.6 s on
// two busy cores), and below the busy timeout, so that a writer waiting behind a call that is
// stopped still gets the lock.
inline constexpr std::chrono::seconds kCallTimeLimit{4};

// How much one call on a confined connection may grow the library file: as much as the largest
// call message may carry (10,000 prompts of 1,200 bytes each, with 3 tags each, make 15 MB).
inline constexpr std::int64_t kCallGrowthLimitBytes = std::int64_t{64} << 20;

// A connection to an existing library file as every user of it has one: read-write, one thread
// at a time, waiting up to kBusyTimeoutMs on a locked file, foreign keys enforced.
Result<Connection> open_library_connection(const std::filesystem::path& file);

// Runs statements that take no parameters and whose rows, if any, are not needed.
Result<> exec(sqlite3* db, const char* sql);

// Prepares the first statement of sql; an empty statement (only blanks or comments) is a failure.
Result<Statement> prepare(sqlite3* db, std::string_view sql);

struct Outcome {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
  // The rows as JSON text: a list of objects keyed by column name, in column order; "[]" unless
  // they were asked for.
  std::string rows;
};

enum class Rows { Keep, Discard };

// A connection and the statements prepared on it, kept for reuse by their query text. Only a text
// that is a single statement is kept; the least recently used one is finalised once
// kCachedStatements are kept, so a caller sending ever new texts cannot grow the cache without
// bound.
class Database {
 public:
  static constexpr std::size_t kCachedStatements = 64;

  // From the start, the connection refuses the functions that reach past the database into
  // memory or files (fts3_tokenizer, load_extension and the like).
  explicit Database(Connection connection);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return connection_.get(); }

  // From now on, refuses every statement that would reach another file (ATTACH, and VACUUM, which
  // attaches its target), change how the connection works (DETACH, a PRAGMA given a value), change
  // the schema (CREATE, DROP or ALTER of a table, index, trigger or view, temporary ones too) or
  // gather the planner's statistics (ANALYZE, PRAGMA optimize), so that no call leaves the
  // connection or the library's schema otherwise than it found it. Reading a setting and the
  // schema stays allowed. A refusal fails the call with SQLite's "not authorized" and the reason.
  // Each call is bounded as well, see begin_call.
  Result<> confine();

  // Starts a caller's use of the confined connection. Its statements may run for kCallTimeLimit
  // together, counted from when the first of them starts to run, and may grow the file by
  // kCallGrowthLimitBytes; beyond either, the statement fails and is rolled back, with the
  // transaction it was in.
  void begin_call();

  // While on, transaction control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT) is refused as well, kept
  // statements included: a batch's statements must not end its transaction early.
  void refuse_transaction_control(bool refuse);
  std::size_t cached_statements() const { return cached_.size(); }

  // Runs every statement of query in turn, binding $N to values[N - 1] (NULL where the list has
  // no such value). last_insert_id is 0 unless the query itself inserted a row.
  Result<Outcome> run(std::string_view query, const Json& values, Rows rows);

 private:
  struct Cached {
    std::string query;
    Statement statement;
    std::size_t rows_size = 0;  // of the rows text its last run wrote
  };

  Result<> run_statements(std::string_view query, const Json& values, std::string* rows_out,
                          std::int64_t& rows_affected);
  Result<> run_kept(Cached& kept, const Json& values, std::string* rows_out,
                    std::int64_t& rows_affected);
  // The statement kept for exactly this text, now the most recently used; null when none is.
  Cached* kept(std::string_view query);
  // Keeps statement for query, finalising the least recently used one when the cache is full.
  Cached& keep(std::string_view query, Statement statement);

  // What the authorizer and the progress handler refuse, and why one of them last refused; both
  // hold its address.
  struct Refusals {
    bool confined = false;
    bool transaction_control = false;
    // While the program runs a statement of its own that the confinement would refuse.
    bool program_statement = false;
    // When the current call's statements started to run; unset until they do.
    std::optional<std::chrono::steady_clock::time_point> running_since;
    // Whether the current call's limit on the file's size is set.
    bool growth_limited = false;
    std::string reason;
  };
  void authorize();
  // Before a statement of a confined call that may write, the first time: the file may grow by
  // kCallGrowthLimitBytes from its size now. Left unset for reads, which cannot grow it.
  Result<> limit_growth(sqlite3_stmt* statement);

  Connection connection_;  // outlives the statements prepared on it
  std::unique_ptr<Refusals> refusals_ = std::make_unique<Refusals>();
  std::list<Cached> cached_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Cached>::iterator> by_query_;
  // Once confined: for limit_growth.
  std::int64_t page_size_ = 0;
  Statement page_count_;
  std::int64_t limited_from_pages_ = -1;  // the size the limit was last set from
};

}  // namespace quillory::store
