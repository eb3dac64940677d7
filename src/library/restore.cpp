#include "library/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/times.h"
#include "library/backups.h"
#include "library/library_file.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "store/schema_check.h"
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

std::string difference_text(const store::SchemaCheck& check) {
  const std::string object = kind_name(check.type) + " " + check.name;
  switch (check.difference) {
    case store::SchemaCheck::Difference::Missing:
      return "缺少" + object;
    case store::SchemaCheck::Difference::Different:
      return object + " 的定义不同";
    case store::SchemaCheck::Difference::Extra:
      return "多出" + object;
  }
  return object;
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

// Accepts only a library of this program (store::check_schema) whose pages, indexes and links
// are sound. Answers how many of the program's migrations it has.
Result<std::size_t> check_candidate(sqlite3* db, const std::filesystem::path& candidate) {
  const auto schema = store::check_schema(db);
  using Outcome = store::SchemaCheck::Outcome;
  switch (schema.outcome) {
    case Outcome::NotADatabase:
      return fail(candidate.string() + " 不是 SQLite 数据库");
    case Outcome::Unreadable:
      return fail("无法读取 " + candidate.string() + "：" + schema.error);
    case Outcome::NoLedger:
      return fail(candidate.string() + " 不是 Quillory 数据库（没有迁移记录）");
    case Outcome::OtherLedger:
      return fail(candidate.string() + " 的迁移记录与本程序不符，不能用于恢复");
    case Outcome::OtherSchema:
      return fail(candidate.string() + " 的结构与本程序的不同（" + difference_text(schema) +
                  "），不能用于恢复");
    case Outcome::Ours:
      break;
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
  return schema.migrations;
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

}  // namespace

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
    safety =
        folder / ("quillory-before-restore-" + local_time_text(now, "%Y%m%d-%H%M%S", "-") + ".db");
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
