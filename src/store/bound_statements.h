#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/result.h"
#include "store/sqlite.h"

namespace quillory::store {

using BoundValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// Statements of literal texts, each prepared once on first use and kept for the life of this
// object, with typed values bound in order: for a run of many rows on a connection of the
// program's own (an import), where the page's statements go through Database and JSON.
class BoundStatements {
 public:
  explicit BoundStatements(sqlite3* db) : db_(db) {}

  Result<> run(std::string_view sql, std::initializer_list<BoundValue> values);

  // Calls read with the first row and answers true, or answers false when there is none.
  template <class Read>
  Result<bool> first_row(std::string_view sql, std::initializer_list<BoundValue> values,
                         const Read& read) {
    auto statement = bound(sql, values);
    if (!statement) {
      return fail(statement.error());
    }
    const int rc = sqlite3_step(statement.value());
    if (rc == SQLITE_ROW) {
      read(statement.value());
    }
    sqlite3_reset(statement.value());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      return fail(database_error(db_));
    }
    return rc == SQLITE_ROW;
  }

  sqlite3* db() const { return db_; }

 private:
  // sql is a literal text, which outlives this object.
  Result<sqlite3_stmt*> bound(std::string_view sql, std::initializer_list<BoundValue> values);

  sqlite3* db_;
  std::unordered_map<std::string_view, Statement> prepared_;
};

// A text column's value; empty for NULL.
std::string column_text(sqlite3_stmt* row, int column);

// Calls read for every row of sql.
template <class Read>
Result<> each_row(sqlite3* db, std::string_view sql, const Read& read) {
  auto statement = prepare(db, sql);
  if (!statement) {
    return fail(statement.error());
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.value().get())) == SQLITE_ROW) {
    read(statement.value().get());
  }
  if (rc != SQLITE_DONE) {
    return fail(database_error(db));
  }
  return {};
}

}  // namespace quillory::store
