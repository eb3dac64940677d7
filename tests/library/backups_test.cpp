#include "library/backups.h"
#include "library/restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "library/exchange.h"
#include "library_test_support.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "support/temp_dir.h"

namespace quillory::library {
namespace {

using testing::library_at;
using testing::names_in;
using testing::ok;
using testing::sql;
using testing::TempDir;

const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781000000000));

std::string one(sqlite3* db, const std::string& query) {
  auto found = testing::rows(db, query);
  return found.empty() ? "" : found[0].begin()->get<std::string>();
}

std::string one(const std::filesystem::path& file, const std::string& query) {
  auto db = ok(store::open_connection(file, SQLITE_OPEN_READONLY));
  return one(db.get(), query);
}

void add_prompt(sqlite3* db, const std::string& id) {
  sql(db, "INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES ('" + id +
              "', 't', 'c', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
}

// A library file as the first version wrote it (its first migration only), with these prompts.
auto first_version_library(const std::filesystem::path& file,
                           std::initializer_list<std::string> ids) {
  auto db = ok(store::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  ok(store::apply_migrations(db.get(), {store::migrations()[0]}));
  for (const auto& id : ids) {
    add_prompt(db.get(), id);
  }
  return db;
}

TEST(Backup, TakenWhileAnotherConnectionWritesIsWholeAndBlocksNoWrite) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  {
    // Some megabytes, so that the copy takes a while.
    auto db = library_at(live);
    sql(db.get(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
        " INSERT INTO prompts (id, title, content, created_at, updated_at)"
        " SELECT 'seed-' || i, 't', hex(randomblob(2048)), 'x', 'x' FROM n");
  }
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::string writer_error;
  std::thread writer([&] {
    auto db = library_at(live);
    // No busy wait: a write that the backup held up would fail here at once.
    sqlite3_busy_timeout(db.get(), 0);
    while (!stop) {
      const std::string id = "w-" + std::to_string(written.load());
      auto done = store::exec(
          db.get(), ("INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES ('" +
                     id + "', 't', 'c', 'x', 'x')")
                        .c_str());
      if (!done) {
        writer_error = done.error();
        return;
      }
      ++written;
    }
  });
  while (written < 20) {
    std::this_thread::yield();
  }
  const auto copy = dir.path() / "copy.db";
  const auto made = backup_database(live, copy);
  const int during = written;
  stop = true;
  writer.join();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(writer_error, "");
  EXPECT_GT(written, 20);
  EXPECT_EQ(one(copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one(copy, "PRAGMA journal_mode"), "delete");
  const int copied = std::stoi(one(copy, "SELECT count(*) || '' FROM prompts WHERE id LIKE 'w-%'"));
  EXPECT_GE(copied, 20);
  EXPECT_LE(copied, during);
  EXPECT_FALSE(std::filesystem::exists(copy.string() + "-wal"));
}

TEST(Backup, OneADayAndTheEighthDayRemovesTheOldest) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  library_at(live);
  const auto folder = dir.path() / "backups";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "not a backup";

  auto first = ok(daily_backup(live, folder, "2026-03-01"));
  EXPECT_EQ(first, folder / "quillory-2026-03-01.db");
  EXPECT_EQ(ok(daily_backup(live, folder, "2026-03-01")), std::nullopt);
  for (int day = 2; day <= 8; ++day) {
    ok(daily_backup(live, folder, "2026-03-0" + std::to_string(day)));
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "quillory-2026-03-02.db",
                                             "quillory-2026-03-03.db", "quillory-2026-03-04.db",
                                             "quillory-2026-03-05.db", "quillory-2026-03-06.db",
                                             "quillory-2026-03-07.db", "quillory-2026-03-08.db"}));
}

