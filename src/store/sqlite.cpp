#include "store/sqlite.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "base/json_text.h"

namespace quillory::store {

std::string database_error(sqlite3* db) {
  return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) +
         ") " + sqlite3_errmsg(db);
}

Result<Connection> open_connection(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    if (!connection) {
      return fail("error returned from database: (code: " + std::to_string(rc) + ") " +
                  sqlite3_errstr(rc));
    }
    return fail(database_error(connection.get()));
  }
  return connection;
}

Result<Connection> open_library_connection(const std::filesystem::path& file) {
  auto connection = open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) {
    return connection;
  }
  sqlite3_busy_timeout(connection.value().get(), kBusyTimeoutMs);
  if (auto on = exec(connection.value().get(), "PRAGMA foreign_keys = ON"); !on) {
    return fail(on.error());
  }
  return connection;
}

Result<> exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(database_error(db));
  }
  return {};
}

Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return fail(database_error(db));
  }
  if (raw == nullptr) {
    return fail("no statement in: " + std::string(sql));
  }
  return Statement(raw);
}

namespace {

// The position in the value list that a parameter takes: $N is the N-th value whatever order the
// parameters appear in, while SQLite numbers named parameters by first appearance.
Result<std::size_t> value_position(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_bind_parameter_name(statement, index);
  if (name == nullptr || name[0] == '?') {
    return static_cast<std::size_t>(index);
  }
  const char* digits = name + 1;
  const char* end = name + std::strlen(name);
  std::size_t position = 0;
  const auto [stop, error] = std::from_chars(digits, end, position);
  if (name[0] != '$' || digits == end || stop != end) {
    return fail("query parameter " + std::string(name) + " is not of the form $N");
  }
  if (error != std::errc{}) {
    return std::size_t{0};  // beyond any list, hence NULL
  }
  return position;
}

int bind_value(sqlite3_stmt* statement, int index, const Json& value) {
  if (value.is_null()) {
    return sqlite3_bind_null(statement, index);
  }
  // An integer binds as an INTEGER, so that it is stored, compared and read back exactly (7 in a
  // TEXT column is "7", not "7.0"); one beyond the 64-bit range, and every number with a fraction
  // or an exponent, as a REAL.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
  }
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return sqlite3_bind_int64(statement, index,
                              static_cast<std::int64_t>(value.get<std::uint64_t>()));
  }
  if (value.is_number()) {
    return sqlite3_bind_double(statement, index, value.get<double>());
  }
  const std::string text = value.is_string()
                               ? value.get<std::string>()
                               : value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
}

Result<> bind_values(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    auto position = value_position(statement, index);
    if (!position) {
      return fail(position.error());
    }
    const std::size_t n = position.value();
    if (n == 0 || n > values.size()) {
      continue;  // a fresh statement's parameters are NULL
    }
    if (bind_value(statement, index, values[n - 1]) != SQLITE_OK) {
      return fail(database_error(db));
    }
  }
  return {};
}

void append_value(std::string& out, sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      append_json_number(out, static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
      return;
    case SQLITE_FLOAT:
      append_json_number(out, sqlite3_column_double(statement, column));
      return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      append_json_string(out, size == 0 ? std::string_view() : std::string_view(text, size));
      return;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      out += '[';
      for (std::size_t i = 0; i < size; ++i) {
        if (i != 0) {
          out += ',';
        }
        append_json_number(out, std::int64_t{bytes[i]});
      }
      out += ']';
      return;
    }
    default:
      out += "null";
  }
}

// Writes a statement's rows as JSON objects keyed by column name, in column order. A name that
// appears twice keeps its first place and takes the value of its last column, as it would in a
// Json object built key by key.
class RowWriter {
 public:
  explicit RowWriter(sqlite3_stmt* statement) {
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string_view> names;
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(statement, column);
      const std::string_view key = name == nullptr ? std::string_view() : name;
      const auto same = std::find(names.begin(), names.end(), key);
      if (same != names.end()) {
        fields_[static_cast<std::size_t>(same - names.begin())].column = column;
        continue;
      }
      std::string prefix = names.empty() ? "" : ",";
      append_json_string(prefix, key);
      prefix += ':';
      names.push_back(key);
      fields_.push_back({std::move(prefix), column});
    }
  }

  void write(std::string& out, sqlite3_stmt* statement) const {
    out += '{';
    for (const auto& field : fields_) {
      out += field.key;
      append_value(out, statement, field.column);
    }
    out += '}';
  }

 private:
  struct Field {
    std::string key;  // the name as JSON text, with the separators around it
    int column;
  };
  std::vector<Field> fields_;
};

