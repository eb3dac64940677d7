#include "store/schema_check.h"

#include <map>
#include <utility>

#include "store/migrations.h"
#include "store/migrator.h"
#include "store/sqlite.h"

namespace quillory::store {

namespace {

// The schema as sqlite_master lists it: what each object is and the statement that made it, by
// kind and name, with runs of blanks made one space.
using Schema = std::map<std::pair<std::string, std::string>, std::string>;

Result<Schema> schema_of(sqlite3* db) {
  auto listed = prepare(db,
                        "SELECT type, name, tbl_name, sql FROM sqlite_master"
                        " WHERE NOT (type = 'index' AND sql IS NULL)"
                        " AND substr(name, 1, 11) <> 'sqlite_stat'");
  if (!listed) {
    return fail(listed.error());
  }
  Schema schema;
  sqlite3_stmt* row = listed.value().get();
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
    const auto text = [row](int column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      return value == nullptr ? std::string() : std::string(value);
    };
    std::string made = text(2) + ":";
    bool blank = false;
    for (const char c : text(3)) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (!space) {
        made += blank ? std::string(" ") + c : std::string(1, c);
      }
      blank = space;
    }
    schema[{text(0), text(1)}] = std::move(made);
  }
  if (rc != SQLITE_DONE) {
    return fail(database_error(db));
  }
  return schema;
}

Result<Connection> memory_database() {
  return open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

// The schema that the first `count` of the program's migrations make, in a database of its own in
// memory.
Result<Schema> our_schema(std::size_t count) {
  auto fresh = memory_database();
  if (!fresh) {
    return fail(fresh.error());
  }
  auto list = migrations();
  list.resize(count);
  if (auto migrated = apply_migrations(fresh.value().get(), list); !migrated) {
    return fail(migrated.error());
  }
  return schema_of(fresh.value().get());
}

// The first difference between a file's schema and ours, if any.
bool differs(const Schema& theirs, const Schema& ours, SchemaCheck& check) {
  const auto found_one = [&](SchemaCheck::Difference difference,
                             const std::pair<std::string, std::string>& key) {
    check.outcome = SchemaCheck::Outcome::OtherSchema;
    check.difference = difference;
    check.type = key.first;
    check.name = key.second;
    return true;
  };
  for (const auto& [key, made] : ours) {
    const auto found = theirs.find(key);
    if (found == theirs.end()) {
      return found_one(SchemaCheck::Difference::Missing, key);
    }
    if (found->second != made) {
      return found_one(SchemaCheck::Difference::Different, key);
    }
  }
  for (const auto& [key, made] : theirs) {
    if (!ours.contains(key)) {
      return found_one(SchemaCheck::Difference::Extra, key);
    }
  }
  return false;
}

// How many of the program's migrations the ledger lists, each in its place with its checksum and
// applied; 0 when anything differs.
Result<std::size_t> ledger_migrations(sqlite3* db) {
  auto ledger = prepare(db, "SELECT version, checksum, success FROM " + std::string(kLedgerTable) +
                                " ORDER BY version");
  if (!ledger) {
    return fail(ledger.error());
  }
  const auto expected = migrations();
  std::size_t index = 0;
  bool same = true;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(ledger.value().get())) == SQLITE_ROW) {
    sqlite3_stmt* row = ledger.value().get();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, 1));
    const std::string checksum(bytes == nullptr ? "" : bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(row, 1)));
    same = same && index < expected.size() &&
           sqlite3_column_int64(row, 0) == expected[index].version &&
           checksum == sha384(expected[index].sql) && sqlite3_column_int64(row, 2) == 1;
    ++index;
  }
  if (rc != SQLITE_DONE) {
    return fail(database_error(db));
  }
  return same ? index : 0;
}

}  // namespace

SchemaCheck check_schema(sqlite3* db) {
  SchemaCheck check;
  const auto unreadable = [&](std::string error) {
    check.outcome = SchemaCheck::Outcome::Unreadable;
    check.error = std::move(error);
    return check;
  };
  auto schema = schema_of(db);
  if (!schema) {
    if (sqlite3_errcode(db) == SQLITE_NOTADB) {
      check.outcome = SchemaCheck::Outcome::NotADatabase;
      return check;
    }
    return unreadable(schema.error());
  }
  if (!schema.value().contains({"table", std::string(kLedgerTable)})) {
    check.outcome = SchemaCheck::Outcome::NoLedger;
    return check;
  }
  auto count = ledger_migrations(db);
  if (!count) {
    return unreadable(count.error());
  }
  if (count.value() == 0) {
    check.outcome = SchemaCheck::Outcome::OtherLedger;
    return check;
  }
  auto ours = our_schema(count.value());
  if (!ours) {
    return unreadable(ours.error());
  }
  if (!differs(schema.value(), ours.value(), check)) {
    check.migrations = count.value();
  }
  return check;
}

}  // namespace quillory::store