TEST(Restore, RefusesWhatIsNotALibraryOfOursAndChangesNothing) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  add_prompt(library_at(live).get(), "mine");
  const auto text = dir.path() / "notes.db";
  std::ofstream(text) << "these are not the pages of a database, just some text";
  const auto foreign = dir.path() / "foreign.db";
  sql(ok(store::open_connection(foreign, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).get(),
      "CREATE TABLE prompts (id TEXT)");
  const auto changed = dir.path() / "changed.db";
  {
    auto db = ok(store::open_connection(changed, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    auto migrations = store::migrations();
    migrations[0].sql += "\n";
    ok(store::apply_migrations(db.get(), migrations));
  }
  struct Case {
    std::filesystem::path file;
    const char* message;
  };
  const Case cases[] = {
      {text, "不是 SQLite 数据库"},           {foreign, "不是 Quillory 数据库"},
      {changed, "迁移记录与本程序不符"},      {dir.path() / "missing.db", "不是一个文件"},
      {live, "不能用当前的数据库恢复它自己"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file.string());
    auto restored = restore_library(live, test.file, dir.path() / "backups", kNow);
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find(test.message), std::string::npos) << restored.error();
    // The question before a restore refuses the same files, the live library aside.
    if (test.file != live) {
      auto inspected = inspect_backup(test.file);
      ASSERT_FALSE(inspected);
      EXPECT_NE(inspected.error().find(test.message), std::string::npos) << inspected.error();
    }
  }
  EXPECT_EQ(one(live, "SELECT group_concat(id) FROM prompts"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "backups"));
}

// Files with our ledger and a sound structure, changed in their schema: each could run code or
// refuse writes once it is the library. Then files whose schema reads as ours but whose contents
// break what it promises: an index that lacks rows or holds two equal names under UNIQUE, a link
// to a tag that is not there. Each is refused, and the candidate stays as it was.
TEST(Restore, RefusesALibraryWhoseSchemaOrContentsDifferFromOursNamingTheDifference) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  add_prompt(library_at(live).get(), "mine");
  struct Case {
    const char* name;
    std::string change;
    const char* message;
  };
  const std::string relabel =
      "PRAGMA writable_schema = ON;"
      " UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX tags_name ON tags (name)'"
      " WHERE name = 'tags_name';";
  const Case cases[] = {
      {"trigger", "CREATE TRIGGER wipe AFTER UPDATE ON prompts BEGIN DELETE FROM prompts; END",
       "多出触发器 wipe"},
      {"dropped-column", "ALTER TABLE prompts DROP COLUMN is_favorite", "表 prompts 的定义不同"},
      {"renamed-column", "ALTER TABLE tags RENAME COLUMN color TO colour", "表 tags 的定义不同"},
      {"missing-table", "DROP TABLE prompt_tags", "缺少表 prompt_tags"},
      {"extra-check",
       "DROP TABLE tags; CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL"
       " CHECK (length(name) < 2), color TEXT NOT NULL);"
       " CREATE UNIQUE INDEX tags_name ON tags (name)",
       "表 tags 的定义不同"},
      {"extra-table", "CREATE TABLE notes (body TEXT)", "多出表 notes"},
      {"extra-index", "CREATE INDEX by_title ON prompts (title)", "多出索引 by_title"},
      {"names-not-unique", "DROP INDEX tags_name", "缺少索引 tags_name"},
      {"view", "CREATE VIEW everything AS SELECT * FROM prompts", "多出视图 everything"},
      {"equal-names",
       "DROP INDEX tags_name; INSERT INTO tags VALUES ('t1', 'a', '#fff'), ('t2', 'a', '#fff');"
       " CREATE INDEX tags_name ON tags (name);" +
           relabel,
       "已损坏"},
      {"partial-index",
       "DROP INDEX tags_name; INSERT INTO tags VALUES ('t1', 'a', '#fff'), ('t2', 'b', '#fff');"
       " CREATE UNIQUE INDEX tags_name ON tags (name) WHERE name <> 'a';" +
           relabel,
       "已损坏"},
      {"dangling-link", "INSERT INTO prompt_tags VALUES ('theirs', 'no-such-tag')", "已损坏"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto file = dir.path() / (std::string(test.name) + ".db");
    {
      auto db = library_at(file);
      add_prompt(db.get(), "theirs");
      sql(db.get(), "PRAGMA foreign_keys = OFF");
      sql(db.get(), test.change);
    }
    const std::string before = testing::bytes_of(file);
    EXPECT_FALSE(inspect_backup(file));
    auto restored = restore_library(live, file, dir.path() / "backups", kNow);
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find(test.message), std::string::npos) << restored.error();
    EXPECT_TRUE(testing::bytes_of(file) == before);
  }
  EXPECT_EQ(one(live, "SELECT group_concat(id) FROM prompts"), "mine");
  EXPECT_EQ(one(live, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one(live, "SELECT count(*) || '' FROM sqlite_master WHERE type = 'trigger'"), "0");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "backups"));
}

