#include "store/migrator.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <fstream>
#include <thread>

#include "store/store_test_support.h"

namespace quillory::store {
namespace {

using testing::fixed_dir;
using testing::ok;
using testing::program_migrations;
using testing::rows_of;
using testing::TempDir;

constexpr const char* kScriptDigest =
    "f16f57486768aeee6e539c4422b36a9f637878333e6fbb26bcd5fdace37d5fbbe7be72ecd8e339a869daf30fd962"
    "83c7";

constexpr const char* kUniqueNamesDigest =
    "afa569647ee042ae6c6163c44497b06de3958af0cdd1a251215bf768c95400eacf1d400256a33a794773823a9d1e"
    "87d8";

std::string hex(const std::string& bytes) {
  std::string text;
  for (const unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

std::string bytes_of(const Json& list) {
  std::string bytes;
  for (const auto& byte : list) {
    bytes.push_back(static_cast<char>(byte.get<int>()));
  }
  return bytes;
}

TEST(MigrationList, HoldsTheScriptsByteForByte) {
  EXPECT_EQ(kInitialTablesScript.size(), 620u);
  EXPECT_EQ(hex(sha384(kInitialTablesScript)), kScriptDigest);

  const auto list = migrations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].version, 1);
  EXPECT_EQ(list[0].description, "create initial tables");
  EXPECT_EQ(list[0].kind, MigrationKind::Forward);
  EXPECT_EQ(list[0].sql, kInitialTablesScript);
  EXPECT_EQ(list[1].version, 2);
  EXPECT_EQ(list[1].kind, MigrationKind::Forward);
  EXPECT_EQ(list[1].sql, kTemplateValuesScript);
  EXPECT_EQ(list[2].version, 3);
  EXPECT_EQ(list[2].kind, MigrationKind::Forward);
  EXPECT_EQ(hex(sha384(list[2].sql)), kUniqueNamesDigest);
}

class MigrationTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "quillory.db"; }

  // A store as a new process run would have it: the program's list, not yet taken.
  std::unique_ptr<SqlStore> new_run(MigrationRegistry registry = program_migrations()) const {
    return std::make_unique<SqlStore>(fixed_dir(dir.path()), std::move(registry));
  }

  void migrate_once() const { ok(new_run()->load(std::string(kDatabase))); }

  Json tables() const {
    return rows_of(file(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  }

  TempDir dir;
};

TEST_F(MigrationTest, NewFileGetsTheTablesALedgerRowEachAndWalMode) {
  EXPECT_EQ(ok(new_run()->load("sqlite:quillory.db")), "sqlite:quillory.db");

  EXPECT_EQ(tables(), Json::parse(R"([{"name":"_quillory_migrations"},{"name":"prompt_tags"},
                                       {"name":"prompts"},{"name":"tags"},
                                       {"name":"template_values"}])"));
  const auto ledger = rows_of(file(), "SELECT * FROM _quillory_migrations ORDER BY version");
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[1]["version"], 2);
  EXPECT_EQ(ledger[1]["description"], "remember template values");
  const auto& row = ledger[0];
  EXPECT_EQ(row["version"], 1);
  EXPECT_EQ(row["description"], "create initial tables");
  EXPECT_EQ(row["success"], 1);
  EXPECT_EQ(hex(bytes_of(row["checksum"])), kScriptDigest);
  EXPECT_GE(row["execution_time"].get<std::int64_t>(), 0);
  EXPECT_TRUE(row["installed_on"].is_string());
  EXPECT_EQ(ledger[2]["version"], 3);
  EXPECT_EQ(ledger[2]["success"], 1);
  EXPECT_EQ(rows_of(file(), "PRAGMA journal_mode")[0]["journal_mode"], "wal");
}

TEST_F(MigrationTest, LaterRunWithTheSameScriptAppliesNothing) {
  migrate_once();
  rows_of(file(), "INSERT INTO tags VALUES ('t1', 'kept', '#FFFFFF')");

  ok(new_run()->load("sqlite:quillory.db"));

  EXPECT_EQ(rows_of(file(), "SELECT count(*) AS n FROM _quillory_migrations")[0]["n"], 3);
  EXPECT_EQ(rows_of(file(), "SELECT name FROM tags")[0]["name"], "kept");
}

TEST_F(MigrationTest, ModifiedScriptFailsTheFirstLoadAndTheSecondSkipsChecking) {
  migrate_once();
  auto changed = migrations();
  changed[0].sql += "\n";
  const auto store = new_run({{"sqlite:quillory.db", changed}});

  const auto first = store->load("sqlite:quillory.db");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "migration 1 was previously applied but has been modified");
  EXPECT_EQ(ok(store->load("sqlite:quillory.db")), "sqlite:quillory.db");
}

