#include "store/migrator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "store/sqlite.h"

namespace quillory::store {

std::string sha384(std::string_view text) {
  std::string digest(48, '\0');
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_sha384(), nullptr) != 1 ||
      size != digest.size()) {
    throw std::runtime_error("SHA-384 is not available from libcrypto");
  }
  return digest;
}

namespace {

const std::string kLedger(kLedgerTable);

Failure ledger_failure(sqlite3* db) {
  return fail("while executing migrations: " + database_error(db));
}

// Calls read for every row of the ledger query sql.
Result<> read_ledger(sqlite3* db, const std::string& sql,
                     const std::function<void(sqlite3_stmt*)>& read) {
  auto statement = prepare(db, sql);
  if (!statement) {
    return ledger_failure(db);
  }
  sqlite3_stmt* raw = statement.value().get();
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    read(raw);
  }
  if (rc != SQLITE_DONE) {
    return ledger_failure(db);
  }
  return {};
}

struct Applied {
  std::int64_t version;
  std::string checksum;
};

std::string blob_of(sqlite3_stmt* row, int column) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
  return bytes == nullptr ? std::string() : std::string(bytes, size);
}

Result<std::vector<Applied>> applied_migrations(sqlite3* db) {
  std::vector<Applied> applied;
  // A version of another type would read as some integer and name a migration it is not.
  std::optional<std::string> not_integer;
  auto read = read_ledger(db, "SELECT version, checksum FROM " + kLedger + " ORDER BY version",
                          [&](sqlite3_stmt* row) {
                            if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) {
                              not_integer = not_integer.value_or(blob_of(row, 0));
                              return;
                            }
                            applied.push_back({sqlite3_column_int64(row, 0), blob_of(row, 1)});
                          });
  if (!read) {
    return fail(read.error());
  }
  if (not_integer) {
    return fail("the table " + kLedger +
                " holds a version that is not an integer: " + *not_integer);
  }
  return applied;
}

Result<> step_once(sqlite3* db, const Statement& statement) {
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    return ledger_failure(db);
  }
  return {};
}

Result<> record(sqlite3* db, const Migration& migration, const std::string& checksum,
                std::int64_t nanoseconds) {
  auto statement = prepare(db, "INSERT INTO " + kLedger +
                                   " (version, description, success, checksum, execution_time)"
                                   " VALUES (?1, ?2, TRUE, ?3, ?4)");
  if (!statement) {
    return ledger_failure(db);
  }
  sqlite3_stmt* raw = statement.value().get();
  if (sqlite3_bind_int64(raw, 1, migration.version) != SQLITE_OK ||
      sqlite3_bind_text64(raw, 2, migration.description.data(), migration.description.size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK ||
      sqlite3_bind_blob64(raw, 3, checksum.data(), checksum.size(), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_bind_int64(raw, 4, nanoseconds) != SQLITE_OK) {
    return ledger_failure(db);
  }
  return step_once(db, statement.value());
}

// The script, what runs before and after it, and its ledger row, inside the transaction the caller
// began.
Result<> apply(sqlite3* db, const Migration& migration, const std::string& checksum) {
  const auto started = std::chrono::steady_clock::now();
  for (const std::string* sql : {&migration.before, &migration.sql, &migration.after}) {
    if (auto ran = exec(db, sql->c_str()); !ran) {
      return fail("while executing migration " + std::to_string(migration.version) + ": " +
                  ran.error());
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  return record(db, migration, checksum, elapsed.count());
}

// Checks the ledger and applies what it lacks, inside the transaction the caller began.
Result<> check_and_apply(sqlite3* db, const std::vector<const Migration*>& forward) {
  std::optional<std::int64_t> dirty;
  auto read = read_ledger(
      db, "SELECT version FROM " + kLedger + " WHERE success = FALSE ORDER BY version LIMIT 1",
      [&](sqlite3_stmt* row) { dirty = sqlite3_column_int64(row, 0); });
  if (!read) {
    return read;
  }
  if (dirty) {
    return fail("migration " + std::to_string(*dirty) +
                " is partially applied; fix it and remove its row from the table " + kLedger);
  }

  auto applied = applied_migrations(db);
  if (!applied) {
    return fail(applied.error());
  }
  for (const auto& row : applied.value()) {
    const bool known = std::any_of(forward.begin(), forward.end(),
                                   [&](const Migration* m) { return m->version == row.version; });
    if (!known) {
      return fail("migration " + std::to_string(row.version) +
                  " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const Migration* migration : forward) {
    const std::string checksum = sha384(migration->sql);
    const auto recorded =
        std::find_if(applied.value().begin(), applied.value().end(),
                     [&](const Applied& row) { return row.version == migration->version; });
    if (recorded == applied.value().end()) {
      if (auto done = apply(db, *migration, checksum); !done) {
        return done;
      }
    } else if (recorded->checksum != checksum) {
      return fail("migration " + std::to_string(migration->version) +
                  " was previously applied but has been modified");
    }
  }
  return {};
}

}  // namespace

Result<> apply_migrations(sqlite3* db, const std::vector<Migration>& migrations) {
  std::vector<const Migration*> forward;
  for (const auto& migration : migrations) {
    if (migration.kind == MigrationKind::Forward) {
      forward.push_back(&migration);
    }
  }

  const std::string create = "CREATE TABLE IF NOT EXISTS " + kLedger +
                             " (version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
                             " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                             " success BOOLEAN NOT NULL, checksum BLOB NOT NULL,"
                             " execution_time BIGINT NOT NULL)";
  if (!exec(db, create.c_str())) {
    return ledger_failure(db);
  }

  // Programs started at the same moment on a new file would otherwise all read an empty ledger
  // and all apply the scripts: the write lock taken first makes every later one wait (under the
  // busy timeout) and then read the ledger the first one wrote.
  if (!exec(db, "BEGIN IMMEDIATE")) {
    return ledger_failure(db);
  }
  auto done = check_and_apply(db, forward);
  if (done && !exec(db, "COMMIT")) {
    done = ledger_failure(db);
  }
  if (!done) {
    // The first failure is the one to report; the rollback's own outcome adds nothing to it.
    static_cast<void>(exec(db, "ROLLBACK"));
  }
  return done;
}

}  // namespace quillory::store
