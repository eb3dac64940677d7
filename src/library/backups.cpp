#include "library/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "library/library_file.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "store/sqlite.h"

namespace quillory::library {

namespace {

constexpr int kBusyRetries = 200;
constexpr int kBusyPauseMs = 50;

// Copies every page of from's main database into to's, in one step: the source's read
// transaction gives one snapshot, and in WAL mode it keeps no writer waiting.
Result<> copy_pages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) {
    return fail(store::database_error(to));
  }
  int rc = SQLITE_OK;
  for (int tries = 0;; ++tries) {
    rc = sqlite3_backup_step(backup, -1);
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < kBusyRetries) {
      sqlite3_sleep(kBusyPauseMs);
      continue;
    }
    break;
  }
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    return fail(sqlite3_errstr(rc));
  }
  if (finished != SQLITE_OK) {
    return fail(store::database_error(to));
  }
  return {};
}

// A file of someone else's is read without being changed where possible; read-only files and
// folders still open.
Result<store::Connection> open_existing(const std::filesystem::path& file) {
  auto connection = store::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) {
    connection = store::open_connection(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  }
  if (connection) {
    sqlite3_busy_timeout(connection.value().get(), store::kBusyTimeoutMs);
  }
  return connection;
}

bool is_daily_backup_name(const std::string& name) {
  const std::string prefix = daily_backup_name("");
  const std::string suffix = prefix.substr(prefix.find('.'));
  const std::string start = prefix.substr(0, prefix.find('.'));
  constexpr std::string_view kDay = "dddd-dd-dd";
  if (name.size() != start.size() + kDay.size() + suffix.size() || !name.starts_with(start) ||
      !name.ends_with(suffix)) {
    return false;
  }
  for (std::size_t i = 0; i < kDay.size(); ++i) {
    const char c = name[start.size() + i];
    if (kDay[i] == 'd' ? (c < '0' || c > '9') : c != kDay[i]) {
      return false;
    }
  }
  return true;
}

