#include "store/bound_statements.h"

namespace quillory::store {

Result<> BoundStatements::run(std::string_view sql, std::initializer_list<BoundValue> values) {
  auto statement = bound(sql, values);
  if (!statement) {
    return fail(statement.error());
  }
  const int rc = sqlite3_step(statement.value());
  sqlite3_reset(statement.value());
  if (rc != SQLITE_DONE) {
    return fail(database_error(db_));
  }
  return {};
}

Result<sqlite3_stmt*> BoundStatements::bound(std::string_view sql,
                                             std::initializer_list<BoundValue> values) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    auto statement = prepare(db_, sql);
    if (!statement) {
      return fail(statement.error());
    }
    found = prepared_.emplace(sql, std::move(statement).value()).first;
  }
  sqlite3_stmt* raw = found->second.get();
  sqlite3_clear_bindings(raw);
  int index = 1;
  for (const auto& value : values) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* text = std::get_if<std::string_view>(&value)) {
      rc = sqlite3_bind_text64(raw, index, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(raw, index);
    }
    if (rc != SQLITE_OK) {
      return fail(database_error(db_));
    }
    ++index;
  }
  return raw;
}

std::string column_text(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text == nullptr
             ? std::string()
             : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

}  // namespace quillory::store