TEST_F(MigrationTest, RecordedVersionThatIsNotRegisteredIsMissing) {
  migrate_once();
  rows_of(file(),
          "INSERT INTO _quillory_migrations (version, description, success, checksum, "
          "execution_time) VALUES (4, 'later', TRUE, x'00', 0)");

  const auto loaded = new_run()->load("sqlite:quillory.db");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "migration 4 was previously applied but is missing in the resolved migrations");
}

TEST_F(MigrationTest, LedgerValuesOfAnotherTypeGiveTheLedgersOwnTexts) {
  struct Case {
    const char* change;
    const char* error;
  };
  const Case cases[] = {
      {"UPDATE _quillory_migrations SET checksum = hex(checksum) WHERE version = 1",
       "migration 1 was previously applied but has been modified"},
      {"UPDATE _quillory_migrations SET checksum = 'abc' WHERE version = 1",
       "migration 1 was previously applied but has been modified"},
      {"UPDATE _quillory_migrations SET checksum = 7.5 WHERE version = 1",
       "migration 1 was previously applied but has been modified"},
      {"UPDATE _quillory_migrations SET version = 'one' WHERE version = 1",
       "the table _quillory_migrations holds a version that is not an integer: one"},
      {"UPDATE _quillory_migrations SET version = 1.5 WHERE version = 1",
       "the table _quillory_migrations holds a version that is not an integer: 1.5"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file());
    migrate_once();
    rows_of(file(), c.change);
    const auto loaded = new_run()->load("sqlite:quillory.db");
    ASSERT_FALSE(loaded) << c.change;
    EXPECT_EQ(loaded.error(), c.error) << c.change;
  }
}