std::tm local_tm(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// The schema as sqlite_master lists it: what each object is and the statement that made it,
// by kind and name, with runs of blanks made one space. The indexes SQLite makes for a table's
// keys are left out: they follow from the table's statement; so are the statistics tables that
// ANALYZE and PRAGMA optimize keep, which only SQLite can make and which guide its plans alone.
using Schema = std::map<std::pair<std::string, std::string>, std::string>;

Result<Schema> schema_of(sqlite3* db) {
  auto listed = store::prepare(db,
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
    return fail(store::database_error(db));
  }
  return schema;
}

Result<store::Connection> memory_database() {
  return store::open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

// The schema that the first `count` of the program's migrations make, in a database of its own in
// memory.
Result<Schema> our_schema(std::size_t count) {
  auto fresh = memory_database();
  if (!fresh) {
    return fail(fresh.error());
  }
  auto list = store::migrations();
  list.resize(count);
  if (auto migrated = store::apply_migrations(fresh.value().get(), list); !migrated) {
    return fail(migrated.error());
  }
  return schema_of(fresh.value().get());
}

std::string kind_name(const std::string& type) {
  if (type == "table") {
    return "表";
  }
  if (type == "index") {
    return "索引";
  }
  if (type == "trigger") {
    return "触发器";
  }
  if (type == "view") {
    return "视图";
  }
  return type;
}

// The first difference between a candidate's schema and ours, or empty when there is none.
std::string schema_difference(const Schema& theirs, const Schema& ours) {
  for (const auto& [key, made] : ours) {
    const auto found = theirs.find(key);
    if (found == theirs.end()) {
      return "缺少" + kind_name(key.first) + " " + key.second;
    }
    if (found->second != made) {
      return kind_name(key.first) + " " + key.second + " 的定义不同";
    }
  }
  for (const auto& [key, made] : theirs) {
    if (!ours.contains(key)) {
      return "多出" + kind_name(key.first) + " " + key.second;
    }
  }
  return {};
}

// A file handed to a restore is opened as a stranger's: nothing in its schema may call a
// function that is not harmless. Messages name the candidate the copy was made of.
Result<store::Connection> open_candidate(const std::filesystem::path& copy,
                                         const std::filesystem::path& candidate) {
  auto connection = open_existing(copy);
  if (!connection) {
    return fail("无法打开 " + candidate.string() + "：" + connection.error());
  }
  sqlite3* db = connection.value().get();
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
    return fail("无法打开 " + candidate.string() + "：" + store::database_error(db));
  }
  return connection;
}

// The first column of a statement's first row; empty when it has none or fails.
std::string first_row(sqlite3* db, const char* query) {
  auto statement = store::prepare(db, query);
  if (!statement || sqlite3_step(statement.value().get()) != SQLITE_ROW) {
    return {};
  }
  const auto* text = sqlite3_column_text(statement.value().get(), 0);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// Accepts only a library of this program: its ledger the program's migrations, or the first of
// them for a library that an earlier version wrote, its schema exactly the one those make, its
// pages, indexes and links sound. Answers how many of the program's migrations it has.
Result<std::size_t> check_candidate(sqlite3* db, const std::filesystem::path& candidate) {
  auto schema = schema_of(db);
  if (!schema) {
    if (sqlite3_errcode(db) == SQLITE_NOTADB) {
      return fail(candidate.string() + " 不是 SQLite 数据库");
    }
    return fail("无法读取 " + candidate.string() + "：" + schema.error());
  }
  if (!schema.value().contains({"table", std::string(store::kLedgerTable)})) {
    return fail(candidate.string() + " 不是 Quillory 数据库（没有迁移记录）");
  }
  auto ledger = store::prepare(db, "SELECT version, checksum, success FROM " +
                                       std::string(store::kLedgerTable) + " ORDER BY version");
  if (!ledger) {
    return fail("无法读取 " + candidate.string() + "：" + ledger.error());
  }
  const auto expected = store::migrations();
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
           checksum == store::sha384(expected[index].sql) && sqlite3_column_int64(row, 2) == 1;
    ++index;
  }
  if (rc != SQLITE_DONE) {
    return fail("无法读取 " + candidate.string() + "：" + store::database_error(db));
  }
  if (!same || index == 0) {
    return fail(candidate.string() + " 的迁移记录与本程序不符，不能用于恢复");
  }
  auto ours = our_schema(index);
  if (!ours) {
    return fail(ours.error());
  }
  if (const auto difference = schema_difference(schema.value(), ours.value());
      !difference.empty()) {
    return fail(candidate.string() + " 的结构与本程序的不同（" + difference + "），不能用于恢复");
  }
  // The full check reads every index against its table: a file can say UNIQUE over names that
  // are not, or list as whole an index that lacks rows, with every page sound.
  if (auto verdict = first_row(db, "PRAGMA integrity_check"); verdict != "ok") {
    return fail(candidate.string() + " 已损坏，不能用于恢复（" +
                (verdict.empty() ? store::database_error(db) : verdict) + "）");
  }
  if (auto dangling = first_row(db, "PRAGMA foreign_key_check"); !dangling.empty()) {
    return fail(candidate.string() + " 已损坏，不能用于恢复（表 " + dangling +
                " 中有指向不存在记录的行）");
  }
  return index;
}

Result<std::int64_t> count_of(sqlite3* db, const char* query) {
  auto counted = store::prepare(db, query);
  if (!counted) {
    return fail(counted.error());
  }
  if (sqlite3_step(counted.value().get()) != SQLITE_ROW) {
    return fail(store::database_error(db));
  }
  return sqlite3_column_int64(counted.value().get(), 0);
}

struct SqliteFree {
  void operator()(unsigned char* bytes) const { sqlite3_free(bytes); }
};

// Copies the rest of the file open as from into a new file at path; 0 or the error number.
int copy_file(int from, const std::filesystem::path& path) {
  const int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) {
    return errno;
  }
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    if ((error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) !=
        0) {
      break;
    }
  }
  ::close(to);
  return error;
}