// A kept statement must come back to its initial state after every use, failed ones included:
// no bound value may reach the next call, and no unfinished read may hold the file.
class ResetAfterUse {
 public:
  explicit ResetAfterUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetAfterUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  ResetAfterUse(const ResetAfterUse&) = delete;
  ResetAfterUse& operator=(const ResetAfterUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// Runs a prepared statement to its end. Unless rows_out is null, its rows are added to the list
// there, which holds "[" and the rows of earlier statements of the same query.
Result<> execute(sqlite3* db, sqlite3_stmt* statement, const Json& values, std::string* rows_out,
                 std::int64_t& rows_affected) {
  const ResetAfterUse reset(statement);
  if (auto bound = bind_values(db, statement, values); !bound) {
    return bound;
  }
  const auto changes_before = sqlite3_total_changes64(db);
  // Made at the first row: a statement that the step prepared again may have other columns.
  std::optional<RowWriter> writer;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    if (rows_out == nullptr) {
      continue;
    }
    if (!writer) {
      writer.emplace(statement);
    }
    if (rows_out->size() > 1) {
      *rows_out += ',';
    }
    writer->write(*rows_out, statement);
  }
  if (rc != SQLITE_DONE) {
    return fail(database_error(db));
  }
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, whatever ran since.
  if (sqlite3_total_changes64(db) != changes_before) {
    rows_affected += sqlite3_changes64(db);
  }
  return {};
}

// The first column of the statement's first row.
Result<std::int64_t> first_value(sqlite3* db, sqlite3_stmt* statement) {
  const ResetAfterUse reset(statement);
  if (sqlite3_step(statement) != SQLITE_ROW) {
    return fail(database_error(db));
  }
  return sqlite3_column_int64(statement, 0);
}

// Pragmas that take an argument only to say what to describe; any other pragma given a value
// changes a setting.
constexpr std::string_view kDescribingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list",  "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_xinfo",
};

// Functions that no statement of the program needs and that reach past the database: memory
// (fts3_tokenizer answers a tokenizer's address, and given one, calls code there) or files.
constexpr std::string_view kRefusedFunctions[] = {
    "fts3_tokenizer", "load_extension", "readfile", "writefile", "edit",
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Empty when the action may run; otherwise why not.
std::string refusal(bool confined, bool transaction_control, int action, const char* first,
                    const char* second) {
  if (action == SQLITE_FUNCTION && second != nullptr) {
    const std::string_view name = second;
    for (const auto refused : kRefusedFunctions) {
      if (same_name(name, refused)) {
        return "function " + std::string(refused) + " is not allowed";
      }
    }
    return {};
  }
  if (transaction_control && (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)) {
    return "transaction control is not allowed inside a batch";
  }
  if (!confined) {
    return {};
  }
  switch (action) {
    case SQLITE_ATTACH:
      return "ATTACH and VACUUM are not allowed";
    case SQLITE_DETACH:
      return "DETACH is not allowed";
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
      return "the schema may not be changed";
    // The statistics tables they make are SQLite's own, which a backup may not hold.
    case SQLITE_ANALYZE:
      return "ANALYZE is not allowed";
    case SQLITE_PRAGMA: {
      const std::string_view name = first != nullptr ? first : "";
      if (same_name(name, "optimize")) {
        return "PRAGMA optimize is not allowed";
      }
      if (second == nullptr ||
          std::find(std::begin(kDescribingPragmas), std::end(kDescribingPragmas), name) !=
              std::end(kDescribingPragmas)) {
        return {};
      }
      return "PRAGMA " + std::string(name) + " may only be read";
    }
    default:
      return {};
  }
}

// How many virtual machine steps a statement takes between two looks at its call's clock: a few
// microseconds' work, so that a look costs nothing measurable and a call ends soon after its time.
constexpr int kStepsBetweenClockLooks = 1000;

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\f\r\v") == std::string_view::npos;
}

}  // namespace

Database::Database(Connection connection) : connection_(std::move(connection)) {
  authorize();
}

void Database::authorize() {
  // Setting an authorizer expires every statement prepared on the connection, so the statements
  // kept are prepared again, and checked again, at their next step.
  sqlite3_set_authorizer(
      get(),
      [](void* data, int action, const char* first, const char* second, const char*, const char*) {
        auto* refusals = static_cast<Refusals*>(data);
        std::string why = refusal(refusals->confined && !refusals->program_statement,
                                  refusals->transaction_control, action, first, second);
        if (why.empty()) {
          return SQLITE_OK;
        }
        refusals->reason = std::move(why);
        return SQLITE_DENY;
      },
      refusals_.get());
}

Result<> Database::confine() {
  sqlite3* const db = get();
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
    return fail(database_error(db));
  }
  auto page_size = prepare(db, "PRAGMA page_size");
  if (!page_size) {
    return fail(page_size.error());
  }
  auto size = first_value(db, page_size.value().get());
  if (!size) {
    return fail(size.error());
  }
  auto page_count = prepare(db, "PRAGMA page_count");
  if (!page_count) {
    return fail(page_count.error());
  }
  page_size_ = size.value();
  page_count_ = std::move(page_count).value();
  refusals_->confined = true;
  authorize();
  // The clock starts at the first look rather than at begin_call: a statement waiting for another
  // writer's lock takes no steps, and that wait is bounded by the busy timeout instead.
  sqlite3_progress_handler(
      db, kStepsBetweenClockLooks,
      [](void* data) {
        auto* refusals = static_cast<Refusals*>(data);
        const auto now = std::chrono::steady_clock::now();
        if (!refusals->running_since) {
          refusals->running_since = now;
        }
        if (now - *refusals->running_since < kCallTimeLimit) {
          return 0;
        }
        refusals->reason =
            "a call may run for at most " + std::to_string(kCallTimeLimit.count()) + " s";
        return 1;
      },
      refusals_.get());
  return {};
}

