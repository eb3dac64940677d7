#include "store/sql_store.h"

#include <cstdlib>
#include <system_error>

#include "base/files.h"

namespace quillory::store {

namespace {

constexpr std::string_view kScheme = "sqlite:";

// A page may only name a file directly inside the data folder.
Result<std::string> file_name_of(const std::string& db) {
  const std::string name = db.starts_with(kScheme) ? db.substr(kScheme.size()) : std::string{};
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return fail("database " + db +
                " refused: a connection string is \"sqlite:\" followed by a plain file name");
  }
  return name;
}

Json pair_of(const Outcome& outcome) {
  return Json::array({outcome.rows_affected, outcome.last_insert_id});
}

// A batch's statements must not end its transaction early and so break all-or-nothing.
class TransactionControlRefused {
 public:
  explicit TransactionControlRefused(Database& db) : db_(db) {
    db_.refuse_transaction_control(true);
  }
  ~TransactionControlRefused() { db_.refuse_transaction_control(false); }
  TransactionControlRefused(const TransactionControlRefused&) = delete;
  TransactionControlRefused& operator=(const TransactionControlRefused&) = delete;

 private:
  Database& db_;
};

Result<Json> run_batch(Database& db, const std::vector<BatchStatement>& statements) {
  Json answers = Json::array();
  const TransactionControlRefused guard(db);
  for (const auto& statement : statements) {
    auto outcome = db.run(statement.query, statement.values, Rows::Discard);
    if (!outcome) {
      return fail(outcome.error());
    }
    answers.push_back(pair_of(outcome.value()));
  }
  return answers;
}

// A new file is set up under a name of its own and then put in place in one step, so a program
// starting at the same moment finds either no file or one already in WAL mode, never one that is
// being switched (which fails with "database is locked" whatever the busy timeout).
Result<> create_database(const std::filesystem::path& file) {
  // Another program that got there first has made an equal file; that one stays. The file holds
  // the user's library, so it is theirs alone.
  return replace_file_atomically(file,
                                 [](const std::filesystem::path& partial) -> Result<> {
                                   auto created = open_connection(partial, SQLITE_OPEN_READWRITE);
                                   if (!created) {
                                     return fail(created.error());
                                   }
                                   return exec(created.value().get(), "PRAGMA journal_mode = WAL");
                                 },
                                 {.permissions = 0600, .keep_existing = true});
}

}  // namespace

Result<> prepare_database_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (auto created = create_database(file); !created) {
      return created;
    }
  }
  // At every open, not only when the file is new: a file that an earlier start left empty (a
  // full disk, a crash) or in another journal mode gets WAL mode too.
  auto opened = open_connection(file, SQLITE_OPEN_READWRITE);
  if (!opened) {
    return fail(opened.error());
  }
  sqlite3_busy_timeout(opened.value().get(), kBusyTimeoutMs);
  return exec(opened.value().get(), "PRAGMA journal_mode = WAL");
}

SqlStore::SqlStore(DataDir data_dir, MigrationRegistry migrations,
                   std::chrono::milliseconds acquire_timeout)
    : data_dir_(std::move(data_dir)),
      acquire_timeout_(acquire_timeout),
      migrations_(std::move(migrations)) {}

Result<Json> SqlStore::load(const std::string& db) {
  auto name = file_name_of(db);
  if (!name) {
    return fail(name.error());
  }
  const std::lock_guard load_lock(load_mutex_);
  auto dir = data_dir_();
  if (!dir) {
    return fail(dir.error());
  }
  std::error_code error;
  std::filesystem::create_directories(dir.value(), error);
  if (error) {
    return fail("cannot create the data folder " + dir.value().string() + ": " + error.message());
  }
  const auto file = dir.value() / name.value();
  if (auto prepared = prepare_database_file(file); !prepared) {
    return fail(prepared.error());
  }

  // Taken out whether or not applying succeeds: the list is tried once per run.
  if (const auto found = migrations_.find(db); found != migrations_.end()) {
    const auto list = std::move(found->second);
    migrations_.erase(found);
    // On a connection of the store's own: the pool's may not change the schema.
    auto connection = open_library_connection(file);
    if (!connection) {
      return fail(connection.error());
    }
    if (auto migrated = apply_migrations(connection.value().get(), list); !migrated) {
      return fail(migrated.error());
    }
  }
  auto pool = std::make_shared<ConnectionPool>(file, acquire_timeout_);
  // A file the pool cannot use fails the load, not the page's first call.
  if (auto lease = pool->acquire(); !lease) {
    return fail(lease.error());
  }
  const std::lock_guard pools_lock(pools_mutex_);
  pools_.insert_or_assign(db, std::move(pool));
  return Json(db);
}

Result<std::shared_ptr<ConnectionPool>> SqlStore::pool_for(const std::string& db) {
  const std::lock_guard lock(pools_mutex_);
  const auto found = pools_.find(db);
  if (found == pools_.end()) {
    return fail("database " + db + " not loaded");
  }
  return found->second;
}

template <class Work>
std::invoke_result_t<Work, Database&> SqlStore::with_connection(const std::string& db,
                                                                const Work& work) {
  auto pool = pool_for(db);
  if (!pool) {
    return fail(pool.error());
  }
  auto lease = pool.value()->acquire();
  if (!lease) {
    return fail(lease.error());
  }
  return work(lease.value().database());
}

Result<Json> SqlStore::execute(const std::string& db, const std::string& query,
                               const Json& values) {
  return with_connection(db, [&](Database& connection) -> Result<Json> {
    auto outcome = connection.run(query, values, Rows::Discard);
    if (!outcome) {
      return fail(outcome.error());
    }
    return pair_of(outcome.value());
  });
}

Result<JsonText> SqlStore::select(const std::string& db, const std::string& query,
                                  const Json& values) {
  return with_connection(db, [&](Database& connection) -> Result<JsonText> {
    auto outcome = connection.run(query, values, Rows::Keep);
    if (!outcome) {
      return fail(outcome.error());
    }
    return JsonText{std::move(outcome.value().rows)};
  });
}

Result<Json> SqlStore::batch(const std::string& db, const std::vector<BatchStatement>& statements) {
  return with_connection(db, [&](Database& connection) -> Result<Json> {
    // IMMEDIATE takes the write lock up front, so the busy timeout orders competing writers
    // instead of a deferred read lock failing to upgrade.
    if (auto begun = exec(connection.get(), "BEGIN IMMEDIATE"); !begun) {
      return fail(begun.error());
    }
    auto answers = run_batch(connection, statements);
    if (answers) {
      if (auto committed = exec(connection.get(), "COMMIT"); !committed) {
        answers = fail(committed.error());
      }
    }
    if (!answers) {
      // Whatever the rollback says, the failure to report is the statement's.
      static_cast<void>(exec(connection.get(), "ROLLBACK"));
    }
    return answers;
  });
}

void SqlStore::close_all(std::chrono::milliseconds wait) {
  std::map<std::string, std::shared_ptr<ConnectionPool>, std::less<>> closing;
  {
    const std::lock_guard lock(pools_mutex_);
    closing.swap(pools_);
  }
  for (auto& [db, pool] : closing) {
    pool->close(wait);
  }
}

}  // namespace quillory::store