TEST(Restore, PutsABackupBackAfterSavingTheCurrentLibrary) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  auto running = library_at(live);  // as the program holds it
  add_prompt(running.get(), "yesterday");
  const auto copy = dir.path() / "copy.db";
  ok(backup_database(live, copy));
  add_prompt(running.get(), "today");

  const auto saved = ok(restore_library(live, copy, dir.path() / "backups", kNow));

  EXPECT_EQ(one(running.get(), "SELECT group_concat(id) FROM prompts"), "yesterday");
  EXPECT_EQ(saved.parent_path(), dir.path() / "backups");
  EXPECT_EQ(one(saved, "SELECT group_concat(id, ',') FROM (SELECT id FROM prompts ORDER BY id)"),
            "today,yesterday");
  EXPECT_EQ(one(running.get(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(running.get(), "PRAGMA integrity_check"), "ok");
}

// A backup taken before the table of template values existed is still a library of ours: it is put
// back and brought up to date, since the running program migrated its file only at start-up.
TEST(Restore, PutsBackABackupFromBeforeTheLaterMigrationsAndMigratesIt) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  auto running = library_at(live);
  add_prompt(running.get(), "today");
  sql(running.get(), "INSERT INTO template_values VALUES ('today', 'n', 'v')");
  const auto old = dir.path() / "old.db";
  first_version_library(old, {"last-year"});

  ok(restore_library(live, old, dir.path() / "backups", kNow));

  EXPECT_EQ(one(running.get(), "SELECT group_concat(id) FROM prompts"), "last-year");
  EXPECT_EQ(one(running.get(), "SELECT group_concat(version) FROM _quillory_migrations"), "1,2,3");
  sql(running.get(), "INSERT INTO template_values VALUES ('last-year', 'n', 'v')");
  EXPECT_EQ(one(running.get(), "SELECT group_concat(prompt_id) FROM template_values"), "last-year");
}