void Database::begin_call() {
  refusals_->running_since.reset();
  refusals_->growth_limited = false;
}

Result<> Database::limit_growth(sqlite3_stmt* statement) {
  if (!refusals_->confined || refusals_->growth_limited || sqlite3_stmt_readonly(statement) != 0) {
    return {};
  }
  // From the file's size at each call: other connections and earlier calls grow it.
  auto pages = first_value(get(), page_count_.get());
  if (!pages) {
    return fail(pages.error());
  }
  if (pages.value() != limited_from_pages_) {
    const std::string limit = "PRAGMA max_page_count = " +
                              std::to_string(pages.value() + kCallGrowthLimitBytes / page_size_);
    refusals_->program_statement = true;
    auto limited = exec(get(), limit.c_str());
    refusals_->program_statement = false;
    if (!limited) {
      return limited;
    }
    limited_from_pages_ = pages.value();
  }
  refusals_->growth_limited = true;
  return {};
}

void Database::refuse_transaction_control(bool refuse) {
  refusals_->transaction_control = refuse;
  authorize();
}

Database::Cached* Database::kept(std::string_view query) {
  const auto found = by_query_.find(query);
  if (found == by_query_.end()) {
    return nullptr;
  }
  cached_.splice(cached_.begin(), cached_, found->second);
  return &cached_.front();
}

Database::Cached& Database::keep(std::string_view query, Statement statement) {
  if (cached_.size() == kCachedStatements) {
    by_query_.erase(cached_.back().query);
    cached_.pop_back();
  }
  cached_.push_front({std::string(query), std::move(statement)});
  by_query_.emplace(cached_.front().query, cached_.begin());
  return cached_.front();
}

Result<> Database::run_kept(Cached& kept, const Json& values, std::string* rows_out,
                            std::int64_t& rows_affected) {
  if (auto limited = limit_growth(kept.statement.get()); !limited) {
    return limited;
  }
  if (rows_out == nullptr) {
    return execute(get(), kept.statement.get(), values, nullptr, rows_affected);
  }
  // A read tends to answer about as much as it did the last time: room for that, and a little
  // for what the text is then wrapped in, spares copying the text over each time it outgrows its
  // buffer.
  constexpr std::size_t kSlack = 64;
  const std::size_t before = rows_out->size();
  rows_out->reserve(before + kept.rows_size + kept.rows_size / 8 + kSlack);
  auto done = execute(get(), kept.statement.get(), values, rows_out, rows_affected);
  kept.rows_size = rows_out->size() - before;
  return done;
}

Result<Outcome> Database::run(std::string_view query, const Json& values, Rows rows) {
  // The connection-wide last rowid would otherwise report an insert of an earlier call.
  sqlite3_set_last_insert_rowid(get(), 0);
  Outcome outcome;
  outcome.rows = "[";
  std::string* const rows_out = rows == Rows::Keep ? &outcome.rows : nullptr;
  refusals_->reason.clear();
  if (auto done = run_statements(query, values, rows_out, outcome.rows_affected); !done) {
    const int code = sqlite3_errcode(get());
    if ((code == SQLITE_AUTH || code == SQLITE_INTERRUPT) && !refusals_->reason.empty()) {
      return fail(done.error() + ": " + refusals_->reason);
    }
    if (code == SQLITE_FULL && refusals_->confined) {
      return fail(done.error() + ": a call may grow the library by at most " +
                  std::to_string(kCallGrowthLimitBytes >> 20) + " MiB");
    }
    return fail(done.error());
  }
  outcome.rows += ']';
  outcome.last_insert_id = sqlite3_last_insert_rowid(get());
  return outcome;
}

Result<> Database::run_statements(std::string_view query, const Json& values, std::string* rows_out,
                                  std::int64_t& rows_affected) {
  sqlite3* const db = get();
  if (Cached* found = kept(query)) {
    return run_kept(*found, values, rows_out, rows_affected);
  }
  const char* tail = query.data();
  const char* const end = query.data() + query.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), SQLITE_PREPARE_PERSISTENT, &raw,
                           &next) != SQLITE_OK) {
      return fail(database_error(db));
    }
    Statement statement(raw);
    if (next == tail) {
      break;  // SQLite reads no further than a NUL byte
    }
    const bool whole = tail == query.data() && blank(std::string_view(next, end - next));
    tail = next;
    if (!statement) {
      continue;  // blanks or a comment
    }
    if (whole) {
      return run_kept(keep(query, std::move(statement)), values, rows_out, rows_affected);
    }
    if (auto limited = limit_growth(raw); !limited) {
      return limited;
    }
    if (auto done = execute(db, raw, values, rows_out, rows_affected); !done) {
      return done;
    }
  }
  return {};
}

}  // namespace quillory::store