// A candidate copied, with the write-ahead log or the journal beside it, into a folder of the
// restore's own: everything the restore does to it, opening it included (which may fold a log
// into the file), happens to the copy, and nothing is written beside the user's file. The
// candidate's folder is opened once and its files read relative to it.
class PrivateCopy {
 public:
  static Result<PrivateCopy> of(const std::filesystem::path& candidate,
                                const std::filesystem::path& library) {
    const auto not_a_file = [&] { return fail(candidate.string() + " 不是一个文件"); };
    const auto folder = OpenFolder::open(candidate.has_parent_path() ? candidate.parent_path()
                                                                     : std::filesystem::path("."));
    const std::string name = candidate.filename().string();
    if (!folder || name.empty()) {
      return not_a_file();
    }
    // Not blocking on a FIFO; anything but a regular file is refused below.
    const int fd = ::openat(folder->fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat found {};
    if (fd < 0 || ::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
      if (fd >= 0) {
        ::close(fd);
      }
      return not_a_file();
    }
    struct stat live {};
    if (::stat(library.c_str(), &live) == 0 && live.st_dev == found.st_dev &&
        live.st_ino == found.st_ino) {
      ::close(fd);
      return fail("不能用当前的数据库恢复它自己");
    }
    std::string place =
        (std::filesystem::temp_directory_path() / "quillory-restore-XXXXXX").string();
    if (::mkdtemp(place.data()) == nullptr) {
      const int error = errno;
      ::close(fd);
      return fail("无法为恢复创建临时文件夹：" + reason(error));
    }
    PrivateCopy copy(place, std::chrono::system_clock::from_time_t(found.st_mtime));
    int error = copy_file(fd, copy.file());
    ::close(fd);
    for (const char* suffix : {"-wal", "-journal"}) {
      if (error != 0) {
        break;
      }
      const int companion =
          ::openat(folder->fd(), (name + suffix).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (companion < 0) {
        continue;
      }
      if (::fstat(companion, &found) == 0 && S_ISREG(found.st_mode)) {
        error = copy_file(companion, copy.file().string() + suffix);
      }
      ::close(companion);
    }
    if (error != 0) {
      return fail("无法读取 " + candidate.string() + "：" + reason(error));
    }
    return copy;
  }

  PrivateCopy(PrivateCopy&& other) noexcept
      : folder_(std::exchange(other.folder_, {})), written_(other.written_) {}
  PrivateCopy& operator=(PrivateCopy&&) = delete;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  ~PrivateCopy() {
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  std::filesystem::path file() const { return folder_ / "candidate.db"; }
  // When the candidate was last written.
  std::chrono::system_clock::time_point written() const { return written_; }

 private:
  PrivateCopy(std::filesystem::path folder, std::chrono::system_clock::time_point written)
      : folder_(std::move(folder)), written_(written) {}
  std::filesystem::path folder_;
  std::chrono::system_clock::time_point written_;
};

// A candidate's private copy, opened and checked as check_candidate does.
struct CheckedCandidate {
  PrivateCopy copy;
  store::Connection db;
  std::size_t migrations;  // of the program's, that it has
};

Result<CheckedCandidate> checked_candidate(const std::filesystem::path& candidate,
                                           const std::filesystem::path& library) {
  auto copy = PrivateCopy::of(candidate, library);
  if (!copy) {
    return fail(copy.error());
  }
  auto db = open_candidate(copy.value().file(), candidate);
  if (!db) {
    return fail(db.error());
  }
  auto checked = check_candidate(db.value().get(), candidate);
  if (!checked) {
    return fail(checked.error());
  }
  return CheckedCandidate{std::move(copy).value(), std::move(db).value(), checked.value()};
}

// Gives the candidate's copy the live library's page size: the live file is in WAL mode, where
// a copy of pages of another size cannot be taken in.
Result<> match_page_size(sqlite3* copy, sqlite3* live) {
  const std::string size = first_row(live, "PRAGMA page_size");
  if (size.empty()) {
    return fail(store::database_error(live));
  }
  if (first_row(copy, "PRAGMA page_size") == size) {
    return {};
  }
  // A file's page size changes only when VACUUM rewrites it outside WAL mode.
  return store::exec(
      copy, ("PRAGMA journal_mode = DELETE; PRAGMA page_size = " + size + "; VACUUM").c_str());
}

// The whole database at source as the bytes of one file: its pages as one read transaction sees
// them (WAL mode keeps no writer waiting meanwhile), marked for the rollback journal, so that the
// copy is one self-contained file.
Result<std::pair<std::unique_ptr<unsigned char, SqliteFree>, std::size_t>> database_bytes(
    const std::filesystem::path& source) {
  auto from = open_existing(source);
  if (!from) {
    return fail(from.error());
  }
  sqlite3_int64 size = 0;
  std::unique_ptr<unsigned char, SqliteFree> bytes(
      sqlite3_serialize(from.value().get(), "main", &size, 0));
  if (!bytes) {
    return fail(sqlite3_errcode(from.value().get()) == SQLITE_OK
                    ? std::string("无法读取数据库 ") + source.string()
                    : store::database_error(from.value().get()));
  }
  // Bytes 18 and 19 are the versions needed to write and to read the file: 2 for WAL mode, 1 for
  // the rollback journal.
  constexpr std::size_t kWriteVersion = 18;
  constexpr std::size_t kReadVersion = 19;
  if (size > static_cast<sqlite3_int64>(kReadVersion) && bytes.get()[kWriteVersion] == 2) {
    bytes.get()[kWriteVersion] = 1;
    bytes.get()[kReadVersion] = 1;
  }
  return std::pair{std::move(bytes), static_cast<std::size_t>(size)};
}

Result<> write_backup(const std::filesystem::path& source, const OpenFolder& folder,
                      const std::string& name, mode_t mode) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) {
    return fail("找不到数据库 " + source.string());
  }
  auto bytes = database_bytes(source);
  if (!bytes) {
    return fail(bytes.error());
  }
  const auto& [data, size] = bytes.value();
  return replace_file_atomically(
      folder, name,
      [&](int fd) -> Result<> {
        const std::string_view text(reinterpret_cast<const char*>(data.get()), size);
        if (const int failed = write_all(fd, text); failed != 0) {
          return fail(file_failure_text({FileFailure::Step::Write, name, failed}));
        }
        return {};
      },
      {.permissions = mode, .wording = file_failure_text});
}

}  // namespace