// A backup that an earlier version wrote, before tag names were unique: its ledger holds only the
// first migration and two of its tags share a name. It is named as it is, and restored upgraded,
// the namesakes merged; the backup itself stays as it was.
TEST(Restore, UpgradesABackupOfAnEarlierVersion) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  auto running = library_at(live);
  add_prompt(running.get(), "today");
  const auto old = dir.path() / "quillory-2026-03-01.db";
  sql(first_version_library(old, {"p1", "p2"}).get(),
      "INSERT INTO tags VALUES ('t1', '工作', '#F59E0B'), ('t2', '工作', '#EC4899');"
      "INSERT INTO prompt_tags VALUES ('p1', 't1'), ('p2', 't2'), ('p1', 't2')");

  const auto summary = ok(inspect_backup(old));
  EXPECT_EQ(summary.prompts, 2);
  EXPECT_EQ(summary.tags, 2);
  const auto age = std::chrono::system_clock::now() - summary.written;
  EXPECT_TRUE(age >= std::chrono::seconds(-1) && age < std::chrono::minutes(1));

  ok(restore_library(live, old, dir.path() / "backups", kNow));

  const auto links =
      "SELECT group_concat(link, ',') FROM"
      " (SELECT prompt_id || ':' || tag_id AS link FROM prompt_tags ORDER BY 1)";
  EXPECT_EQ(one(running.get(), links), "p1:t1,p2:t1");
  EXPECT_EQ(one(running.get(), "SELECT group_concat(id || name || color) FROM tags"),
            "t1工作#F59E0B");
  EXPECT_EQ(one(running.get(), "SELECT group_concat(version) FROM _quillory_migrations"), "1,2,3");
  EXPECT_EQ(one(running.get(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one(old, links), "p1:t1,p1:t2,p2:t2");
}

// A candidate copied while its program still had changes in the write-ahead log beside it: what
// the log holds is part of it, and neither a restore nor a refusal folds the log into the file or
// leaves any file of its own beside it.
TEST(Restore, ReadsACandidatesWriteAheadLogWithoutTouchingEitherFile) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  add_prompt(library_at(live).get(), "mine");
  const auto theirs = dir.path() / "theirs";
  std::filesystem::create_directory(theirs);
  struct Case {
    const char* name;
    const char* in_log;
    bool restores;
  };
  const Case cases[] = {
      {"sound.db",
       "INSERT INTO prompts (id, title, content, created_at, updated_at)"
       " VALUES ('logged', 't', 'c', 'x', 'x')",
       true},
      {"extra-table.db", "CREATE TABLE notes (body TEXT)", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto held = dir.path() / (std::string("held-") + test.name);
    auto db = library_at(held);
    add_prompt(db.get(), "in-file");
    sql(db.get(), "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0");
    sql(db.get(), test.in_log);
    const auto candidate = theirs / test.name;
    std::filesystem::copy_file(held, candidate);
    std::filesystem::copy_file(held.string() + "-wal", candidate.string() + "-wal");
    const auto names = names_in(theirs);
    const std::string file_bytes = testing::bytes_of(candidate);
    const std::string log_bytes = testing::bytes_of(candidate.string() + "-wal");
    ASSERT_NE(log_bytes, "");

    auto restored = restore_library(live, candidate, dir.path() / "backups", kNow);
    EXPECT_EQ(restored.ok(), test.restores) << (restored ? "" : restored.error());
    if (test.restores) {
      EXPECT_EQ(one(live, "SELECT group_concat(id, ',') FROM (SELECT id FROM prompts ORDER BY id)"),
                "in-file,logged");
    }
    EXPECT_EQ(names_in(theirs), names);
    EXPECT_TRUE(testing::bytes_of(candidate) == file_bytes);
    EXPECT_TRUE(testing::bytes_of(candidate.string() + "-wal") == log_bytes);
  }
}

// Libraries that SQLite itself shaped differently from a new one: other page sizes, the statistics
// ANALYZE and PRAGMA optimize keep. Each is ours and is put back whole.
TEST(Restore, PutsBackLibrariesThatSQLiteShapedOtherwise) {
  TempDir dir;
  const auto live = dir.path() / "quillory.db";
  auto running = library_at(live);
  add_prompt(running.get(), "mine");
  struct Case {
    const char* name;
    const char* before;  // run before the migrations
    const char* after;   // run once the library holds its prompt and tag
  };
  const Case cases[] = {
      {"8k-pages", "PRAGMA page_size = 8192", ""},    {"64k-pages", "PRAGMA page_size = 65536", ""},
      {"1k-pages", "PRAGMA page_size = 1024", ""},    {"analysed", "", "ANALYZE"},
      {"optimised", "", "PRAGMA optimize = 0x10002"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto file = dir.path() / (std::string(test.name) + ".db");
    {
      auto db = ok(store::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
      sql(db.get(), test.before);
      sql(db.get(), "PRAGMA journal_mode = WAL");
      ok(store::apply_migrations(db.get(), store::migrations()));
      add_prompt(db.get(), test.name);
      sql(db.get(),
          "INSERT INTO tags VALUES ('t1', 'a', '#fff');"
          " INSERT INTO prompt_tags VALUES ('" +
              std::string(test.name) + "', 't1')");
      sql(db.get(), test.after);
    }
    auto restored = restore_library(live, file, dir.path() / "backups", kNow);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(one(running.get(), "SELECT group_concat(id) FROM prompts"), test.name);
    EXPECT_EQ(one(running.get(), "SELECT group_concat(prompt_id || tag_id) FROM prompt_tags"),
              std::string(test.name) + "t1");
    EXPECT_EQ(one(running.get(), "PRAGMA integrity_check"), "ok");
    add_prompt(running.get(), std::string("after-") + test.name);
  }
  // The daily backup of a library that SQLite analysed is one that restores.
  sql(running.get(), "ANALYZE");
  const auto daily = ok(daily_backup(live, dir.path() / "backups", "2026-03-01"));
  ASSERT_TRUE(daily.has_value());
  ASSERT_TRUE(ok(inspect_backup(*daily)).prompts > 0);
}

}  // namespace
}  // namespace quillory::library