TEST_F(MigrationTest, EmptyFileLeftByAFailedStartGetsTheTablesInWalMode) {
  std::ofstream(file()).close();
  ASSERT_EQ(std::filesystem::file_size(file()), 0u);
  migrate_once();
  EXPECT_EQ(rows_of(file(), "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(tables().size(), 5u);
}

TEST_F(MigrationTest, UnsuccessfulLedgerRowNamesTheLowestVersionAndTheTable) {
  migrate_once();
  // Version 1 stored after version 3, so only an ordered read names it.
  rows_of(file(),
          "INSERT INTO _quillory_migrations (version, description, success, checksum, "
          "execution_time) VALUES (4, 'later', FALSE, x'00', -1);"
          "DELETE FROM _quillory_migrations WHERE version = 1;"
          "INSERT INTO _quillory_migrations (version, description, success, checksum, "
          "execution_time) VALUES (1, 'create initial tables', FALSE, x'00', -1)");

  const auto loaded = new_run()->load("sqlite:quillory.db");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "migration 1 is partially applied; fix it and remove its row from the table "
            "_quillory_migrations");
}

TEST_F(MigrationTest, TablesMadeWithoutLedgerKeepTheirShapeAndGetTheLedgerRow) {
  {
    auto made = open_connection(file(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(
        exec(made.value().get(), "CREATE TABLE prompts (id TEXT PRIMARY KEY, legacy TEXT)"));
  }

  ok(new_run()->load("sqlite:quillory.db"));

  EXPECT_EQ(rows_of(file(), "SELECT name FROM pragma_table_info('prompts') ORDER BY cid"),
            Json::parse(R"([{"name":"id"},{"name":"legacy"}])"));
  EXPECT_EQ(tables().size(), 5u);
  EXPECT_EQ(rows_of(file(), "SELECT version, success FROM _quillory_migrations ORDER BY version"),
            Json::parse(R"([{"version":1,"success":1},{"version":2,"success":1},
                            {"version":3,"success":1}])"));
}

// A library written before templates existed: it keeps its prompts and gains the table of the
// values typed into blanks, whose rows go with their prompt.
TEST_F(MigrationTest, LibraryOfTheFirstVersionGainsTheTemplateValuesTable) {
  {
    const auto first = new_run({{"sqlite:quillory.db", {migrations()[0]}}});
    ok(first->load("sqlite:quillory.db"));
    ok(first->execute("sqlite:quillory.db",
                      "INSERT INTO prompts (id, title, content, created_at, updated_at)"
                      " VALUES ('p1', 't', '把{{语言}}代码', 'c', 'u'),"
                      " ('p2', 't', 'x', 'c', 'u')",
                      Json::array()));
  }
  const auto store = new_run();
  ok(store->load("sqlite:quillory.db"));
  const std::string db = "sqlite:quillory.db";
  ok(store->execute(db,
                    "INSERT INTO template_values (prompt_id, name, value)"
                    " VALUES ('p1', '语言', 'Go'), ('p2', 'n', 'v')",
                    Json::array()));
  ok(store->execute(db, "DELETE FROM prompts WHERE id = 'p2'", Json::array()));

  EXPECT_EQ(rows_of(file(), "SELECT content FROM prompts"),
            Json::parse(R"([{"content":"把{{语言}}代码"}])"));
  EXPECT_EQ(rows_of(file(), "SELECT prompt_id, name, value FROM template_values"),
            Json::parse(R"([{"prompt_id":"p1","name":"语言","value":"Go"}])"));
  EXPECT_EQ(rows_of(file(), "SELECT version FROM _quillory_migrations ORDER BY version"),
            Json::parse(R"([{"version":1},{"version":2},{"version":3}])"));
}

TEST_F(MigrationTest, FailingStatementRollsBackTheScriptAndItsLedgerRow) {
  const auto store = new_run({{"sqlite:quillory.db",
                               {{1, "broken", MigrationKind::Forward,
                                 "CREATE TABLE first (x);\nCREATE TABLE first (y);"}}}});

  const auto loaded = store->load("sqlite:quillory.db");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "while executing migration 1: error returned from database: (code: 1) table first "
            "already exists");
  EXPECT_EQ(tables(), Json::parse(R"([{"name":"_quillory_migrations"}])"));
  EXPECT_TRUE(rows_of(file(), "SELECT * FROM _quillory_migrations").empty());
  // The list was tried once in this run; the file is then used as it is.
  EXPECT_EQ(ok(store->load("sqlite:quillory.db")), "sqlite:quillory.db");
}

TEST_F(MigrationTest, OnlyForwardMigrationsUnderTheExactStringApply) {
  const auto store = new_run(
      {{"sqlite:quillory.db",
        {migrations()[0], {2, "undo", MigrationKind::Reverse, "CREATE TABLE undo_ran (x)"}}}});

  ok(store->load("sqlite:other.db"));
  EXPECT_TRUE(rows_of(dir.path() / "other.db", "SELECT name FROM sqlite_master").empty());

  ok(store->load("sqlite:quillory.db"));
  EXPECT_EQ(tables().size(), 4u);
  EXPECT_EQ(rows_of(file(), "SELECT version FROM _quillory_migrations"),
            Json::parse(R"([{"version":1}])"));
}

// A library made before tag names were unique, holding three tags "工作" (made in this order)
// and one "写作": after the upgrade each name is one tag, the first made, with every prompt that
// carried any of its namesakes, and the store refuses a second tag of a name.
TEST_F(MigrationTest, UpgradeMergesTagsOfOneNameKeepingEveryPromptsTags) {
  ok(new_run({{std::string(kDatabase), {migrations()[0]}}})->load(std::string(kDatabase)));
  rows_of(file(),
          "INSERT INTO tags VALUES ('t-z', '工作', '#F59E0B'), ('t-a', '工作', '#EC4899'),"
          " ('t-write', '写作', '#3B82F6'), ('t-m', '工作', '#10B981');"
          "INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES"
          " ('p1', 'a', 'c', 'x', 'x'), ('p2', 'b', 'c', 'x', 'x'), ('p3', 'c', 'c', 'x', 'x'),"
          " ('p4', 'd', 'c', 'x', 'x');"
          "INSERT INTO prompt_tags VALUES ('p1', 't-z'), ('p1', 't-a'), ('p2', 't-a'),"
          " ('p3', 't-m'), ('p3', 't-write')");

  migrate_once();

  EXPECT_EQ(rows_of(file(), "SELECT id, name, color FROM tags ORDER BY id"),
            Json::parse(R"([{"id":"t-write","name":"写作","color":"#3B82F6"},
                            {"id":"t-z","name":"工作","color":"#F59E0B"}])"));
  EXPECT_EQ(rows_of(file(), "SELECT prompt_id, tag_id FROM prompt_tags ORDER BY 1, 2"),
            Json::parse(R"([{"prompt_id":"p1","tag_id":"t-z"},{"prompt_id":"p2","tag_id":"t-z"},
                            {"prompt_id":"p3","tag_id":"t-write"},
                            {"prompt_id":"p3","tag_id":"t-z"}])"));
  EXPECT_EQ(rows_of(file(), "SELECT count(*) AS n FROM prompts")[0]["n"], 4);
  // Whatever helped the merge along is gone: the schema is the one a new library gets.
  const TempDir fresh;
  ok(SqlStore(fixed_dir(fresh.path()), program_migrations()).load(std::string(kDatabase)));
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  EXPECT_EQ(rows_of(file(), schema), rows_of(fresh.path() / "quillory.db", schema));

  const auto store = new_run();
  ok(store->load(std::string(kDatabase)));
  const auto refused = store->execute(std::string(kDatabase),
                                      "INSERT INTO tags VALUES ('t-new', '工作', '#000000')", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "error returned from database: (code: 2067) UNIQUE constraint failed: tags.name");
  // Names compare as exact text: these are other names.
  for (const char* other : {"工作 ", "Work", "work", "ｗｏｒｋ"}) {
    EXPECT_TRUE(store->execute(std::string(kDatabase),
                               "INSERT INTO tags VALUES ($1, $1, '#000000')", {other}))
        << other;
  }
}

// Separate stores hold separate connections, so they race on the new file as separate programs
// started at the same moment do.
TEST_F(MigrationTest, SimultaneousFirstLoadsOfANewFileAllSucceed) {
  constexpr int kStores = 6;
  for (int round = 0; round < 5; ++round) {
    const TempDir fresh;
    std::vector<std::unique_ptr<SqlStore>> stores;
    for (int i = 0; i < kStores; ++i) {
      stores.push_back(std::make_unique<SqlStore>(fixed_dir(fresh.path()), program_migrations()));
    }
    std::vector<Result<Json>> loaded(kStores, Result<Json>(Json()));
    std::barrier start(kStores);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStores; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        loaded[i] = stores[i]->load("sqlite:quillory.db");
      });
    }
    for (auto& thread : threads) {
      thread.join();
    }
    for (const auto& answer : loaded) {
      EXPECT_TRUE(answer) << "round " << round << ": " << answer.error();
    }
    EXPECT_EQ(rows_of(fresh.path() / "quillory.db",
                      "SELECT version, success FROM _quillory_migrations ORDER BY version"),
              Json::parse(R"([{"version":1,"success":1},{"version":2,"success":1},
                                {"version":3,"success":1}])"));
  }
}

}  // namespace
}  // namespace quillory::store