Result<> backup_database(const std::filesystem::path& source, const OutputTarget& target) {
  return write_backup(source, target.folder, target.name, target.mode);
}

Result<> backup_database(const std::filesystem::path& source, const std::filesystem::path& target) {
  const auto mode = replacement_mode(target);
  if (!mode) {
    return fail(mode.error());
  }
  const auto dir = target.parent_path();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    return fail(file_failure_text({FileFailure::Step::CreateFolder, dir, error.value()}));
  }
  const auto folder = OpenFolder::open(dir);
  if (!folder) {
    return fail(file_failure_text({FileFailure::Step::Create, dir, errno}));
  }
  return write_backup(source, *folder, target.filename().string(), mode.value());
}

std::string daily_backup_name(const std::string& day) {
  return "quillory-" + day + ".db";
}

std::string local_day(std::chrono::system_clock::time_point now) {
  const std::tm local = local_tm(now);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &local));
}

Result<> prune_daily_backups(const std::filesystem::path& folder, std::size_t keep) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (is_daily_backup_name(name)) {
      names.push_back(name);
    }
  }
  if (error) {
    return fail("无法读取备份文件夹 " + folder.string() + "：" + reason(error));
  }
  // The names sort by their dates.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = keep; i < names.size(); ++i) {
    if (!std::filesystem::remove(folder / names[i], error) && error) {
      return fail("无法删除旧备份 " + names[i] + "：" + reason(error));
    }
  }
  return {};
}

Result<std::optional<std::filesystem::path>> daily_backup(const std::filesystem::path& library,
                                                          const std::filesystem::path& folder,
                                                          const std::string& day, bool replace) {
  // Whatever day a killed backup was making, its partial copy goes now.
  remove_abandoned_partials(folder);
  const auto target = folder / daily_backup_name(day);
  std::optional<std::filesystem::path> made;
  std::error_code error;
  if (replace || !std::filesystem::exists(target, error)) {
    if (auto done = backup_database(library, target); !done) {
      return fail(done.error());
    }
    made = target;
  }
  if (auto pruned = prune_daily_backups(folder, kKeptDailyBackups); !pruned) {
    return fail(pruned.error());
  }
  return made;
}

Result<std::filesystem::path> restore_library(const std::filesystem::path& library,
                                              const std::filesystem::path& candidate,
                                              const std::filesystem::path& folder,
                                              std::chrono::system_clock::time_point now) {
  auto checked = checked_candidate(candidate, library);
  if (!checked) {
    return fail(checked.error());
  }
  sqlite3* const copy = checked.value().db.get();
  std::error_code error;
  const bool had_library = std::filesystem::exists(library, error);
  auto live = open_library(library);
  if (!live) {
    return fail(live.error());
  }
  // Everything that can fail on the copy is done before the current library is saved and
  // replaced.
  if (auto matched = match_page_size(copy, live.value().get()); !matched) {
    return fail("无法转换 " + candidate.string() + "：" + matched.error());
  }
  if (checked.value().migrations < store::migrations().size()) {
    if (auto migrated = store::apply_migrations(copy, store::migrations()); !migrated) {
      return fail("无法升级 " + candidate.string() + "：" + migrated.error());
    }
  }
  std::filesystem::path safety;
  if (had_library) {
    const std::tm local = local_tm(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    char stamp[32];
    const std::string time(stamp, std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local));
    const std::string name = "quillory-before-restore-" + time + "-" +
                             std::to_string(1000 + ms % 1000).substr(1) + ".db";
    safety = folder / name;
    if (auto saved = backup_database(library, safety); !saved) {
      return fail("恢复前备份当前数据失败，未作任何更改：" + saved.error());
    }
  }
  if (auto copied = copy_pages(copy, live.value().get()); !copied) {
    return fail(copied.error());
  }
  return safety;
}

Result<BackupSummary> inspect_backup(const std::filesystem::path& candidate) {
  auto checked = checked_candidate(candidate, {});
  if (!checked) {
    return fail(checked.error());
  }
  sqlite3* const db = checked.value().db.get();
  auto prompts = count_of(db, "SELECT count(*) FROM prompts");
  auto tags = count_of(db, "SELECT count(*) FROM tags");
  if (!prompts || !tags) {
    return fail("无法读取 " + candidate.string() + "：" + (prompts ? tags : prompts).error());
  }
  return BackupSummary{checked.value().copy.written(), prompts.value(), tags.value()};
}

}  // namespace quillory::library
